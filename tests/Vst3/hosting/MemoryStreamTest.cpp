/*
 * Checks the stream's single position, which reading, writing and seeking share. After six bytes
 * are written the test seeks back to 2, so that a read has four bytes left to return.
 */
#include "Vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;

TEST(MemoryStream, ReadsWritesAndSeeksWithinBounds)
{
    auto stream = IPtr<MemoryStream>::adopt(new MemoryStream);
    char text[] = "abcdef";
    int32 n = 0;
    ASSERT_EQ(stream->write(text, 6, &n), kResultOk);
    EXPECT_EQ(n, 6);
    int64 pos = -1;
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(pos, 2);
    char buffer[8] = {};
    ASSERT_EQ(stream->read(buffer, 8, &n), kResultOk);
    EXPECT_EQ(n, 4) << "a read past the end delivers what is there";
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    ASSERT_EQ(stream->read(buffer, 8, &n), kResultOk);
    EXPECT_EQ(n, 0);

    // With six bytes stored this asks for position 6 - 7 = -1.
    EXPECT_EQ(stream->seek(-7, IBStream::kIBSeekEnd), kInvalidArgument);
    EXPECT_EQ(stream->seek(0, 9), kInvalidArgument);
    EXPECT_EQ(stream->read(buffer, -1, &n), kInvalidArgument);
    EXPECT_EQ(stream->write(nullptr, 3, &n), kInvalidArgument);

    // Writing after a seek past the end fills the gap with zeros.
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekEnd), kResultOk);
    ASSERT_EQ(stream->write(text, 1), kResultOk);
    // The position was 6 + 2 = 8, so bytes 6 and 7 are the gap and a lands at index 8. The length
    // is given because the text holds zeros.
    EXPECT_EQ(stream->bytes(), std::string("abcdef\0\0a", 9));
    ASSERT_EQ(stream->tell(&pos), kResultOk);
    EXPECT_EQ(pos, 9);
}

} // namespace
