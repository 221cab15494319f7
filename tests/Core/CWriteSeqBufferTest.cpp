/*
 * Checks a byte buffer that grows by a list of chunks: how large each new chunk is, and that the
 * content comes out unbroken whether it is copied, written to a stream or handed over. The figures
 * start from an empty buffer, which already holds one chunk of 1024 bytes. Text follows a rule of
 * its own, since a chunk can be closed before it is full, and clearing or handing over brings the
 * buffer back to its first chunk.
 */
#include "Core/CWriteSeqBuffer.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::pattern;
using glent::test::RecordingOutput;

std::string contentOf(const CWriteSeqBuffer& buffer)
{
    std::string out(static_cast<std::size_t>(buffer.getSize()), '\0');
    buffer.copyTo(out.data());
    return out;
}

TEST(CWriteSeqBuffer, ChunksGrowFrom1KThroughFive2KChunksTo32K)
{
    CWriteSeqBuffer buffer;
    std::vector<std::int32_t> chunkSizes{buffer.currentChunkSize()};
    // One byte more than 1024 + 10240 + 32768 = 44032, so the last byte alone opens an eighth
    // chunk, which shows that the size stays at 32768.
    const std::int32_t total = 1024 + 5 * 2048 + 32768 + 1;
    for (std::int32_t i = 0; i < total; ++i) {
        const char c = static_cast<char>(i);
        ASSERT_EQ(buffer.write(&c, 1), nullptr);
        if (buffer.chunkCount() > static_cast<std::int32_t>(chunkSizes.size())) {
            chunkSizes.push_back(buffer.currentChunkSize());
        }
        if (i == 1023) {
            EXPECT_EQ(buffer.chunkCount(), 1); // 1024 bytes fit the first chunk
        }
    }
    EXPECT_EQ(chunkSizes, (std::vector<std::int32_t>{1024, 2048, 2048, 2048, 2048, 2048, 32768, 32768}));
    EXPECT_EQ(buffer.getSize(), total);
    std::string expected(static_cast<std::size_t>(total), '\0');
    for (std::int32_t i = 0; i < total; ++i) {
        expected[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    EXPECT_EQ(contentOf(buffer), expected);
}

TEST(CWriteSeqBuffer, ALargeWriteLandsInOneChunkOfItsOwnSize)
{
    CWriteSeqBuffer buffer;
    const std::string big = pattern(100000, 1);
    // The first chunk is filled with 1024 bytes, and the remaining 98976 go into one chunk made
    // for them, not into many of 2048.
    ASSERT_EQ(buffer.write(big.data(), 100000), nullptr);
    EXPECT_EQ(buffer.chunkCount(), 2);
    EXPECT_EQ(buffer.chunkBytes(0), 1024);
    EXPECT_EQ(buffer.chunkBytes(1), 98976);
    EXPECT_EQ(buffer.currentChunkSize(), 98976);
    EXPECT_EQ(buffer.getSize(), 100000);

    // The next write opens a 2048-byte chunk: the list holds fewer than 6.
    ASSERT_EQ(buffer.write("x", 1), nullptr);
    EXPECT_EQ(buffer.currentChunkSize(), 2048);
    EXPECT_EQ(contentOf(buffer), big + "x");
}

TEST(CWriteSeqBuffer, WriteToSendsEachChunkAndKeepsTheContent)
{
    CWriteSeqBuffer buffer;
    const std::string a = pattern(1024, 2);
    ASSERT_EQ(buffer.write(a.data(), 1024), nullptr);
    RecordingOutput out;
    ASSERT_EQ(buffer.writeTo(out), nullptr);
    // A chunk that is exactly full does not yet bring a second, empty one, so there is a single
    // write.
    EXPECT_EQ(out.sizes(), (std::vector<std::size_t>{1024}));
    ASSERT_EQ(buffer.write("yz", 2), nullptr);
    RecordingOutput again;
    ASSERT_EQ(buffer.writeTo(again), nullptr);
    EXPECT_EQ(again.sizes(), (std::vector<std::size_t>{1024, 2}));
    EXPECT_EQ(again.all(), a + "yz");

    RecordingOutput failing;
    // Calls count from 0, so the first chunk goes out and the second is refused. The size stays at
    // 1024 + 2 = 1026 because sending, even when it fails, takes nothing out of the buffer.
    failing.failAtCall = 1;
    CErrorPtr err(buffer.writeTo(failing));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(glent::test::errorLines(err.get()).back().rfind("Core/CWriteSeqBuffer( ", 0), 0u);
    EXPECT_EQ(buffer.getSize(), 1026);
}

TEST(CWriteSeqBuffer, MoveToHandsOverEverythingAndStartsAgain)
{
    // 64 bytes are the most the target keeps inline; 65 need memory of their own. 5000 bytes lie
    // in more than one chunk and must be joined.
    struct Case {
        std::size_t bytes;
        bool inlineRoom;
    } cases[] = {{0, true}, {50, true}, {64, true}, {65, false}, {5000, false}};
    for (const Case& c : cases) {
        CWriteSeqBuffer buffer;
        const std::string data = pattern(c.bytes, 3);
        ASSERT_EQ(buffer.write(data.data(), static_cast<std::int32_t>(c.bytes)), nullptr);
        CBuffer<std::uint8_t> target;
        target.alloc(300); // replaced
        buffer.moveTo(target);
        EXPECT_EQ(target.size(), static_cast<std::int32_t>(c.bytes));
        EXPECT_EQ(target.isInline(), c.inlineRoom) << c.bytes;
        EXPECT_EQ(glent::test::bytesOf(target.data(), c.bytes), data);
        EXPECT_EQ(buffer.getSize(), 0);
        EXPECT_EQ(buffer.chunkCount(), 1);
        EXPECT_EQ(buffer.currentChunkSize(), 1024);
    }
}

TEST(CWriteSeqBuffer, TextClosesANearlyFullChunk)
{
    // 8-bit text goes on in a chunk while at least two bytes are free, 32-bit text while at least
    // four are. From 1022 one letter fits and the chunk closes at 1023; from 1020 it closes at
    // 1021; from 1023 and 1021 nothing more is added.
    struct Case {
        const char* what;
        std::int32_t before;
        bool wide;
        std::int32_t firstChunk; // bytes used in the first chunk afterwards
    } cases[] = {
        {"8-bit, two free", 1022, false, 1023},
        {"8-bit, one free", 1023, false, 1023},
        {"32-bit, four free", 1020, true, 1021},
        {"32-bit, three free", 1021, true, 1021},
    };
    for (const Case& c : cases) {
        CWriteSeqBuffer buffer;
        const std::string head = pattern(static_cast<std::size_t>(c.before), 4);
        ASSERT_EQ(buffer.write(head.data(), c.before), nullptr);
        ASSERT_EQ(c.wide ? buffer.writeTextWide(U"abc", false) : buffer.writeText("abc", false), nullptr);
        EXPECT_EQ(buffer.chunkCount(), 2) << c.what;
        EXPECT_EQ(buffer.chunkBytes(0), c.firstChunk) << c.what;
        EXPECT_EQ(buffer.currentChunkSize(), 2048) << c.what;
        // Bytes left unused at the end of a closed chunk count neither in the size nor in the
        // content.
        EXPECT_EQ(buffer.getSize(), c.before + 3) << c.what;
        EXPECT_EQ(contentOf(buffer), head + "abc") << c.what;
    }
}

TEST(CWriteSeqBuffer, TextMatchesTheDefaultEncoding)
{
    const std::u32string wide = U"\u00E9\u20AC\U0001F600\xDFFF!";
    std::string narrow;
    for (int i = 0; i < 700; ++i) {
        narrow.push_back(static_cast<char>(0x80 + i % 128));
    }
    RecordingOutput direct;
    CWriteSeqBuffer buffer;
    for (int round = 0; round < 300; ++round) {
        const bool terminator = round % 3 == 0;
        ASSERT_EQ(direct.writeTextWide(wide.c_str(), terminator), nullptr);
        ASSERT_EQ(direct.writeText(narrow.c_str(), terminator), nullptr);
        ASSERT_EQ(buffer.writeTextWide(wide.c_str(), terminator), nullptr);
        ASSERT_EQ(buffer.writeText(narrow.c_str(), terminator), nullptr);
    }
    EXPECT_EQ(buffer.getSize(), static_cast<std::int32_t>(direct.all().size()));
    EXPECT_EQ(contentOf(buffer), direct.all());
}

TEST(CWriteSeqBuffer, ClearKeepsOnlyTheFirstChunk)
{
    CWriteSeqBuffer buffer;
    const std::string data = pattern(40000, 5);
    // 1024 + 38976 bytes in two chunks, so there is a second one to drop.
    ASSERT_EQ(buffer.write(data.data(), 40000), nullptr);
    buffer.clear();
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.chunkCount(), 1);
    ASSERT_EQ(buffer.write("again", 5), nullptr);
    EXPECT_EQ(contentOf(buffer), "again");
}

} // namespace
