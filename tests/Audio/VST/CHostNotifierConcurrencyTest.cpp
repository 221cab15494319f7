// A change a host call made is announced before the call returns though another delivery is at
// work as it ends, unless that one cannot end in time; nothing waits for itself.
//
// What a deliverer owes the host is never stranded: a deliverer that finds a host call running
// takes the work, sees the call, and puts the work back; when the host call ends in between (after
// the deliverer looked, before the work was back), that call's leaving found nothing owed and woke
// nobody. The put-back seam ends the host call exactly there, for each kind of work and for both
// ways of delivering (a host's loop watching the wake-up descriptor, the notifier's own thread).

#include "Audio/VST/CHostNotifier.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace glent::test {
namespace {

using kep::CHostNotice;
using kep::CHostNotifier;
using Steinberg::IPtr;
using Steinberg::Vst::HostComponentHandler;
using Kind = HostComponentHandler::Kind;

constexpr Steinberg::Vst::ParamID kProgramId = 999;

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

struct WorkCase {
    const char* name;
    // Makes the work owed (a host call runs meanwhile).
    void (*owe)(CHostNotifier&);
    // The call that tells it.
    Kind told;
};

const WorkCase kWork[] = {
    {"an owed restart", [](CHostNotifier& n) { n.oweRestart(false); }, Kind::Restart},
    {"a held edit", [](CHostNotifier& n) { n.push(CHostNotice::Kind::PerformEdit, 3, 0.25); }, Kind::PerformEdit},
};

class HostNotifierPutBack : public ::testing::TestWithParam<bool> {
protected:
    bool byThread() const { return GetParam(); }

    // The calls of kind so far.
    long count(Kind kind) const
    {
        long n = 0;
        for (const auto& call : handler->calls())
            n += call.kind == kind;
        return n;
    }

    IPtr<HostComponentHandler> handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
};

TEST_P(HostNotifierPutBack, WorkPutBackWhileTheHostCallEndsIsToldAfterwards)
{
    for (const WorkCase& work : kWork) {
        SCOPED_TRACE(work.name);
        auto notifier = std::make_shared<CHostNotifier>(16, kProgramId, kProgramId);
        notifier->setNotificationsOn(true);
        notifier->setHandler(handler.get());
        handler->clear();
        // The host call ends at the first put-back, on the deliverer's thread, after the deliverer
        // found it running.
        std::atomic<bool> ended{false};
        notifier->setPutBackHookForTests([&] {
            if (!ended.exchange(true)) {
                notifier->leaveHostCall();
            }
        });
        if (byThread()) {
            notifier->startThread();
        } else {
            notifier->watchedByLoop(true);
        }
        notifier->enterHostCall();
        work.owe(*notifier);
        // Woken while the call runs (a restart the call owes wakes nobody yet; another thread's
        // notice does).
        notifier->wake();
        if (!byThread()) {
            // A turn of the host's loop: it delivers with the host call still running.
            ASSERT_TRUE(readable(notifier->wakeDescriptor()));
            notifier->drainWake();
            notifier->deliver();
            ASSERT_TRUE(ended.load()) << "the deliverer never put anything back";
            // Told at once, or a wake-up is pending for the loop's next turn.
            if (count(work.told) == 0) {
                ASSERT_TRUE(readable(notifier->wakeDescriptor())) << "owed, and nothing will wake the loop";
                notifier->drainWake();
                notifier->deliver();
            }
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (count(work.told) == 0 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(ended.load()) << "the deliverer never put anything back";
        }
        EXPECT_EQ(count(work.told), 1);
        EXPECT_FALSE(notifier->hasWork());
        notifier->terminate();
    }
}

INSTANTIATE_TEST_SUITE_P(DeliveryModes, HostNotifierPutBack, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NoticeThread" : "HostLoop"; });

// A handler whose performEdit runs what the test gives it first.
class EditHoldingHandler : public HostComponentHandler {
public:
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        if (onEdit) {
            onEdit();
        }
        return HostComponentHandler::performEdit(id, value);
    }
    long restarts() const
    {
        long n = 0;
        for (const auto& call : calls())
            n += call.kind == Kind::Restart;
        return n;
    }
    std::function<void()> onEdit;
};

// The end of a host call that owes a restart while another delivery is inside the host's handler
// on another thread: the call waits for that delivery and tells the restart before it returns (1);
// a delivery that does not end within the bound (its handler waits for the host) is not waited for
// longer, and tells the restart itself once it ends (2). One on the call's own thread (the host
// made the call from inside the handler) is not waited for at all: it tells the restart once the
// call has returned (3).
TEST(HostNotifierAnnounce, AHostCallWaitsForAnotherDeliveryWithinABoundAndNeverForItsOwn)
{
    for (const bool endsInTime : {true, false}) {
        SCOPED_TRACE(endsInTime ? "(1)" : "(2)");
        auto handler = IPtr<EditHoldingHandler>::adopt(new EditHoldingHandler);
        std::atomic<bool> inside{false};
        std::atomic<bool> open{false};
        handler->onEdit = [&] {
            inside.store(true);
            while (!open.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        auto notifier = std::make_shared<CHostNotifier>(16, kProgramId, kProgramId);
        notifier->setNotificationsOn(true);
        notifier->setHandler(handler.get());
        bool waited = false;
        notifier->setAnnounceWaitHookForTests([&] {
            waited = true;
            open.store(endsInTime);
        });
        notifier->push(CHostNotice::Kind::PerformEdit, 3, 0.25);
        std::thread deliverer([&] { notifier->deliver(); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!inside.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(inside.load());

        notifier->enterHostCall();
        notifier->oweRestart(false);
        EXPECT_EQ(notifier->announceInHostCall(), endsInTime);
        EXPECT_EQ(handler->restarts(), endsInTime ? 1 : 0) << "told before the call returned";
        notifier->leaveHostCall();
        EXPECT_TRUE(waited);
        open.store(true);
        deliverer.join();
        EXPECT_EQ(handler->restarts(), 1);
        EXPECT_FALSE(notifier->hasWork());
        notifier->terminate();
    }

    SCOPED_TRACE("(3)");
    auto handler = IPtr<EditHoldingHandler>::adopt(new EditHoldingHandler);
    auto notifier = std::make_shared<CHostNotifier>(16, kProgramId, kProgramId);
    notifier->setNotificationsOn(true);
    notifier->setHandler(handler.get());
    bool waited = false;
    notifier->setAnnounceWaitHookForTests([&] { waited = true; });
    bool announced = true;
    handler->onEdit = [&] {
        notifier->enterHostCall();
        notifier->oweRestart(false);
        announced = notifier->announceInHostCall();
        notifier->leaveHostCall();
    };
    notifier->push(CHostNotice::Kind::PerformEdit, 3, 0.25);
    notifier->deliver();
    EXPECT_FALSE(announced);
    EXPECT_FALSE(waited);
    EXPECT_EQ(handler->restarts(), 1) << "told when the delivery went round";
    notifier->terminate();
}

} // namespace
} // namespace glent::test
