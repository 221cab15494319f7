// Update notifiers and listeners under four threads that listen, leave, notify and destroy at the
// same time, notifiers and listeners of one registration destroyed at the same moment included.

#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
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

// A notifier and its listeners destroyed at the same moment on two threads, while the notifier
// side still notifies: no listener is called once its destruction has begun, the listeners that
// stay are detached, and each of them got every notice sent before. The listeners live in storage
// that outlasts them, so a late call is seen as such in every build (and as a touch of a freed
// block nowhere).
TEST(UpdateNotifierConcurrency, ANotifierAndItsListenersDestroyedAtTheSameMoment)
{
    constexpr int kRounds = 300;
    constexpr int kListeners = 48;
    constexpr int kNotices = 20;
    constexpr int kChangeIds = 4;

    // Counts the notices it gets, and those that reach it after its destruction began.
    class WatchedListener : public CUpdateListener {
    public:
        explicit WatchedListener(std::atomic<int>& late) : m_late(late) {}
        ~WatchedListener() override
        {
            listen(nullptr, nullptr);
            m_gone.store(true);
        }
        void notify(const CUpdateRecord*) override
        {
            if (m_gone.load()) {
                m_late.fetch_add(1);
            }
            calls.fetch_add(1, std::memory_order_relaxed);
        }
        std::atomic<int> calls{0};

    private:
        std::atomic<int>& m_late;
        std::atomic<bool> m_gone{false};
    };

    CUpdateNotifier::initLockStripes();
    std::atomic<int> late{0};
    for (int round = 0; round < kRounds; ++round) {
        auto* notifier = new CUpdateNotifier();
        struct Slot {
            alignas(WatchedListener) unsigned char bytes[sizeof(WatchedListener)];
        };
        std::vector<Slot> storage(kListeners);
        std::vector<WatchedListener*> listeners;
        for (int i = 0; i < kListeners; ++i) {
            listeners.push_back(new (storage[static_cast<std::size_t>(i)].bytes) WatchedListener(late));
            listeners.back()->listen(notifier, key(static_cast<std::uint64_t>(i % kChangeIds)));
        }
        std::atomic<int> ready{0};
        auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
        };
        std::thread notifierSide([&] {
            startTogether();
            for (int n = 0; n < kNotices; ++n) {
                const CUpdateRecord record{nullptr, n % kChangeIds};
                notifier->notifyListeners(&record);
            }
            delete notifier;
        });
        // Every other listener is destroyed, from the back; the others stay.
        std::thread listenerSide([&] {
            startTogether();
            for (int i = kListeners - 1; i >= 0; i -= 2) {
                listeners[static_cast<std::size_t>(i)]->~WatchedListener();
            }
        });
        notifierSide.join();
        listenerSide.join();

        for (int i = 0; i < kListeners; i += 2) {
            WatchedListener* kept = listeners[static_cast<std::size_t>(i)];
            EXPECT_EQ(kept->getNotifier(), nullptr) << "listener " << i;
            EXPECT_EQ(kept->calls.load(), kNotices / kChangeIds) << "listener " << i;
            kept->~WatchedListener();
        }
    }
    EXPECT_EQ(late.load(), 0);
    CUpdateNotifier::finalizeLockStripes();
}

// Runs the two bodies on two threads at once; fails (and ends the process, whose threads cannot be joined)
// when they have not both finished within a minute.
void runTwoThreadsOrReportAHang(const std::function<void()>& first, const std::function<void()>& second)
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    auto run = [&](const std::function<void()>& body) {
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        body();
        finished.fetch_add(1);
    };
    std::thread a(run, std::cref(first));
    std::thread b(run, std::cref(second));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (finished.load() < 2) {
        std::fprintf(stderr, "The two threads hang: a lock-order deadlock.\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    a.join();
    b.join();
}

// A listener that leaves its notifier from inside notify, while another thread listens to the
// same notifier and leaves it again: leaving needs the notifier's stripe, listening holds the
// stripe and needs the notifier.
TEST(UpdateNotifierConcurrency, LeavingInsideNotifyWhileAnotherThreadListens)
{
    constexpr int kRounds = 200000;

    class LeavingListener : public CUpdateListener {
    public:
        ~LeavingListener() override { listen(nullptr, nullptr); }
        void notify(const CUpdateRecord*) override
        {
            calls.fetch_add(1, std::memory_order_relaxed);
            listen(nullptr, nullptr);
        }
        std::atomic<int> calls{0};
    };

    CUpdateNotifier::initLockStripes();
    {
        CUpdateNotifier notifier;
        LeavingListener leaving;
        CountingListener other;
        runTwoThreadsOrReportAHang(
            [&] {
                const CUpdateRecord record{nullptr, 0};
                for (int round = 0; round < kRounds; ++round) {
                    leaving.listen(&notifier, key(0));
                    notifier.notifyListeners(&record);
                }
            },
            [&] {
                for (int round = 0; round < kRounds; ++round) {
                    other.listen(&notifier, key(round % 2));
                    other.listen(nullptr, nullptr);
                }
            });
        // Each round's notice reached the leaving listener exactly once: it had left by the next.
        EXPECT_EQ(leaving.calls.load(), kRounds);
        EXPECT_EQ(leaving.getNotifier(), nullptr);
    }
    CUpdateNotifier::finalizeLockStripes();
}

} // namespace
