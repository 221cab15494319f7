/*
 * Puts the event registry under load from four threads. The first test has them draw object ids
 * from one registry and checks that the ids together form an unbroken range. The second gives each
 * thread a context with its own recorders and lets it listen, unlisten, send and drain in a
 * pseudo-random mix. Results are gathered per thread and examined after the joins, so the test's
 * own bookkeeping needs no locks.
 */
#include "Core/CObjectEventRegistry.h"

#include "EventTestSupport.h"
#include "ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::Recorder;
using glent::test::TestContext;
using kep::CAttrMap;
using kep::CObject;
using kep::CObjectEventRegistry;

// Objects may be attached from several threads at once: every id is handed out exactly once.
TEST(CObjectEventRegistryConcurrency, ObjectIdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    auto* registry = new CObjectEventRegistry();
    // Sized before the threads start, so each thread fills its own element and the outer vector
    // never reallocates under them.
    std::vector<std::vector<std::int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            taken[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                taken[t].push_back(registry->takeObjectId());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::int32_t> all;
    for (const auto& ids : taken) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())); // each thread sees increasing ids
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // After sorting, element i must equal i. A duplicate or a gap among the 20000 ids would
        // shift a value and fail at that position.
        ASSERT_EQ(all[i], static_cast<std::int32_t>(i));
    }
    // The next id is 20000, so the threads used up exactly 0 to 19999.
    EXPECT_EQ(registry->takeObjectId(), kThreads * kPerThread);
    delete registry;
}

class EventConcurrencyTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The tags "test:context" and "test:recorder" must be registered before the test adds
        // objects with them.
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
    }
};

// Four threads, each the context thread of its own listeners, listen, unlisten, send from two
// shared senders (with a nested send from each handler) and run the calls posted to them. Every
// handler runs on its listener's own thread, each sender's queue mixing records of all threads.
TEST_F(EventConcurrencyTest, ListenUnlistenSendAndPostAcrossFourThreads)
{
    constexpr int kThreads = 4;
    constexpr int kListeners = 4;
    constexpr int kSteps = 1500;
    std::vector<CObject*> senders{add(root, "s0"), add(root, "s1")};
    std::vector<TestContext*> contexts;
    std::vector<std::vector<Recorder*>> listeners(kThreads);
    // Created at full size because recorders keep the address of their element. Each log is
    // written by the handlers of one context, which run on one thread.
    std::vector<std::vector<std::string>> logs(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        contexts.push_back(static_cast<TestContext*>(add(root, "ctx", "test:context")));
        for (int k = 0; k < kListeners; ++k) {
            auto* r = static_cast<Recorder*>(add(contexts[t], "l", "test:recorder"));
            r->log = &logs[t];
            // A "ping" handler sends "pong" from the same sender, nested in the running send.
            r->hook = [](Recorder& self, CAttrMap* args) -> kep::CError* {
                // args is null for a handler without arguments. Returning for anything but "ping"
                // also ends the chain: the nested "pong" sends nothing further.
                if (args == nullptr || glent::test::str(args->getString("event-name")) != "ping") {
                    return nullptr;
                }
                CObject* from = self.findObject(args->getString("sender"));
                return from != nullptr ? from->sendEvent("pong", false) : nullptr;
            };
            listeners[t].push_back(r);
        }
    }

    std::barrier sync(kThreads);
    std::vector<std::thread::id> threadIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            threadIds[t] = std::this_thread::get_id();
            // Each context is bound before the barrier, so no thread starts sending while another
            // context still lacks its thread.
            contexts[t]->bindToCurrentThread();
            sync.arrive_and_wait();
            // A fixed seed per thread makes each thread's list of steps repeatable; how the
            // threads interleave still differs from run to run.
            std::mt19937 random(static_cast<unsigned>(1234 + t));
            for (int step = 0; step < kSteps; ++step) {
                const unsigned r = random();
                // Different bits of one random number make the choices. For r = 0x1012, r % 4
                // gives listener 2, (r >> 4) % 2 gives sender s1, (r >> 8) % 6 gives 4, a send,
                // and (r >> 12) % 4 gives 1, so posting is not forced.
                Recorder* listener = listeners[t][r % kListeners];
                const kep::CString source = senders[(r >> 4) % 2]->getFullName();
                switch ((r >> 8) % 6) {
                case 0:
                    listener->listenObject(source, "ping", "on-ping");
                    break;
                case 1:
                    listener->listenObject(source, "pong", "on-plain");
                    break;
                case 2:
                    listener->unlistenObject(source, "ping");
                    break;
                case 3:
                    listener->unlistenAll();
                    break;
                case 4: {
                    CAttrMap args;
                    // The value is the thread's index, a single digit, which lets the check below
                    // read it from the last character of a log line.
                    args.setFromString("value", kep::CString(std::to_string(t).c_str()));
                    EXPECT_EQ(senders[(r >> 4) % 2]->sendEvent("ping", args, (r >> 12) % 4 == 0), nullptr);
                    break;
                }
                default:
                    contexts[t]->drain();
                    break;
                }
            }
            sync.arrive_and_wait(); // nobody sends any more
            contexts[t]->drain();
            for (Recorder* listener : listeners[t]) {
                listener->unlistenAll();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // The threads have been joined, so their logs and thread ids can be read without locking.
    std::size_t runs = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(contexts[t]->errors.empty());
        for (Recorder* listener : listeners[t]) {
            for (const std::thread::id& id : listener->threads) {
                ASSERT_EQ(id, threadIds[t]) << "a handler ran outside its context's thread";
            }
        }
        for (const std::string& line : logs[t]) {
            const bool ping = line.find(":on-ping:ping:") != std::string::npos;
            const bool pong = line.find(":on-plain:") != std::string::npos;
            // on-ping is registered for "ping" alone, so a line holding on-ping with another event
            // name would mean that records had been mixed up.
            ASSERT_TRUE(ping || pong) << line;
            if (ping) {
                const char value = line.back();
                ASSERT_TRUE(value >= '0' && value < '0' + kThreads) << line;
            }
        }
        runs += logs[t].size();
    }
    // The exact number depends on the interleaving, so the test asks only that some handler ran.
    EXPECT_GT(runs, 0u);
    // Every listener called unlistenAll at the end of its thread, and an entry goes with its last
    // listener, so none may be left.
    EXPECT_EQ(root->getEventRegistry()->getSenderCount(), 0);
}

} // namespace
