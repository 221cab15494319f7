/*
 * Checks that COutputZipStream compresses into its target, completes the data when it is
 * destroyed, and refuses to work without a usable target. The compressed bytes are not compared
 * directly; they are run back through CInputZipStream and the result is compared with the input.
 */
#include "Core/COutputZipStream.h"

#include "Core/CInputZipStream.h"
#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace kep;
using glent::test::pattern;
using glent::test::RecordingOutput;
using glent::test::takeMessage;

// Reads exactly size bytes back. It uses EXPECT because the ASSERT macros of GoogleTest cannot be
// used in a function that returns a value.
std::string inflated(const std::string& bytes, std::size_t size)
{
    CMemoryReader source(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CInputZipStream zip;
    EXPECT_EQ(takeMessage(zip.open(source)), "");
    std::string out(size, '\0');
    EXPECT_EQ(takeMessage(zip.read(out.data(), static_cast<std::int32_t>(size))), "");
    return out;
}

TEST(COutputZipStream, NeedsATargetAndFinishesWhenDestroyed)
{
    COutputZipStream closed;
    EXPECT_EQ(takeMessage(closed.write("x", 1)), "Output stream not specified.");
    // Closing a stream that was never opened is no error.
    EXPECT_EQ(takeMessage(closed.close()), "");

    RecordingOutput target;
    const std::string data = pattern(1000, 2);
    {
        COutputZipStream zip;
        ASSERT_EQ(takeMessage(zip.open(target, 5)), "");
        ASSERT_EQ(takeMessage(zip.write(data.data(), 600)), "");
        ASSERT_EQ(takeMessage(zip.write(data.data() + 600, 400)), "");
        EXPECT_TRUE(target.calls.empty()); // everything is still in the buffer
    }
    EXPECT_TRUE(inflated(target.all(), data.size()) == data);
}

TEST(COutputZipStream, RefusedLevelLeavesItClosed)
{
    RecordingOutput target;
    COutputZipStream zip;
    // zlib accepts levels up to 9, so 12 is refused with -2. The failed open must not leave the
    // target attached, which the write below confirms.
    EXPECT_EQ(takeMessage(zip.open(target, 12)), "zlib deflateInit error -2 ().");
    EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");
}

} // namespace
