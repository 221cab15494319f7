// The object tree's hot paths: attributes set from data (with and without references), cached
// typed reads, path lookups, and building and destroying children.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kep;

// A shared root and an instance tree ui.main.panel.knob for the duration of one benchmark.
class Tree {
public:
    Tree()
    {
        CObjectClassInfo::initPlain();
        static const CreatorEntry table[] = {
            {"bench:object", &createObject<CObject>, &describeObject},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
        root = new CObject();
        root->initAsRoot(new CObjectEventRegistry());
        knob = add(add(add(add(root, "ui"), "main"), "panel"), "knob");
        freeError(knob->getParent()->setAttribute("width", "120", true));
    }
    ~Tree()
    {
        root->destroy();
        CObject::setSharedRoot(nullptr);
        shared->destroy();
        CObjectClassInfo::releaseAll();
    }

    static CObject* add(CObject* parent, const char* name)
    {
        CObject* child = nullptr;
        freeError(parent->addChild(child, "bench:object", name, false));
        return child;
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CObject* knob = nullptr;
};

void BM_SetAttributePlainText(benchmark::State& state)
{
    Tree tree;
    const CString name("label");
    const CString value("Room size");
    for (auto _ : state) {
        freeError(tree.knob->setAttribute(name, value, false));
    }
}
BENCHMARK(BM_SetAttributePlainText);

void BM_SetAttributeWithReference(benchmark::State& state)
{
    Tree tree;
    const CString name("width");
    const CString value("{/^ width?100}");
    for (auto _ : state) {
        freeError(tree.knob->setAttribute(name, value, false));
    }
}
BENCHMARK(BM_SetAttributeWithReference);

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
