// Which of the host's writes are echoes of what the plug-in sent: only the value sent last for a
// parameter, while the host may still be catching up on it (its gesture open, or briefly after);
// a write or a load of the host's forgets it.

#include "Audio/VST/CHostEditBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <thread>

namespace glent::test {
namespace {

using kep::CHostEditBook;

constexpr std::uint32_t kProgramId = 999;
constexpr std::int32_t kRoom = 1;

class HostEditBookEcho : public ::testing::Test {
protected:
    // Edits of kRoom told to the host, as a deliverer notes them: in one gesture, left open or ended.
    void send(std::initializer_list<double> values, bool endGesture = true)
    {
        book.noteBeginEdit(kRoom);
        for (double v : values)
            book.noteSent(kRoom, v);
        if (endGesture)
            book.noteEndEdit(kRoom);
    }

    CHostEditBook book{16, kProgramId};
};

TEST_F(HostEditBookEcho, OnlyTheValueSentLastIsAnEchoUntilTheHostWritesOrLoads)
{
    const std::int32_t program = book.slotOf(kProgramId);
    // The editor stepped programs 1 and 2 (each told in a gesture of its own): the host choosing 1
    // again is a choice of its own.
    for (double p : {1 / 19., 2 / 19.}) {
        book.noteSent(program, p);
    }
    EXPECT_FALSE(book.isEcho(program, 1 / 19.));
    EXPECT_TRUE(book.isEcho(program, 2 / 19.));
    // A program the host chose is a load: the value sent before it is forgotten.
    book.noteHostLoad();
    EXPECT_FALSE(book.isEcho(program, 2 / 19.));

    send({0.2, 0.3, 0.4});
    EXPECT_FALSE(book.isEcho(kRoom, 0.2));
    EXPECT_FALSE(book.isEcho(kRoom, 0.3));
    EXPECT_TRUE(book.isEcho(kRoom, 0.4));
    EXPECT_TRUE(book.isEcho(kRoom, 0.4 + CHostEditBook::kSameValue / 2)) << "a host keeps floats";
    // The host's own write of another value: from then on even the value sent last is its own.
    book.noteHostWrite(kRoom, 0.7);
    EXPECT_FALSE(book.isEcho(kRoom, 0.4));
    // Other parameters keep theirs.
    EXPECT_FALSE(book.isEcho(kRoom + 1, 0.4));
}

TEST_F(HostEditBookEcho, AnEchoComesWhileTheGestureIsOpenOrBrieflyAfter)
{
    constexpr auto kPastWindow = std::chrono::milliseconds(CHostEditBook::kEchoWindowMs + 100);
    // An open gesture (a knob held still): the host may answer any time until it ends.
    send({0.5}, false);
    std::this_thread::sleep_for(kPastWindow);
    EXPECT_TRUE(book.isEcho(kRoom, 0.5));
    // Ended: a little longer.
    book.noteEndEdit(kRoom);
    EXPECT_TRUE(book.isEcho(kRoom, 0.5));
    std::this_thread::sleep_for(kPastWindow);
    EXPECT_FALSE(book.isEcho(kRoom, 0.5)) << "long after, the same value is the host's own";
}

} // namespace
} // namespace glent::test
