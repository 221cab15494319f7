// Parameter filters written from several threads: two threads writing two sources of one filter
// at once (the product's gain chain: the higain filters write gaincomp, host automation writes
// wetgain) finish and leave the destination consistent with its sources, also when their writes
// lock further entries on their behalf while a third thread writes those; a filter attached while
// another thread writes its source takes the source over without losing a write. Under the thread
// sanitizer an inversion of the lock order is reported even when the run does not deadlock.

#include "Audio/CAudioParamFilter.h"

#include "Audio/ParamFilterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace kep;
using namespace glent::test;

using ParamFilterConcurrency = ParamFilterFixture;

// Aborts the test binary when the work it guards has not finished in a generous time: a deadlock
// would otherwise hang the run without saying where.
class HangGuard {
public:
    explicit HangGuard(const char* what)
        : thread_([this, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::minutes(2), [this] { return done_; })) {
                  std::fprintf(stderr, "hang: %s did not finish\n", what);
                  std::abort();
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(ParamFilterConcurrency, TwoThreadsWritingTwoSourcesOfOneFilterBothFinish)
{
    CAudioParamEntry* higain = param("p.higain");
    CAudioParamEntry* gaincomp = param("p.gaincomp");
    CAudioParamEntry* wetgain = param("p.wetgain");
    CAudioParamEntry* wetgainfin = param("p.wetgainfin");
    build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", "p.higain"}, {"dst", "p.gaincomp"}}));
    build(declare("audio:param-filter-mult", {{"src", "p.gaincomp,p.wetgain"}, {"dst", "p.wetgainfin"}}));

    constexpr int kWrites = 100000;
    {
        HangGuard guard("two writers of one filter's sources");
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < kWrites; ++i) {
                higain->setValue(0, nullptr, nullptr, 1 + i % 7);
            }
        });
        std::thread b([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < kWrites; ++i) {
                wetgain->setValue(0, nullptr, nullptr, 1 + i % 5);
            }
        });
        go = true;
        a.join();
        b.join();
    }
    const double comp = values(gaincomp)[0];
    EXPECT_EQ(comp, 2.0 * values(higain)[0]);
    EXPECT_EQ(values(wetgainfin)[0], comp * values(wetgain)[0]) << "the last run saw both final sources";
}

// A write made on behalf of a filtered write (as a user edit renames the current program first)
// takes that entry's lock inside the source's lock, the filter mutex; a third thread writes the
// same entry directly. One lock order on every thread: all finish.
TEST_F(ParamFilterConcurrency, WritesOnBehalfOfFilteredWritesKeepOneLockOrder)
{
    CAudioParamEntry* higain = param("p.higain");
    CAudioParamEntry* gaincomp = param("p.gaincomp");
    CAudioParamEntry* wetgain = param("p.wetgain");
    CAudioParamEntry* wetgainfin = param("p.wetgainfin");
    CAudioParamEntry* label = param("p.label");
    // The product's chain: two filters from higain into gaincomp, then gaincomp x wetgain.
    for (int i = 0; i < 2; ++i) {
        build(declare("audio:param-filter-mulconst", {{"m", "0.5"}, {"src", "p.higain"}, {"dst", "p.gaincomp"}}));
    }
    build(declare("audio:param-filter-mult", {{"src", "p.gaincomp,p.wetgain"}, {"dst", "p.wetgainfin"}}));

    constexpr int kWrites = 20000;
    {
        HangGuard guard("two filtered writers and a writer of what they write on their behalf");
        std::atomic<bool> go{false};
        const auto writer = [&go, label](CAudioParamEntry* entry, int modulo) {
            return std::thread([&go, label, entry, modulo] {
                while (!go.load()) {
                }
                for (int i = 0; i < kWrites; ++i) {
                    CAudioParamLock lock(entry, nullptr);
                    if (entry != label) {
                        label->setValue(0, nullptr, nullptr, modulo);
                    }
                    entry->setValue(0, nullptr, &lock, 1 + i % modulo);
                }
            });
        };
        std::thread a = writer(higain, 7);
        std::thread b = writer(wetgain, 5);
        std::thread c = writer(label, 3);
        go = true;
        a.join();
        b.join();
        c.join();
    }
    const double comp = values(gaincomp)[0];
    EXPECT_EQ(comp, 0.5 * values(higain)[0]);
    EXPECT_EQ(values(wetgainfin)[0], comp * values(wetgain)[0]);
    EXPECT_EQ(collector->getWriteCount(), 0);
}

TEST_F(ParamFilterConcurrency, AttachingWhileTheSourceIsWrittenLosesNoWrite)
{
    CAudioParamEntry* src = param("q.src");
    CAudioParamEntry* dst = param("q.dst");
    CAudioParamFilterDef* def =
        declare("audio:param-filter-mulconst", {{"m", "3"}, {"src", "q.src"}, {"dst", "q.dst"}});
    {
        HangGuard guard("a writer while a filter attaches");
        std::atomic<int> written{0};
        std::thread writer([&] {
            for (int i = 1; i <= 2000; ++i) {
                src->setValue(0, nullptr, nullptr, i % 11);
                written = i;
            }
        });
        while (written.load() < 100) {
            std::this_thread::yield();
        }
        build(def);
        writer.join();
    }
    EXPECT_EQ(values(dst)[0], 3.0 * values(src)[0]);
    filters.clear(); // detached: the source is guarded by its own mutex again
    src->setValue(0, nullptr, nullptr, 5);
    EXPECT_FALSE(src->isFilterLinked());
    EXPECT_EQ(values(dst)[0], 3.0 * (2000 % 11)) << "no filter runs any more";
}

} // namespace
