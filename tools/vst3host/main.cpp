// glent-vst3host: a command-line VST3 host. It loads a bundle as Linux hosts do and drives the
// plug-in only through the VST3 interfaces: lists the factory, prints parameters and programs,
// renders WAV files with parameter automation, saves and loads state, and opens the editor.

#include "Automation.h"
#include "EditorSession.h"
#include "PluginInstance.h"
#include "PluginModule.h"
#include "Renderer.h"
#include "TestSignal.h"
#include "WavFile.h"

#include "Vst3/StringConvert.h"
#include "Vst3/hosting/HostApplication.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

using namespace glent::vst3host;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr const char* kUsage = R"(usage: glent-vst3host COMMAND BUNDLE [OPTIONS]

Loads the VST3 bundle BUNDLE (a folder X.vst3 holding Contents/<arch>-linux/X.so) and drives
its plug-in through the VST3 interfaces only.

Commands:
  info      list the factory and its classes
  params    print buses, parameters, units and program lists
  render    process a WAV file into a WAV file
  state     save the plug-in's state to a file (after --load-state and --set)
  editor    open the plug-in's editor in a parent window, run it for some frames and close it

Options:
  --class N               use class N of the factory (default: the first audio effect class)
  --input FILE            render: the WAV file to process (16/24/32-bit PCM or 32/64-bit float)
  --signal NAME           render: a built-in input instead: impulse (1 s) or demo (2 s of notes)
  --output FILE           render: the WAV file to write
  --format NAME           render: output sample format: float32 (default), float64, pcm16, pcm24, pcm32
  --block N               render: samples per process call (default 512)
  --precision 32|64       render: process 32-bit (default) or 64-bit samples
  --offline               render: set up the plug-in for offline processing
  --tail SECONDS|auto     render: silence appended after the input (auto: the plug-in's tail, at most 60 s)
  --set ID=VALUE          set parameter ID to the normalised VALUE (0..1) before processing
  --point SAMPLE:ID=VALUE render: an automation point at sample SAMPLE; repeatable
  --automation FILE       render: automation points, one 'SAMPLE ID VALUE' per line
  --load-state FILE       give the plug-in this state before anything else
  --program N             choose program N through the plug-in's program-change parameter, as a
                          host's preset menu does (after --load-state, before --set), then wait up
                          to 500 ms for what the plug-in tells the host about it and print it
  --host-loop context|editor
                          where the host offers its run loop: with the host context (default) or
                          only to an editor's frame, as some hosts do
  --host-name NAME        the name the host gives the plug-in (IHostApplication::getName), to act
                          as a particular host does; default glent-vst3host
  --save-state FILE       render, state: write the plug-in's state afterwards
  --parent headless|x11   editor: a headless parent (default; only test builds of a plug-in serve
                          it) or a top-level window on the X display in $DISPLAY
  --frames N              editor: frames to wait for (headless) or run (x11, 25 ms each); default 1
  --ppm FILE              editor: write the picture as a binary PPM: the headless parent's last
                          frame, or a screenshot after the frames of the editor's top-level window
                          opened last, else of the x11 window (taken once the plug-in covered it,
                          or at the 10 s limit); parts the plug-in never painted are magenta
  --click X,Y             editor: click the first button at X, Y of the main window (pixels)
                          after the first frames (x11: through XTest; headless: through the
                          headless parent, at the plug-in's next frame), then run the frames
                          again; repeatable, in order
  --help                  show this text

Exit status: 0 on success, 1 on a failure, 2 on a usage error.
)";

struct Options {
    std::string command;
    std::string bundle;
    int classIndex = -1;
    std::string input;
    std::string signal;
    std::string output;
    SampleFormat format = SampleFormat::Float32;
    int32 blockSize = 512;
    int32 precision = kSample32;
    int32 processMode = kRealtime;
    std::string tail = "0";
    std::vector<AutomationPoint> sets;
    std::vector<AutomationPoint> points;
    std::string loadState;
    std::string saveState;
    long program = -1;
    bool contextLoop = true;
    std::string hostName = "glent-vst3host";
    glent::vst3host::EditorOptions editor;
};

int usageError(const std::string& message)
{
    std::cerr << "glent-vst3host: " << message << "\n(see glent-vst3host --help)\n";
    return 2;
}

int failure(const std::string& message)
{
    std::cerr << "glent-vst3host: " << message << "\n";
    return 1;
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool parseInt(const std::string& text, long minimum, long maximum, long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && errno == 0 && *end == 0 && value >= minimum && value <= maximum;
}

// Returns -1 on success, else the exit status.
int parseArguments(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
        } else if (arg == "--offline") {
            options.processMode = kOffline;
        } else if (!value(v)) {
            return usageError("option " + arg + " is unknown or needs a value");
        } else if (arg == "--class") {
            long n = 0;
            if (!parseInt(v, 0, 1000000, n)) return usageError("bad class index '" + v + "'");
            options.classIndex = static_cast<int>(n);
        } else if (arg == "--input") {
            options.input = v;
        } else if (arg == "--signal") {
            options.signal = v;
        } else if (arg == "--output") {
            options.output = v;
        } else if (arg == "--format") {
            if (!WavFile::formatFromName(v, options.format)) return usageError("unknown format '" + v + "'");
        } else if (arg == "--block") {
            long n = 0;
            if (!parseInt(v, 1, 1 << 20, n)) return usageError("bad block size '" + v + "' (1 to 1048576)");
            options.blockSize = static_cast<int32>(n);
        } else if (arg == "--precision") {
            if (v == "32") options.precision = kSample32;
            else if (v == "64") options.precision = kSample64;
            else return usageError("precision must be 32 or 64");
        } else if (arg == "--tail") {
            options.tail = v;
        } else if (arg == "--set" || arg == "--point") {
            AutomationPoint point;
            std::string error;
            if (!Automation::parsePoint(v, point, error)) return usageError(error);
            if (arg == "--set") {
                point.sample = 0;
                options.sets.push_back(point);
            } else {
                options.points.push_back(point);
            }
        } else if (arg == "--automation") {
            std::string text;
            std::string error;
            if (!readText(v, text)) return failure("cannot read automation file '" + v + "'");
            if (!Automation::parseText(text, options.points, error)) return usageError(v + ": " + error);
        } else if (arg == "--load-state") {
            options.loadState = v;
        } else if (arg == "--program") {
            if (!parseInt(v, 0, 1000000, options.program)) return usageError("bad program '" + v + "'");
        } else if (arg == "--host-loop") {
            if (v == "context") options.contextLoop = true;
            else if (v == "editor") options.contextLoop = false;
            else return usageError("host loop must be context or editor");
        } else if (arg == "--host-name") {
            options.hostName = v;
        } else if (arg == "--save-state") {
            options.saveState = v;
        } else if (arg == "--parent") {
            if (v == "headless") options.editor.parent = EditorOptions::Parent::Headless;
            else if (v == "x11") options.editor.parent = EditorOptions::Parent::X11;
            else return usageError("parent must be headless or x11");
        } else if (arg == "--frames") {
            long n = 0;
            if (!parseInt(v, 1, 10000, n)) return usageError("bad frame count '" + v + "' (1 to 10000)");
            options.editor.frames = static_cast<int>(n);
        } else if (arg == "--ppm") {
            options.editor.ppmPath = v;
        } else if (arg == "--click") {
            EditorOptions::Point point;
            char comma = 0;
            char rest = 0;
            if (std::sscanf(v.c_str(), "%d%c%d%c", &point.x, &comma, &point.y, &rest) != 3 || comma != ',' ||
                point.x < 0 || point.y < 0 || point.x > 65535 || point.y > 65535) {
                return usageError("bad click '" + v + "' (X,Y in pixels of the main window)");
            }
            options.editor.clicks.push_back(point);
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (positional.size() != 2) {
        return usageError(positional.empty() ? "no command given" : "expected COMMAND BUNDLE");
    }
    options.command = positional[0];
    options.bundle = positional[1];
    if (options.command != "info" && options.command != "params" && options.command != "render" &&
        options.command != "state" && options.command != "editor") {
        return usageError("unknown command '" + options.command + "'");
    }
    return -1;
}

std::string field(const char8* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

void printFactory(IPluginFactory* factory)
{
    PFactoryInfo info{};
    if (factory->getFactoryInfo(&info) == kResultOk) {
        std::cout << "factory: vendor=\"" << field(info.vendor, sizeof(info.vendor)) << "\" url=\""
                  << field(info.url, sizeof(info.url)) << "\" email=\"" << field(info.email, sizeof(info.email))
                  << "\" flags=" << info.flags << "\n";
    }
    auto factory2 = IPtr<IPluginFactory2>::query(factory);
    const int32 count = factory->countClasses();
    std::cout << count << " classes\n";
    for (int32 i = 0; i < count; ++i) {
        char cid[33];
        PClassInfo2 info2{};
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            FUID::fromTUID(info2.cid).toString(cid);
            std::cout << "  [" << i << "] cid=" << cid << " category=\"" << field(info2.category, 32) << "\" name=\""
                      << field(info2.name, 64) << "\" subcategories=\"" << field(info2.subCategories, 128)
                      << "\" vendor=\"" << field(info2.vendor, 64) << "\" version=\"" << field(info2.version, 64)
                      << "\" sdk=\"" << field(info2.sdkVersion, 64) << "\" cardinality=" << info2.cardinality
                      << " flags=" << info2.classFlags << "\n";
            continue;
        }
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) == kResultOk) {
            FUID::fromTUID(info.cid).toString(cid);
            std::cout << "  [" << i << "] cid=" << cid << " category=\"" << field(info.category, 32) << "\" name=\""
                      << field(info.name, 64) << "\"\n";
        }
    }
}

bool findClass(IPluginFactory* factory, int requested, TUID cid, std::string& error)
{
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) != kResultOk) continue;
        const bool audioEffect = field(info.category, 32) == kVstAudioEffectClass;
        if (requested == i || (requested < 0 && audioEffect)) {
            std::memcpy(cid, info.cid, sizeof(TUID));
            return true;
        }
    }
    error = requested < 0 ? "the factory has no audio effect class"
                          : "the factory has no class " + std::to_string(requested);
    return false;
}

bool applySets(PluginInstance& instance, const std::vector<AutomationPoint>& sets)
{
    if (sets.empty()) return true;
    if (!instance.controller()) {
        std::cerr << "glent-vst3host: the plug-in has no controller for --set\n";
        return false;
    }
    for (const AutomationPoint& p : sets) {
        if (instance.controller()->setParamNormalized(p.id, p.value) != kResultOk) {
            std::cerr << "glent-vst3host: parameter " << p.id << " was not set\n";
            return false;
        }
    }
    return true;
}

std::string describeCall(const HostComponentHandler::Call& call)
{
    std::ostringstream text;
    text << kindName(call.kind) << "(";
    if (call.kind == HostComponentHandler::Kind::Restart) {
        if (call.id == kParamValuesChanged) {
            text << "kParamValuesChanged";
        } else {
            text << "0x" << std::hex << call.id << std::dec;
        }
    } else {
        text << call.id;
        if (call.kind == HostComponentHandler::Kind::PerformEdit ||
            call.kind == HostComponentHandler::Kind::ProgramListChange) {
            text << ", " << call.value;
        }
    }
    text << ")";
    return text.str();
}

// Chooses program through the parameter flagged as the program change, as a host's preset menu
// does, then turns the host's loop until the plug-in has told the host of it (or 500 ms have
// passed) and prints what it told, and when: inside the host's call, or after it on which thread.
bool chooseProgram(PluginInstance& instance, HostApplication& host, long program, std::string& error)
{
    IEditController* controller = instance.controller();
    if (controller == nullptr) {
        error = "the plug-in has no controller for --program";
        return false;
    }
    ParameterInfo info{};
    bool found = false;
    for (int32 i = 0; i < controller->getParameterCount() && !found; ++i) {
        found = controller->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kIsProgramChange) != 0;
    }
    if (!found) {
        error = "the plug-in has no program-change parameter";
        return false;
    }
    if (program > info.stepCount) {
        error = "program " + std::to_string(program) + " does not exist (0 to " + std::to_string(info.stepCount) + ")";
        return false;
    }
    HostComponentHandler& handler = instance.componentHandler();
    handler.clear();
    const ParamValue value = info.stepCount > 0 ? static_cast<double>(program) / info.stepCount : 0.0;
    if (controller->setParamNormalized(info.id, value) != kResultOk) {
        error = "the program-change parameter was not set";
        return false;
    }
    const std::size_t toldInside = handler.calls().size();
    std::cout << "program " << program << " chosen through parameter " << info.id << "\n";
    const auto told = [&] {
        for (const auto& call : handler.calls()) {
            if (call.kind == HostComponentHandler::Kind::Restart || call.kind == HostComponentHandler::Kind::PerformEdit) {
                return true;
            }
        }
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!told() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
        host.runLoop().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Whatever follows at once comes with it.
    for (int turn = 0; turn < 20; ++turn) {
        host.runLoop().runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto calls = handler.calls();
    if (calls.empty()) {
        std::cout << "the plug-in told the host nothing\n";
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        std::cout << "the plug-in told the host: " << describeCall(call)
                  << (i < toldInside                              ? " inside the host's call"
                      : call.thread == std::this_thread::get_id() ? " on the host's run loop"
                                                                  : " from a thread of its own")
                  << "\n";
    }
    return true;
}

int run(const Options& options)
{
    std::string error;
    auto module = PluginModule::load(options.bundle, error);
    if (!module) return failure(error);
    if (options.command == "info") {
        printFactory(module->factory());
        return 0;
    }
    TUID cid;
    if (!findClass(module->factory(), options.classIndex, cid, error)) return failure(error);
    auto host = IPtr<HostApplication>::adopt(new HostApplication(options.hostName));
    host->offerRunLoop(options.contextLoop);
    {
        auto instance = PluginInstance::create(module->factory(), cid, static_cast<IHostApplication*>(host.get()), error);
        if (!instance) return failure(error);
        if (!options.loadState.empty()) {
            std::string bytes;
            if (!readText(options.loadState, bytes)) return failure("cannot read state file '" + options.loadState + "'");
            if (!instance->loadState(bytes, error)) return failure(options.loadState + ": " + error);
        }
        if (options.program >= 0 && !chooseProgram(*instance, *host.get(), options.program, error)) {
            return failure(error);
        }
        if (options.command == "params") {
            if (!applySets(*instance, options.sets)) return 1;
            instance->printBuses(std::cout);
            instance->printParameters(std::cout);
            instance->printUnitsAndPrograms(std::cout);
        } else if (options.command == "render") {
            if (options.input.empty() == options.signal.empty() || options.output.empty()) {
                return usageError("render needs --output and one of --input and --signal");
            }
            // A file is read block by block from its mapping; a built-in signal is made whole.
            AudioData signal;
            std::unique_ptr<RenderInput> input;
            if (!options.signal.empty()) {
                if (!TestSignal::make(options.signal, signal, error)) return usageError(error);
                input = std::make_unique<AudioDataInput>(signal);
            } else {
                auto file = std::make_unique<WavRenderInput>();
                if (!file->open(options.input, error)) return failure(error);
                input = std::move(file);
            }
            const std::uint32_t rate = input->sampleRate();
            RenderOptions render;
            render.blockSize = options.blockSize;
            render.symbolicSampleSize = options.precision;
            render.processMode = options.processMode;
            // Initial values reach the processor as points at sample 0, then the controller.
            render.runLoop = &host->runLoop();
            render.points = options.sets;
            render.points.insert(render.points.end(), options.points.begin(), options.points.end());
            Automation::sort(render.points);
            if (options.tail == "auto") {
                const std::uint32_t tail = instance->processor()->getTailSamples();
                const std::int64_t cap = static_cast<std::int64_t>(rate) * 60;
                render.tailSamples = tail == kInfiniteTail ? cap : std::min<std::int64_t>(tail, cap);
            } else {
                char* end = nullptr;
                const double seconds = std::strtod(options.tail.c_str(), &end);
                if (end == options.tail.c_str() || *end != 0 || !std::isfinite(seconds) || seconds < 0 || seconds > 3600) {
                    return usageError("bad tail '" + options.tail + "' (seconds from 0 to 3600, or auto)");
                }
                render.tailSamples = std::llround(seconds * rate);
            }
            WavRenderOutput output(options.output, options.format);
            if (!Renderer::render(*instance, *input, render, output, error, &std::cerr)) {
                // Nothing half written stays behind.
                if (output.channels() > 0) std::remove(options.output.c_str());
                return failure(error);
            }
            std::cout << "rendered " << output.framesWritten() << " frames of " << output.channels()
                      << " channels at " << output.sampleRate() << " Hz into " << options.output << "\n";
        } else if (options.command == "editor") {
            if (!applySets(*instance, options.sets)) return 1;
            EditorResult result;
            if (!EditorSession::run(*instance, *host.get(), options.editor, result, error, std::cout)) {
                return failure(error);
            }
            std::cout << "editor: " << result.frames << " frames of " << result.width << " x " << result.height;
            if (options.editor.parent == EditorOptions::Parent::X11) {
                std::cout << ", " << result.childWindows << " windows below the parent";
            }
            std::cout << ", " << result.topLevelWindows << " top-level window" << (result.topLevelWindows == 1 ? "" : "s")
                      << " open";
            std::cout << "\n";
            if (!options.editor.ppmPath.empty() &&
                !EditorSession::writePpm(options.editor.ppmPath, result.pictureWidth, result.pictureHeight, result.pixels,
                                         error)) {
                return failure(error);
            }
        } else if (options.command == "state") {
            if (options.saveState.empty()) return usageError("state needs --save-state");
            if (!applySets(*instance, options.sets)) return 1;
            // A value set on the controller reaches the processor through a process call without
            // audio (0 samples), as hosts deliver parameter changes while no audio runs.
            if (!options.sets.empty()) {
                AudioData silence;
                silence.sampleRate = 48000;
                silence.channels.assign(2, std::vector<double>());
                RenderOptions render;
                render.runLoop = &host->runLoop();
                render.points = options.sets;
                AudioData ignored;
                if (!Renderer::render(*instance, silence, render, ignored, error, &std::cerr)) return failure(error);
            }
        }
        if (!options.saveState.empty()) {
            std::string bytes;
            if (!instance->saveState(bytes, error)) return failure(error);
            if (!writeBytes(options.saveState, bytes)) return failure("cannot write '" + options.saveState + "'");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int status = parseArguments(argc, argv, options);
    if (status >= 0) {
        return status;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        return failure(std::string("unexpected failure: ") + e.what());
    }
}
