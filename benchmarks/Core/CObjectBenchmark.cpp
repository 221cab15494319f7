// The object tree's hot paths: attributes set from data (with and without references), cached
// typed reads, path lookups, and building and destroying children.

#include "Core/CObjectEventRegistry.h"
#include "ObjectBenchSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kep;

// A shared root and an instance tree ui.main.panel.knob for the duration of one benchmark.
class Tree {
public:
    Tree()
    {
        root = new CObject();
        root->initAsRoot(new CObjectEventRegistry());
        knob = add(add(add(add(root, "ui"), "main"), "panel"), "knob");
        freeError(knob->getParent()->setAttribute("width", "120", true));
    }
    ~Tree() { root->destroy(); }

    static CObject* add(CObject* parent, const char* name)
    {
        return glent::bench::addBenchChild(parent, "bench:object", name);
    }

    glent::bench::SharedObjectScope scope;
    CObject* root = nullptr;
    CObject* knob = nullptr;
};

// A plain text, and a text with a reference resolved on every set.
void BM_SetAttribute(benchmark::State& state, const char* name, const char* value)
{
    Tree tree;
    const CString nameText(name);
    const CString valueText(value);
    for (auto _ : state) {
        freeError(tree.knob->setAttribute(nameText, valueText, false));
    }
}
BENCHMARK_CAPTURE(BM_SetAttribute, PlainText, "label", "Room size");
BENCHMARK_CAPTURE(BM_SetAttribute, WithReference, "width", "{/^ width?100}");

// A read after the first converts nothing.
void BM_GetAttrDoubleCached(benchmark::State& state)
{
    Tree tree;
    freeError(tree.knob->setAttribute("size", "1.25", true));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.knob->getAttrDouble("size"));
    }
}
BENCHMARK(BM_GetAttrDoubleCached);

void BM_FindObjectPath(benchmark::State& state)
{
    Tree tree;
    const CString path("ui.main.panel.knob");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.knob->findObject(path));
    }
}
BENCHMARK(BM_FindObjectPath);

void BM_AddAndDestroyChildren(benchmark::State& state)
{
    Tree tree;
    const auto count = state.range(0);
    for (auto _ : state) {
        CObject* parent = Tree::add(tree.root, "list");
        for (int64_t i = 0; i < count; ++i) {
            Tree::add(parent, "item");
        }
        parent->destroy();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddAndDestroyChildren)->Arg(64);

} // namespace
