#include "Core/CInputZipStream.h"

#include "Core/CMemoryReader.h"
#include "Core/COutputZipStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace kep;
using glent::test::pattern;
using glent::test::takeMessage;

// The zlib stream of data at level 5.
std::string deflated(const std::string& data)
{
    CWriteSeqBuffer out;
    {
        COutputZipStream zip;
        EXPECT_EQ(takeMessage(zip.open(out, 5)), "");
        EXPECT_EQ(takeMessage(zip.write(data.data(), static_cast<std::int32_t>(data.size()))), "");
        EXPECT_EQ(takeMessage(zip.close()), "");
    }
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// A source that claims to have delivered more than it was asked for.
class OverdeliveringInput : public CInputStream {
public:
    CError* read(void*, std::int32_t) override { return nullptr; }
    CError* readAvailable(void*, std::int32_t& count) override
    {
        count += 1;
        return nullptr;
    }
};

TEST(CInputZipStream, ReadsInPiecesAndReopens)
{
    const std::string data = pattern(100000, 1);
    // Input after the zlib stream is not data.
    const std::string bytes = deflated(data) + "tail";
    CMemoryReader source(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CInputZipStream zip;
    ASSERT_EQ(takeMessage(zip.open(source)), "");
    std::string out(data.size(), '\0');
    ASSERT_EQ(takeMessage(zip.read(out.data(), 1)), "");
    ASSERT_EQ(takeMessage(zip.read(out.data() + 1, 69999)), "");
    ASSERT_EQ(takeMessage(zip.read(out.data() + 70000, 30000)), "");
    EXPECT_TRUE(out == data);
    EXPECT_EQ(takeMessage(zip.read(out.data(), 1)), "Compressed data ended before the expected length.");

    // Reopening ends the previous use; closing twice is harmless.
    CMemoryReader again(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(takeMessage(zip.open(again)), "");
    ASSERT_EQ(takeMessage(zip.read(out.data(), 10)), "");
    EXPECT_EQ(out.substr(0, 10), data.substr(0, 10));
    EXPECT_EQ(takeMessage(zip.close()), "");
    EXPECT_EQ(takeMessage(zip.close()), "");
    EXPECT_EQ(takeMessage(zip.read(out.data(), 1)), "Input stream not specified.");
}

TEST(CInputZipStream, OpenFailuresLeaveItClosed)
{
    CInputZipStream zip;
    OverdeliveringInput liar;
    EXPECT_EQ(takeMessage(zip.open(liar)), "Input stream delivered an invalid byte count 32769.");
    char byte = 0;
    EXPECT_EQ(takeMessage(zip.read(&byte, 1)), "Input stream not specified.");

    glent::test::UnsizedInput failing("");
    EXPECT_EQ(takeMessage(zip.open(failing)), "end of data");
    EXPECT_EQ(takeMessage(zip.read(&byte, 1)), "Input stream not specified.");
}

} // namespace
