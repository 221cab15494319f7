// The command-line host end to end: it loads the test bundle, lists it, renders with automation
// and moves state through files; bad input gives a clear message and a failure status.

#include "host/HostFixture.h"
#include "WavFile.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using glent::test::runHost;
using glent::vst3host::AudioData;
using glent::vst3host::SampleFormat;
using glent::vst3host::WavFile;
using testing::HasSubstr;

const std::string kBundle = GLENT_TEST_GAIN_BUNDLE;

std::string writeInput(const glent::test::TempDir& dir, std::size_t frames)
{
    AudioData audio;
    audio.sampleRate = 44100;
    audio.channels.assign(2, std::vector<double>(frames, 0.5));
    std::string error;
    const std::string path = dir.file("in.wav");
    EXPECT_TRUE(WavFile::write(path, audio, SampleFormat::Pcm24, error)) << error;
    return path;
}

TEST(CommandLineHost, HelpAndUsageErrors)
{
    auto help = runHost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("usage: glent-vst3host COMMAND BUNDLE"));
    EXPECT_EQ(runHost({}).status, 2);
    EXPECT_EQ(runHost({"play", kBundle}).status, 2);
    EXPECT_EQ(runHost({"render", kBundle, "--block", "0"}).status, 2);
    EXPECT_EQ(runHost({"render", kBundle, "--set", "0=2"}).status, 2);
    auto missing = runHost({"info", "/nonexistent/X.vst3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.output, HasSubstr("does not exist"));
}

TEST(CommandLineHost, ListsTheFactoryParametersAndPrograms)
{
    auto info = runHost({"info", kBundle});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("cid=6A1F0C2D3B8E4F519D27A6C41E5B7F30 category=\"Audio Module Class\" "
                                       "name=\"Glent Test Gain\""));
    auto params = runHost({"params", kBundle, "--set", "0=0.25"});
    ASSERT_EQ(params.status, 0) << params.output;
    EXPECT_THAT(params.output, HasSubstr("id=0 \"Gain\" units=\"dB\" value=0.25"));
    EXPECT_THAT(params.output, HasSubstr("text=\"-6.02\""));
    EXPECT_THAT(params.output, HasSubstr("id=1 \"Bypass\""));
    EXPECT_THAT(params.output, HasSubstr("steps=1 flags=0x10001"));
    EXPECT_THAT(params.output, HasSubstr("list id=1 \"Presets\" programs=3"));
    EXPECT_THAT(params.output, HasSubstr("2: \"Bypassed\""));
}

TEST(CommandLineHost, AProgramChosenWithNoEditorEverOpenIsToldToTheHost)
{
    // A host hears it before its call returns, as it reads the values right after; one known to
    // hold a lock around its call that its handler takes again hears it after the call: on the run
    // loop it offers with the host context, or from the plug-in's own thread when it keeps its loop
    // for editors.
    const struct {
        const char* loop;
        const char* hostName;
        const char* told;
    } cases[] = {{"context", "glent-vst3host", "inside the host's call"},
                 {"editor", "glent-vst3host", "inside the host's call"},
                 {"context", "Ardour", "on the host's run loop"},
                 {"editor", "Ardour", "from a thread of its own"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loop) + ", " + c.hostName);
        auto run = runHost({"params", glent::test::productBundle(), "--program", "5", "--host-loop", c.loop,
                            "--host-name", c.hostName});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("program 5 chosen through parameter 999"));
        EXPECT_THAT(run.output,
                    HasSubstr(std::string("the plug-in told the host: restartComponent(kParamValuesChanged) ") + c.told));
        // Once.
        EXPECT_EQ(run.output.find("restartComponent"), run.output.rfind("restartComponent")) << run.output;
        EXPECT_THAT(run.output, HasSubstr("id=999 \"Program\" units=\"\" value=0.263158"));
    }
    EXPECT_EQ(runHost({"params", glent::test::productBundle(), "--program", "20"}).status, 1);
    EXPECT_EQ(runHost({"params", kBundle, "--host-loop", "none"}).status, 2);
}

TEST(CommandLineHost, RendersWithAutomationAndCarriesStateThroughFiles)
{
    glent::test::TempDir dir;
    const std::string input = writeInput(dir, 1000);
    auto rendered = runHost({"render", kBundle, "--input", input, "--output", dir.file("out.wav"), "--block", "37",
                             "--precision", "64", "--format", "float64", "--set", "0=0.25", "--point", "400:1=1",
                             "--save-state", dir.file("state.bin")});
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    AudioData out;
    SampleFormat format;
    std::string error;
    ASSERT_TRUE(WavFile::read(dir.file("out.wav"), out, format, error)) << error;
    EXPECT_EQ(format, SampleFormat::Float64);
    ASSERT_EQ(out.frameCount(), 1000u);
    EXPECT_EQ(out.sampleRate, 44100u);
    EXPECT_NEAR(out.channels[1][399], 0.25, 1e-6);
    EXPECT_NEAR(out.channels[1][400], 0.5, 1e-6) << "bypassed from sample 400";

    // The saved state brings the gain and the bypass back in a new run.
    auto params = runHost({"params", kBundle, "--load-state", dir.file("state.bin")});
    ASSERT_EQ(params.status, 0) << params.output;
    EXPECT_THAT(params.output, HasSubstr("value=0.25"));
    EXPECT_THAT(params.output, HasSubstr("text=\"On\" bypass"));

    auto saved = runHost({"state", kBundle, "--set", "1=0", "--load-state", dir.file("state.bin"), "--save-state",
                          dir.file("state2.bin")});
    ASSERT_EQ(saved.status, 0) << saved.output;
    auto again = runHost({"render", kBundle, "--input", input, "--output", dir.file("out2.wav"), "--load-state",
                          dir.file("state2.bin"), "--tail", "0.01"});
    ASSERT_EQ(again.status, 0) << again.output;
    ASSERT_TRUE(WavFile::read(dir.file("out2.wav"), out, format, error)) << error;
    EXPECT_EQ(out.frameCount(), 1441u);
    EXPECT_NEAR(out.channels[0][10], 0.25, 1e-6) << "gain from the state, bypass cleared by --set";
    EXPECT_EQ(out.channels[0][1200], 0.0) << "the tail is silence through a gain";
}

TEST(CommandLineHost, RendersABuiltInSignalInPlaceOfAnInputFile)
{
    glent::test::TempDir dir;
    auto rendered = runHost({"render", kBundle, "--signal", "impulse", "--output", dir.file("out.wav"), "--set", "0=0.25"});
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    AudioData out;
    SampleFormat format;
    std::string error;
    ASSERT_TRUE(WavFile::read(dir.file("out.wav"), out, format, error)) << error;
    EXPECT_EQ(out.sampleRate, 48000u);
    ASSERT_EQ(out.frameCount(), 48000u);
    EXPECT_NEAR(out.channels[0][0], 0.5, 1e-6);
    EXPECT_EQ(out.channels[1][1], 0.0);

    ASSERT_EQ(runHost({"render", kBundle, "--signal", "demo", "--output", dir.file("demo.wav")}).status, 0);
    ASSERT_TRUE(WavFile::read(dir.file("demo.wav"), out, format, error)) << error;
    EXPECT_EQ(out.frameCount(), 96000u);

    auto unknown = runHost({"render", kBundle, "--signal", "noise", "--output", dir.file("o.wav")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.output, HasSubstr("unknown signal 'noise'"));
    const std::string input = writeInput(dir, 10);
    EXPECT_EQ(runHost({"render", kBundle, "--signal", "demo", "--input", input, "--output", dir.file("o.wav")}).status, 2);
}

TEST(CommandLineHost, RefusesMalformedFilesWithTheirReason)
{
    glent::test::TempDir dir;
    const std::string input = writeInput(dir, 10);
    glent::test::writeFile(dir.file("bad.wav"), std::string("RIFF\x04\0\0\0WAVE", 12));
    auto bad = runHost({"render", kBundle, "--input", dir.file("bad.wav"), "--output", dir.file("o.wav")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.output, HasSubstr("bad.wav: no format chunk"));

    glent::test::writeFile(dir.file("garbage.bin"), "not a state");
    auto state = runHost({"params", kBundle, "--load-state", dir.file("garbage.bin")});
    EXPECT_EQ(state.status, 1);
    EXPECT_THAT(state.output, HasSubstr("the plug-in refused the state"));

    glent::test::writeFile(dir.file("auto.txt"), "10 0 0.5\nten 0 0.5\n");
    auto automation = runHost({"render", kBundle, "--input", input, "--output", dir.file("o.wav"), "--automation",
                               dir.file("auto.txt")});
    EXPECT_EQ(automation.status, 2);
    EXPECT_THAT(automation.output, HasSubstr("line 2"));
}

} // namespace
