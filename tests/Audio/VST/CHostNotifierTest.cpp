// Which of the host's writes are echoes of what the plug-in sent: only the value sent last for a
// parameter, while the host may still be catching up on it (its gesture open, or briefly after);
// a write or a load of the host's forgets it.

#include "Audio/VST/CHostNotifier.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace glent::test {
namespace {

using kep::CHostNotice;
using kep::CHostNotifier;
using Steinberg::IPtr;
using Steinberg::Vst::HostComponentHandler;

constexpr std::uint32_t kProgramId = 999;
constexpr std::int32_t kRoom = 1;

class HostNotifierEcho : public ::testing::Test {
protected:
    void SetUp() override
    {
        notifier->setNotificationsOn(true);
        notifier->setHandler(handler.get());
    }
    void TearDown() override { notifier->terminate(); }

    // Edits of kRoom delivered to the host: in one open gesture, or each in a gesture of its own.
    void send(std::initializer_list<double> values, bool endGesture = true)
    {
        notifier->push(CHostNotice::Kind::BeginEdit, kRoom, 0.);
        for (double v : values)
            notifier->push(CHostNotice::Kind::PerformEdit, kRoom, v);
        if (endGesture)
            notifier->push(CHostNotice::Kind::EndEdit, kRoom, 0.);
        notifier->deliver();
    }

    IPtr<HostComponentHandler> handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    std::shared_ptr<CHostNotifier> notifier = std::make_shared<CHostNotifier>(16, kProgramId, kProgramId);
};

TEST_F(HostNotifierEcho, OnlyTheValueSentLastIsAnEchoUntilTheHostWritesOrLoads)
{
    const std::int32_t program = notifier->slotOf(kProgramId);
    // The editor stepped programs 1 and 2: the host choosing 1 again is a choice of its own.
    for (double p : {1 / 19., 2 / 19.}) {
        notifier->push(CHostNotice::Kind::PerformEdit, kProgramId, p);
    }
    notifier->deliver();
    EXPECT_FALSE(notifier->isEcho(program, 1 / 19.));
    EXPECT_TRUE(notifier->isEcho(program, 2 / 19.));
    // A program the host chose is a load: the value sent before it is forgotten.
    notifier->noteHostLoad();
    EXPECT_FALSE(notifier->isEcho(program, 2 / 19.));

    send({0.2, 0.3, 0.4});
    EXPECT_FALSE(notifier->isEcho(kRoom, 0.2));
    EXPECT_FALSE(notifier->isEcho(kRoom, 0.3));
    EXPECT_TRUE(notifier->isEcho(kRoom, 0.4));
    EXPECT_TRUE(notifier->isEcho(kRoom, 0.4 + CHostNotifier::kSameValue / 2)) << "a host keeps floats";
    // The host's own write of another value: from then on even the value sent last is its own.
    notifier->noteHostWrite(kRoom, 0.7);
    EXPECT_FALSE(notifier->isEcho(kRoom, 0.4));
    // Other parameters keep theirs.
    EXPECT_FALSE(notifier->isEcho(kRoom + 1, 0.4));
}

TEST_F(HostNotifierEcho, AnEchoComesWhileTheGestureIsOpenOrBrieflyAfter)
{
    constexpr auto kPastWindow = std::chrono::milliseconds(CHostNotifier::kEchoWindowMs + 100);
    // An open gesture (a knob held still): the host may answer any time until it ends.
    send({0.5}, false);
    std::this_thread::sleep_for(kPastWindow);
    EXPECT_TRUE(notifier->isEcho(kRoom, 0.5));
    // Ended: a little longer.
    notifier->push(CHostNotice::Kind::EndEdit, kRoom, 0.);
    notifier->deliver();
    EXPECT_TRUE(notifier->isEcho(kRoom, 0.5));
    std::this_thread::sleep_for(kPastWindow);
    EXPECT_FALSE(notifier->isEcho(kRoom, 0.5)) << "long after, the same value is the host's own";
}

} // namespace
} // namespace glent::test
