/*
 * Opens the X11 back-end on a host run loop that the test turns by hand. The loop keeps the
 * registered callbacks in a map, and turn() polls their descriptors and calls those that are
 * ready. One test goes through the type table as far as a view's first paint; the other refuses
 * registrations or names a missing parent and expects null, a reason and an empty map.
 */
#include "Platform/X11/X11PlatformType.h"

#include "Platform/HostRunLoop.h"
#include "Platform/PlatformTypes.h"
#include "X11TestFixture.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <map>

namespace {

using glent::test::X11Recorder;
using glent::test::X11Test;
using kep::platform::EmbedRequest;
using kep::platform::HostRunLoop;
using kep::platform::PlatformTypes;
using kep::platform::X11PlatformType;

// A host run loop the test turns by hand; it refuses its n-th registration when asked to.
class ScriptedRunLoop : public HostRunLoop {
public:
    // fd is -1 for a timer and periodMs is 0 for a reader. turn() ignores the period and calls a
    // timer on every turn.
    struct Entry {
        bool timer;
        int fd;
        std::uint64_t periodMs;
        Callback callback;
    };

    Handle addTimer(std::uint64_t periodMs, Callback callback) override { return add({true, -1, periodMs, callback}); }
    Handle addReader(int fd, Callback callback) override { return add({false, fd, 0, callback}); }
    void remove(Handle handle) override { entries.erase(handle); }

    // Calls the readers whose descriptor is readable and every timer once.
    void turn()
    {
        // Iterates over a copy, because a callback may add or remove registrations, and erasing
        // the current entry would invalidate the iterator.
        auto copy = entries;
        for (auto& [handle, entry] : copy) {
            if (entry.timer) {
                entry.callback();
                continue;
            }
            pollfd descriptor{entry.fd, POLLIN, 0};
            if (poll(&descriptor, 1, 0) == 1) {
                entry.callback();
            }
        }
    }

    int refuseAt = 0; // 1-based registration to refuse; 0 for none
    int registrations = 0;
    std::map<Handle, Entry> entries;

private:
    Handle add(Entry entry)
    {
        // Refused calls count too: with refuseAt at 2, the first registration succeeds, the second
        // returns 0 and a third would succeed again.
        if (++registrations == refuseAt) {
            return 0;
        }
        entries.emplace(next, std::move(entry));
        return next++;
    }
    // Starts at 1 because 0 is the handle that reports a refusal.
    Handle next = 1;
};

class X11PlatformTypeTest : public X11Test {
protected:
    EmbedRequest request(ScriptedRunLoop& loop)
    {
        EmbedRequest r;
        r.type = X11PlatformType::kName;
        // The parent is a window id carried in a pointer, not an address to read from.
        r.parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow));
        r.runLoop = &loop;
        return r;
    }
};

TEST_F(X11PlatformTypeTest, AnnouncedTypeOpensOnTheHostLoopWhichThenDrivesPaints)
{
    X11PlatformType::announce();
    EXPECT_TRUE(PlatformTypes::isSupported("X11EmbedWindowID"));
    // Declared before opened and so destroyed after it, which keeps the loop alive for as long as
    // the back-end registered on it.
    ScriptedRunLoop hostLoop;
    std::string error;
    std::unique_ptr<kep::platform::WindowBackend> opened = PlatformTypes::open(request(hostLoop), error);
    // Withdrawn before the first ASSERT, so a failure there can't leave the type announced for
    // later tests. The back-end already opened works on without it.
    X11PlatformType::withdraw();
    EXPECT_FALSE(PlatformTypes::isSupported("X11EmbedWindowID"));
    ASSERT_NE(opened, nullptr) << error;

    // The connection, the wake-up and the clock: descriptors only, so the host's loop sleeps
    // whenever the editor has nothing to do.
    int readers = 0, timers = 0;
    for (const auto& [handle, entry] : hostLoop.entries) {
        readers += !entry.timer;
        timers += entry.timer;
    }
    EXPECT_EQ(readers, 3);
    EXPECT_EQ(timers, 0);

    // Nothing but the host loop's callbacks runs: the view's first paint still arrives.
    X11Recorder recorder;
    kep::platform::ViewOptions options;
    options.parent = hostWindow;
    options.frame = kep::platform::Rect{0, 0, 50, 40};
    ASSERT_NE(opened->createView(options, &recorder), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (recorder.ofKind(kep::platform::WindowEvent::Kind::Paint).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        hostLoop.turn();
        // With no descriptors this is just a 2 ms sleep between turns.
        poll(nullptr, 0, 2);
    }
    EXPECT_FALSE(recorder.ofKind(kep::platform::WindowEvent::Kind::Paint).empty());
}

TEST_F(X11PlatformTypeTest, RefusedRegistrationOrMissingParentRefusesTheOpenAndLeavesNothingRegistered)
{
    // An open makes three registrations, as the test above counts, so each is refused once. With
    // refuseAt at 3, the two already made must be removed again.
    for (int refuseAt = 1; refuseAt <= 3; ++refuseAt) {
        SCOPED_TRACE(refuseAt);
        ScriptedRunLoop hostLoop;
        hostLoop.refuseAt = refuseAt;
        std::string error;
        EXPECT_EQ(X11PlatformType::open(request(hostLoop), error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(hostLoop.entries.empty());
    }
    ScriptedRunLoop hostLoop;
    EmbedRequest gone = request(hostLoop);
    // refuseAt is 0 for this loop, so the missing window is the only cause of the refusal.
    gone.parent = reinterpret_cast<void*>(std::uintptr_t{0x7FFFFFF});
    std::string error;
    EXPECT_EQ(X11PlatformType::open(gone, error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_TRUE(hostLoop.entries.empty());
}

} // namespace
