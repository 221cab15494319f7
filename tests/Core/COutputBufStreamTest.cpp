/*
 * Checks when buffered output moves on to its target and that no byte is lost or reordered on the
 * way. The tests put a RecordingOutput behind a COutputBufStream and compare the sizes of the
 * calls it receives as well as the joined bytes, so a shifted flush point shows up even when the
 * content is still right. A target must be opened before anything is written, and it must outlive
 * the stream, because the destructor still flushes waiting bytes into it. Failures come back as
 * CError pointers, with null meaning success.
 */
#include "Core/COutputBufStream.h"

#include "Core/LogCapture.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::pattern;
using glent::test::RecordingOutput;
using glent::test::takeMessage;

TEST(COutputBufStream, SmallWritesReachTheTargetIn32KBlocks)
{
    RecordingOutput target;
    COutputBufStream buffered;
    ASSERT_EQ(buffered.open(&target), nullptr);
    std::string written;
    for (int i = 0; i < 10; ++i) {
        const std::string piece = pattern(4000, i);
        ASSERT_EQ(buffered.write(piece.data(), 4000), nullptr);
        written += piece;
    }
    // Eight pieces make 32000 bytes, so the ninth fills the last 768 and sends the block. Its
    // other 3232 bytes and the tenth piece's 4000 stay behind, which gives the 7232 waiting bytes.
    EXPECT_EQ(target.sizes(), (std::vector<std::size_t>{32768}));
    EXPECT_EQ(buffered.waitingBytes(), 7232);
    ASSERT_EQ(buffered.flush(), nullptr);
    EXPECT_EQ(target.sizes(), (std::vector<std::size_t>{32768, 7232}));
    EXPECT_EQ(target.all(), written);
    ASSERT_EQ(buffered.flush(), nullptr);
    // A flush with nothing waiting must not reach the target as an empty call.
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(COutputBufStream, LargeWritesFillTheBufferThenGoStraightOn)
{
    // A write first tops up the buffer, and only the rest is judged by size. After 100 bytes, a
    // write of 70000 gives 32668 to the buffer and sends the remaining 37332 in one call. After
    // 100 bytes, a write of 32768 leaves a rest of only 100, which waits for the final flush.
    struct Case {
        std::vector<std::size_t> writes;
        std::vector<std::size_t> calls; // at the target, after the final flush
    } cases[] = {
        {{70000}, {32768, 37232}},
        {{100, 70000}, {32768, 37332}},
        {{32768}, {32768}},
        {{32767, 1}, {32768}},
        {{100, 32768}, {32768, 100}},
    };
    for (const Case& c : cases) {
        RecordingOutput target;
        std::string written;
        {
            COutputBufStream buffered;
            ASSERT_EQ(buffered.open(&target), nullptr);
            for (std::size_t n : c.writes) {
                const std::string piece = pattern(n, static_cast<int>(n));
                ASSERT_EQ(buffered.write(piece.data(), static_cast<std::int32_t>(n)), nullptr);
                written += piece;
            }
        } // the destructor flushes
        EXPECT_EQ(target.sizes(), c.calls) << c.writes.size() << " writes, first " << c.writes[0];
        EXPECT_EQ(target.all(), written);
    }
}

TEST(COutputBufStream, ReopeningNeedsAFlushFirst)
{
    RecordingOutput first;
    RecordingOutput second;
    COutputBufStream buffered;
    ASSERT_EQ(buffered.open(&first), nullptr);
    ASSERT_EQ(buffered.write("abc", 3), nullptr);
    // The refused open keeps the first target attached, so the flush below still delivers "abc"
    // there and not to the second one.
    EXPECT_EQ(takeMessage(buffered.open(&second)), "A previously opened stream was not flushed.");
    ASSERT_EQ(buffered.flush(), nullptr);
    ASSERT_EQ(buffered.open(&second), nullptr);
    ASSERT_EQ(buffered.write("de", 2), nullptr);
    ASSERT_EQ(buffered.flush(), nullptr);
    EXPECT_EQ(first.all(), "abc");
    EXPECT_EQ(second.all(), "de");
}

TEST(COutputBufStream, WritingWithoutATargetFails)
{
    COutputBufStream buffered;
    EXPECT_EQ(takeMessage(buffered.write("abc", 3)), "Output stream not specified.");
    EXPECT_EQ(takeMessage(buffered.writeText("abc", false)), "Output stream not specified.");
    // A refused write must leave nothing in the buffer, or its bytes would turn up at a target
    // opened later.
    EXPECT_EQ(buffered.waitingBytes(), 0);
}

TEST(COutputBufStream, TextGoesOnWhenTheBufferIsNearlyFull)
{
    struct Case {
        const char* what;
        std::size_t before; // bytes written first
        bool wide;
        std::vector<std::size_t> calls;
    } cases[] = {
        // 8-bit text: with at most 1 byte free the buffer goes on before the next character.
        {"8-bit, two free", 32766, false, {32767, 2}},
        {"8-bit, one free", 32767, false, {32767, 3}},
        // 32-bit text: with at most 3 bytes free.
        {"32-bit, four free", 32764, true, {32765, 2}},
        {"32-bit, three free", 32765, true, {32765, 3}},
    };
    // With 32766 bytes waiting, "a" still goes in; then one byte is free, so 32767 bytes leave and
    // "bc" follows as 2. With 32767 waiting, the block leaves before "a", and all three characters
    // follow.
    for (const Case& c : cases) {
        RecordingOutput target;
        COutputBufStream buffered;
        ASSERT_EQ(buffered.open(&target), nullptr);
        const std::string head(c.before, 'h');
        ASSERT_EQ(buffered.write(head.data(), static_cast<std::int32_t>(c.before)), nullptr);
        CError* err = c.wide ? buffered.writeTextWide(U"abc", false) : buffered.writeText("abc", false);
        ASSERT_EQ(err, nullptr) << c.what;
        ASSERT_EQ(buffered.flush(), nullptr);
        EXPECT_EQ(target.sizes(), c.calls) << c.what;
        EXPECT_EQ(target.all(), head + "abc") << c.what;
    }
}

TEST(COutputBufStream, TextMatchesTheDefaultEncoding)
{
    const std::u32string text = U"Gr\u00FC\u00DFe \u20AC \U0001F600 \xD800 end";
    RecordingOutput direct;
    ASSERT_EQ(direct.writeTextWide(text.c_str(), true), nullptr);
    RecordingOutput target;
    {
        COutputBufStream buffered;
        ASSERT_EQ(buffered.open(&target), nullptr);
        const std::string head(32760, 'h'); // the text crosses a flush
        ASSERT_EQ(buffered.write(head.data(), 32760), nullptr);
        // Eight bytes are free here. The first four characters take six of them, and with two left
        // the block goes on before the "e".
        ASSERT_EQ(buffered.writeTextWide(text.c_str(), true), nullptr);
        ASSERT_EQ(buffered.writeText("\xE9\xFF", true), nullptr);
    }
    // The text in direct already ends with its own terminator. The zero of the second text is
    // added as a counted string, since a zero inside a literal would end it early.
    EXPECT_EQ(target.all(), std::string(32760, 'h') + direct.all() + "\xC3\xA9\xC3\xBF" + std::string(1, '\0'));
}

TEST(COutputBufStream, TargetErrorsComeBackAndTheDestructorLogsItsOwn)
{
    glent::test::LogCapture log;
    RecordingOutput target;
    {
        COutputBufStream buffered;
        ASSERT_EQ(buffered.open(&target), nullptr);
        // The 40000 bytes exceed the buffer, so this write has to call the target and meets the
        // refusal at once.
        target.failAtCall = 0;
        const std::string big(40000, 'b');
        CErrorPtr err(buffered.write(big.data(), 40000));
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(glent::test::errorLines(err.get()).back().rfind("Core/COutputBufStream( ", 0), 0u);
        // After the failed write the stream still accepts data. This byte only waits in the
        // buffer, which gives the destructor something to flush into the second refusal.
        ASSERT_EQ(buffered.write("x", 1), nullptr);
        target.failAtCall = 0;
    }
    // A destructor cannot return an error, so the log is the one place where this refusal can be
    // seen.
    EXPECT_NE(log.text().find("write refused"), std::string::npos);
    EXPECT_TRUE(target.calls.empty());
}

} // namespace
