// Loading compiled object data of the size of an editor's description (about 3,800 elements with
// a few attributes each and 30 templates): in place from an embedded resource, and from a file,
// which copies the bytes first; and making objects from a template.

#include "Core/CObjectEventRegistry.h"
#include "Core/CResourceReader.h"
#include "ObjCompiler.h"
#include "ObjectBenchSupport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kep;

// 30 panels of 125 controls each, every panel with a template of a row of 4 controls.
std::string editorXml()
{
    std::string xml = "<root>";
    for (int p = 0; p < 30; ++p) {
        xml += "<bench:object obj:name=\"panel" + std::to_string(p) + "\" width=\"400\" height=\"300\">";
        xml += "<template obj:name=\"row\"><bench:object height=\"20\">";
        for (int c = 0; c < 4; ++c) {
            xml += "<bench:object obj:name=\"cell\" width=\"50\" style=\"cell-style\"/>";
        }
        xml += "</bench:object></template>";
        for (int c = 0; c < 125; ++c) {
            xml += "<bench:object obj:name=\"knob\" x=\"" + std::to_string(c * 10) +
                   "\" y=\"12\" param=\"room-size\" style=\"knob-style\" visible=\"false\"/>";
        }
        xml += "</bench:object>";
    }
    return xml + "</root>";
}

// The compiled data embedded under "Editor.xml" and written to a file, for one benchmark.
class Data {
public:
    Data()
    {
        const objcompiler::CompileResult compiled = objcompiler::compileObjectData(editorXml(), "editor.xml");
        if (!compiled.ok()) {
            std::abort();
        }
        const auto count = static_cast<std::uint32_t>(compiled.data.size());
        blob = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
        blob.insert(blob.end(), compiled.data.begin(), compiled.data.end());
        const CResourceTableEntry resources[] = {{blob.data(), "Editor.xml"}, {nullptr, ""}};
        CResourceReader::registerResources(resources);

        char path[] = "/tmp/glent-objdata-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || write(fd, compiled.data.data(), compiled.data.size()) != static_cast<ssize_t>(compiled.data.size())) {
            std::abort();
        }
        close(fd);
        file = path;
    }
    ~Data()
    {
        std::remove(file.c_str());
        CResourceReader::clearResources();
    }

    static CObject* load(const CString& name)
    {
        CObject* root = new CObject();
        root->initAsRoot(new CObjectEventRegistry());
        if (CError* err = root->loadXMLData(name, true)) {
            freeError(err);
            std::abort();
        }
        return root;
    }

    glent::bench::SharedObjectScope scope;
    std::vector<std::uint8_t> blob;
    std::string file;
};

// In place from the embedded resource, or from the file, whose bytes are copied first.
void BM_LoadEditor(benchmark::State& state, bool fromFile)
{
    Data data;
    const CString name(fromFile ? data.file.c_str() : "Editor.xml");
    for (auto _ : state) {
        CObject* root = Data::load(name);
        state.PauseTiming();
        root->destroy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.blob.size()));
}
BENCHMARK_CAPTURE(BM_LoadEditor, InPlace, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadEditor, FromFile, true)->Unit(benchmark::kMillisecond);

void BM_CreateFromTemplate(benchmark::State& state)
{
    Data data;
    CObject* root = Data::load("Editor.xml");
    CObject* panel = root->findChild("panel7");
    for (auto _ : state) {
        CObject* row = nullptr;
        freeError(panel->addChild(row, "row", "row", true));
        freeError(row->init());
        freeError(row->initTemplateChilds());
        freeError(row->initChilds());
        state.PauseTiming();
        row->destroy();
        state.ResumeTiming();
    }
    root->destroy();
}
BENCHMARK(BM_CreateFromTemplate)->Unit(benchmark::kMicrosecond);

} // namespace
