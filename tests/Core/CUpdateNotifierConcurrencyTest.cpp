// Update notifiers and listeners under four threads that listen, leave, notify and destroy at the
// same time, notifiers and listeners of one registration destroyed at the same moment included.

#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using kep::CUpdateListener;
using kep::CUpdateNotifier;
using kep::CUpdateRecord;

class CountingListener : public CUpdateListener {
public:
    ~CountingListener() override { listen(nullptr, nullptr); }
    void notify(const CUpdateRecord*) override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> calls{0};
};

const void* key(std::uint64_t k)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(k));
}

TEST(UpdateNotifierConcurrency, ListenLeaveNotifyAndDestroyAcrossFourThreads)
{
    constexpr int kRounds = 24;
    constexpr int kSteps = 400;
    constexpr int kListenersPerThread = 8;
    constexpr int kChangeIds = 3;
    CUpdateNotifier::initLockStripes();

    for (int round = 0; round < kRounds; ++round) {
        std::array<CUpdateNotifier*, 2> stable{new CUpdateNotifier(), new CUpdateNotifier()};
        // Destroyed by the fourth thread while the others still use them; their addresses stay in
        // the list, which listen must cope with (a stale address is never read).
        std::array<CUpdateNotifier*, 4> doomed{};
        for (auto& n : doomed) {
            n = new CUpdateNotifier();
        }
        std::array<std::array<std::unique_ptr<CountingListener>, kListenersPerThread>, 3> listeners;
        for (auto& own : listeners) {
            for (auto& l : own) {
                l = std::make_unique<CountingListener>();
            }
        }

        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(static_cast<unsigned>(round * 31 + t));
                auto& own = listeners[t];
                for (int step = 0; step < kSteps; ++step) {
                    const unsigned r = random();
                    auto& listener = own[r % kListenersPerThread];
                    switch ((r >> 8) % 5) {
                    case 0:
                        listener->listen(stable[(r >> 12) % 2], key((r >> 16) % kChangeIds));
                        break;
                    case 1:
                        listener->listen(doomed[(r >> 12) % 4], key((r >> 16) % kChangeIds));
                        break;
                    case 2:
                        listener->listen(nullptr, nullptr);
                        break;
                    case 3: {
                        const CUpdateRecord record{nullptr, static_cast<std::int64_t>((r >> 16) % kChangeIds)};
                        stable[(r >> 12) % 2]->notifyListeners(&record);
                        break;
                    }
                    default:
                        listener = std::make_unique<CountingListener>();
                        break;
                    }
                }
            });
        }
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                for (int step = 0; step < kSteps / 8; ++step) {
                    const CUpdateRecord record{nullptr, step % kChangeIds};
                    doomed[i]->notifyListeners(&record);
                    stable[step % 2]->notifyListeners(&record);
                }
                delete doomed[i];
            }
        });
        for (std::thread& thread : threads) {
            thread.join();
        }

        // The bookkeeping is consistent: each notice of a stable notifier reaches exactly the
        // listeners that say they listen to it under that id.
        for (int s = 0; s < 2; ++s) {
            for (int id = 0; id < kChangeIds; ++id) {
                std::vector<int> before;
                for (auto& own : listeners) {
                    for (auto& l : own) {
                        before.push_back(l->calls.load());
                    }
                }
                const CUpdateRecord record{nullptr, id};
                stable[s]->notifyListeners(&record);
                std::size_t i = 0;
                for (auto& own : listeners) {
                    for (auto& l : own) {
                        const bool registered = l->getNotifier() == stable[s] && l->getChangeId() == id;
                        EXPECT_EQ(l->calls.load() - before[i++], registered ? 1 : 0);
                    }
                }
            }
        }
        // Alternate which side goes first.
        if (round % 2 == 0) {
            listeners = {};
        }
        delete stable[0];
        delete stable[1];
        listeners = {};
    }
    CUpdateNotifier::finalizeLockStripes();
}

// A notifier and its listeners destroyed at the same moment on two threads: neither side may
// touch the other after it is freed (the address sanitizer sees such a touch in the pool blocks).
TEST(UpdateNotifierConcurrency, ANotifierAndItsListenersDestroyedAtTheSameMoment)
{
    constexpr int kRounds = 300;
    constexpr int kListeners = 48;
    CUpdateNotifier::initLockStripes();
    for (int round = 0; round < kRounds; ++round) {
        auto* notifier = new CUpdateNotifier();
        std::vector<CountingListener*> listeners;
        for (int i = 0; i < kListeners; ++i) {
            listeners.push_back(new CountingListener());
            listeners.back()->listen(notifier, key(static_cast<std::uint64_t>(i % 4)));
        }
        std::atomic<int> ready{0};
        auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
        };
        std::thread notifierSide([&] {
            startTogether();
            delete notifier;
        });
        std::thread listenerSide([&] {
            startTogether();
            for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
                delete *it;
            }
        });
        notifierSide.join();
        listenerSide.join();
    }
    CUpdateNotifier::finalizeLockStripes();
}

} // namespace
