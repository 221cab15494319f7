/*
 * Times the uncontended cost of a spin lock and the pop and push traffic on one lock-free stack
 * shared by one, two or four threads.
 */
#include "Platform/LockFreeStack.h"
#include "Platform/SpinLock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using kep::platform::LockFreeStack;

struct alignas(16) Block {
    void* link;
    char payload[8];
};

// One push and one pop, the free-list traffic of a pool allocation and release.
void BM_LockFreeStackPushPop(benchmark::State& state)
{
    // Static so that all threads share them; the stack holds addresses into blocks, which must
    // therefore not be resized.
    static LockFreeStack stack;
    static std::vector<Block> blocks(1024);
    if (state.thread_index() == 0) {
        for (auto& b : blocks) {
            stack.push(&b);
        }
    }
    for (auto _ : state) {
        void* block = stack.pop();
        benchmark::DoNotOptimize(block);
        if (block != nullptr) {
            stack.push(block);
        }
    }
    // Draining keeps the next run from pushing blocks that are still linked.
    if (state.thread_index() == 0) {
        while (stack.pop() != nullptr) {
        }
    }
}
BENCHMARK(BM_LockFreeStackPushPop)->Threads(1)->Threads(2)->Threads(4);

void BM_SpinLockUncontended(benchmark::State& state)
{
    kep::platform::SpinLock lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}
BENCHMARK(BM_SpinLockUncontended);

} // namespace
