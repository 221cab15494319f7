// Messages of the parameter interface: their exact bytes, ids and their limits, dispatch to a
// receiver's event, and messages whose building failed, which are dropped and logged.

#include "Other/CParamInterfaceMessage.h"

#include "Audio/CAudioLogQueue.h"
#include "Core/CMemoryReader.h"
#include "Core/LogCapture.h"
#include "Other/ParamInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

using glent::test::LogCapture;
using glent::test::str;
using kep::CParamInterfaceBlock;
using kep::CParamInterfaceMessage;

// Builds messages with the chained writers, moves the finished bytes into a block with moveTo, and
// then either compares the block with a byte literal or hands it to dispatch. Dispatched messages
// reach the fixture's base, whose log.notes show which events ran and with what arguments.
// Failures travel another way: an error given to addResult spoils the message, and moveTo then
// refuses it and reports to the log. That log and the audio log queue are shared state, so the
// tests drain the queue or take a baseline before they compare.
std::string messageBytesOf(const CParamInterfaceBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size()));
}

TEST(ParamInterfaceMessage, IsTheNameAndTheArgumentsWithNothingAround)
{
    CParamInterfaceBlock block;
    CParamInterfaceMessage unlisten("unlisten-param");
    unlisten.writeInt32(1);
    ASSERT_TRUE(unlisten.moveTo(block));
    // The name is a string like the others: its length 14 (0x0E) as a little-endian int32, then
    // its 14 bytes, then the int32 argument, so 4 + 14 + 4 = 22. The explicit 22 is needed because
    // the literal contains zero bytes, at which a plain conversion would stop.
    EXPECT_EQ(messageBytesOf(block), std::string("\x0E\0\0\0unlisten-param\x01\0\0\0", 22));
    EXPECT_TRUE(block.isInline()) << "a message of up to 64 bytes needs no block of its own";
    EXPECT_EQ(unlisten.getSize(), 0) << "the message starts empty again";

    // Every kind: flag as 4 bytes, double, a string past U+00FF as UTF-8, negative int32.
    CParamInterfaceMessage all("x");
    all.writeFlag(true).writeDouble(0.5).writeString(kep::CString::initWideText(U"\u00e9\u4e2d")).writeInt32(-1);
    ASSERT_TRUE(all.moveTo(block));
    // The string's length counts UTF-8 bytes, not characters: two bytes and three bytes make 5. In
    // total 5 + 4 + 8 + 9 + 4 = 30.
    EXPECT_EQ(messageBytesOf(block), std::string("\x01\0\0\0x"
                                          "\x01\0\0\0"
                                          "\0\0\0\0\0\0\xE0\x3F"
                                          "\x05\0\0\0\xC3\xA9\xE4\xB8\xAD"
                                          "\xFF\xFF\xFF\xFF",
                                          30));
}

TEST(ParamInterfaceMessage, IdsCarryTheClientInTheUpperHalfAndStopAtTheirRange)
{
    LogCapture log;
    struct Case {
        // Number of ids already given out; the new id takes the next one in its lower 16 bits.
        std::int32_t counter;
        std::int32_t clientId;
        std::int32_t id; // 0: refused, counter unchanged
    };
    // An id is clientId x 65536 + counter + 1, so client 1's first is 65537 and client 32767's
    // last is 2147483647, the largest int32. A lower half of 65536 would carry into the client's
    // half, and client 32768 would overflow the sign, so both are refused.
    const Case cases[] = {
        {0, 0, 1},          {1, 0, 2},        {0, 1, 65537},      {65534, 0, 65535}, {65534, 32767, 2147483647},
        {65535, 0, 0},      {65535, 1, 0},    {0, 32768, 0},      {0, -1, 0},        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        // makeId advances the counter it is given, so each case works on a copy.
        std::int32_t counter = c.counter;
        EXPECT_EQ(CParamInterfaceMessage::makeId(counter, c.clientId), c.id) << c.counter << " " << c.clientId;
        EXPECT_EQ(counter, c.id != 0 ? c.counter + 1 : c.counter);
        if (c.id != 0) {
            EXPECT_EQ(CParamInterfaceMessage::clientIdOf(c.id), c.clientId);
        }
    }
    EXPECT_EQ(CParamInterfaceMessage::clientIdOf(-1), -1);
    EXPECT_NE(log.text().find("No id for client 0 after 65535 ids of this kind"), std::string::npos) << log.text();
}

// A data set whose writer fails halfway: the message is never sent short.
TEST(ParamInterfaceMessage, AFailedWriteDropsTheMessageAndLogsIt)
{
    LogCapture log;
    CParamInterfaceMessage message("update-param");
    message.writeInt32(7);
    // By the time the first error arrives the message already holds an int32 and two raw bytes,
    // which must be discarded with the rest.
    message.addResult(message.stream().write("ab", 2));
    message.addResult(kep::makeError(nullptr, "test/Writer", 3, kep::emptyString, "@kepstr_test Writer broke."));
    message.addResult(kep::makeError(nullptr, "test/Writer", 4, kep::emptyString, "@kepstr_test Second failure."));
    EXPECT_TRUE(message.isSpoiled());

    // The target starts with a valid message, so an empty block afterwards proves that a failed
    // moveTo clears it.
    CParamInterfaceBlock block = glent::test::noteBlock(1, "old");
    EXPECT_FALSE(message.moveTo(block));
    EXPECT_EQ(block.size(), 0) << "nothing of the message, nor of the block's old content, is left to send";
    const std::string text = log.text();
    EXPECT_NE(text.find("Writer broke."), std::string::npos) << text;
    EXPECT_NE(text.find("Message 'update-param' dropped: an argument could not be written."), std::string::npos);
    EXPECT_EQ(text.find("Second failure."), std::string::npos) << "the first failure is the one reported";

    // Off the main loop's thread (the audio thread) the report goes through the log queue.
    kep::CAudioLogQueue::process().drain();
    // With the queue just drained, whatever is counted after the join comes from the thread below.
    const std::size_t before = log.text().size();
    std::thread audio([] {
        CParamInterfaceMessage spoiled("update-param");
        spoiled.addResult(kep::makeError(nullptr, "test/Writer", 5, kep::emptyString, "@kepstr_test Broke late."));
        CParamInterfaceBlock out;
        EXPECT_FALSE(spoiled.moveTo(out));
    });
    audio.join();
    EXPECT_EQ(log.text().size(), before) << "nothing written to the log on the audio thread";
    // Draining on this thread is what moves the queued lines into the log, where the next check
    // finds them.
    EXPECT_GE(kep::CAudioLogQueue::process().drain(), 3);
    EXPECT_NE(log.text().find("Broke late."), std::string::npos);
}

class ParamInterfaceDispatchTest : public glent::test::ParamInterfaceFixture {};

TEST_F(ParamInterfaceDispatchTest, RunsTheNamedEventWhichReadsItsArguments)
{
    // A text past U+00FF arrives as the same text.
    CParamInterfaceBlock block = glent::test::noteBlock(5, "\u00e9t\u4e2d");
    // Bytes after the last argument are ignored.
    CParamInterfaceBlock longer;
    longer.alloc(block.size() + 3);
    std::memcpy(longer.data(), block.data(), static_cast<std::size_t>(block.size()));
    longer[block.size()] = longer[block.size() + 1] = longer[block.size() + 2] = 0xAB;

    // Events read their arguments through the base's own reader, so dispatch must be given that
    // one and not a separate reader.
    kep::CMemoryReader& reader = base->getMessageReader();
    EXPECT_EQ(CParamInterfaceMessage::dispatch(*base, reader, block.data(), block.size()), nullptr);
    EXPECT_EQ(CParamInterfaceMessage::dispatch(*base, reader, longer.data(), longer.size()), nullptr);
    EXPECT_EQ(base->log.notes, (std::vector<std::string>{"5:\u00e9t\u4e2d", "5:\u00e9t\u4e2d"}));

    struct Case {
        CParamInterfaceBlock block;
        const char* firstLine;
    };
    CParamInterfaceBlock truncated = glent::test::noteBlock(5, "text");
    // The event's name takes 4 + 4 bytes, so the int32 starts at 8 and only two of its four bytes
    // remain.
    truncated.resize(10); // ends inside the int32
    CParamInterfaceBlock hugeName;
    hugeName.alloc(4);
    // The block holds nothing but this length. Getting the length error instead of a premature end
    // shows that the limit is checked before any characters are read.
    const std::int32_t tooLong = 61441;
    std::memcpy(hugeName.data(), &tooLong, 4);
    Case cases[] = {
        {glent::test::noteBlock(1, "x", "update-param"), "Unknown event 'update-param'."},
        {std::move(truncated), "Premature end of memory resource while reading (pos 8, count 4, size 10)."},
        {std::move(hugeName), "String length 61441 too long in readString()."},
        {CParamInterfaceBlock(), "Premature end of memory resource while reading (pos 0, count 4, size 0)."},
    };
    for (Case& c : cases) {
        // The caller receives the error list and has to free it.
        kep::CError* err = CParamInterfaceMessage::dispatch(*base, reader, c.block.data(), c.block.size());
        ASSERT_NE(err, nullptr) << c.firstLine;
        EXPECT_EQ(str(*err->lines[0]), c.firstLine);
        kep::freeError(err);
    }
    EXPECT_EQ(base->log.notes.size(), 2u) << "a short message changes nothing";
}

} // namespace
