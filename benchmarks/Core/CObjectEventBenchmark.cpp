// Events and update notices on their hot paths: a send to listeners on the sending thread, a nested
// send, and a notice to the listeners of one change id.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"
#include "ObjectBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kep;

class DiscardingBridge : public CObjectEventBridge {
public:
    CError* postCall(const CAttrMap&) override { return nullptr; }
};

// The context owner of the listeners: the benchmark's own thread.
class BenchContext : public CObjectEventBridgeHandler {
public:
    BenchContext() { setThreadContext(std::this_thread::get_id(), &bridge); }
    DiscardingBridge bridge;
};

class BenchListener : public CObject {
public:
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addEvent<&BenchListener::onPing>("on-ping");
    }
    CError* onPing(CAttrMap&)
    {
        ++runs;
        return nullptr;
    }
    std::int64_t runs = 0;
};

// A root with a sender and `count` listeners of its "ping" under one context owner.
class EventTree {
public:
    explicit EventTree(std::int64_t count)
    {
        CObjectClassInfo::initPlain();
        static const CreatorEntry table[] = {
            {"bench:context", &createObject<BenchContext>, &describeObject},
            {"bench:listener", &createObject<BenchListener>, &BenchListener::describeClass},
            {"bench:object", &createObject<CObject>, &describeObject},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        root = new CObject();
        root->initAsRoot(new CObjectEventRegistry());
        sender = add(root, "bench:object", "sender");
        CObject* context = add(root, "bench:context", "ui");
        for (std::int64_t i = 0; i < count; ++i) {
            add(context, "bench:listener", "view")->listenObject("sender", "ping", "on-ping");
        }
    }
    ~EventTree()
    {
        root->destroy();
        CObjectClassInfo::releaseAll();
    }

    static CObject* add(CObject* parent, const char* tag, const char* name)
    {
        return glent::bench::addBenchChild(parent, tag, name);
    }

    CObject* root = nullptr;
    CObject* sender = nullptr;
};

// Arguments: the number of listeners; 1 to post every call (the discarding bridge stands for the
// editor's), 0 to run them on the sending thread.
void BM_Send(benchmark::State& state)
{
    EventTree tree(state.range(0));
    const bool alwaysPost = state.range(1) != 0;
    const CString event("ping");
    CAttrMap args;
    for (auto _ : state) {
        freeError(tree.sender->sendEvent(event, args, alwaysPost));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Send)->Args({1, 0})->Args({16, 0})->Args({16, 1});

class CountingListener : public CUpdateListener {
public:
    void notify(const CUpdateRecord*) override { ++calls; }
    std::int64_t calls = 0;
};

void BM_NotifyListeners(benchmark::State& state)
{
    CUpdateNotifier::initLockStripes();
    {
        CUpdateNotifier notifier;
        std::vector<std::unique_ptr<CountingListener>> listeners;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            listeners.push_back(std::make_unique<CountingListener>());
            listeners.back()->listen(&notifier, nullptr);
        }
        const CUpdateRecord record{nullptr, 0};
        for (auto _ : state) {
            notifier.notifyListeners(&record);
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }
    CUpdateNotifier::finalizeLockStripes();
}
BENCHMARK(BM_NotifyListeners)->Arg(1)->Arg(16);

} // namespace
