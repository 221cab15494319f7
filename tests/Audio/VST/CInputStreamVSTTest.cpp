// The host's state stream as a framework input: exact reads (in as many host reads as it takes),
// reads of what is there, and every host failure or short delivery turned into an error.

#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/HostStreamTestSupport.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

using namespace kep;

TEST(CInputStreamVST, ReadsExactlyOrFailsNamingTheShortfall)
{
    MisbehavingStream host(std::string("abcdef"));
    CInputStreamVST in(host);
    char four[4] = {};
    EXPECT_EQ(takeMessage(in.read(four, 4)), "");
    EXPECT_EQ(std::string(four, 4), "abcd");
    EXPECT_EQ(takeMessage(in.read(four, 0)), "");
    EXPECT_EQ(takeMessage(in.read(four, 4)), "Host stream delivered 2 of 4 bytes.");

    // A host that hands out a few bytes per read: asked again until the count arrives.
    for (const Steinberg::int32 piece : {1, 3}) {
        MisbehavingStream pieces(std::string("abcdefg"));
        pieces.maxRead = piece;
        CInputStreamVST piecewise(pieces);
        char seven[7] = {};
        EXPECT_EQ(takeMessage(piecewise.read(seven, 5)), "") << piece;
        EXPECT_EQ(std::string(seven, 5), "abcde");
        EXPECT_EQ(takeMessage(piecewise.read(seven, 5)), "Host stream delivered 2 of 5 bytes.") << piece;
    }

    MisbehavingStream failing(std::string("abcdef"));
    failing.fail = true;
    CInputStreamVST broken(failing);
    EXPECT_EQ(takeMessage(broken.read(four, 4)), "Host stream delivered 0 of 4 bytes.");

    MisbehavingStream lying(std::string("abcdef"));
    lying.overReport = true;
    CInputStreamVST overReported(lying);
    EXPECT_EQ(takeMessage(overReported.read(four, 4)), "Host stream delivered 0 of 4 bytes.");
}

TEST(CInputStreamVST, ReadAvailableReportsWhatTheHostDelivered)
{
    MisbehavingStream host(std::string("abcdefgh"));
    host.maxRead = 3;
    CInputStreamVST in(host);
    char buffer[8] = {};
    std::int32_t count = 8;
    EXPECT_EQ(takeMessage(in.readAvailable(buffer, count)), "");
    EXPECT_EQ(count, 3);
    count = 8;
    EXPECT_EQ(takeMessage(in.readAvailable(buffer, count)), "");
    count = 8;
    EXPECT_EQ(takeMessage(in.readAvailable(buffer, count)), "");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "gh");
    count = 8;
    EXPECT_EQ(takeMessage(in.readAvailable(buffer, count)), "");
    EXPECT_EQ(count, 0);

    for (const bool overReport : {false, true}) {
        MisbehavingStream bad(std::string("abc"));
        bad.fail = !overReport;
        bad.overReport = overReport;
        CInputStreamVST broken(bad);
        count = 2;
        EXPECT_EQ(takeMessage(broken.readAvailable(buffer, count)), "Host stream failed to read 2 bytes.");
        EXPECT_EQ(count, 0);
    }
}

TEST(CInputStreamVST, ACompressedBlockReadsFromAHostThatHandsOutSmallChunks)
{
    const CBuffer<std::uint8_t> payload = patternedBytes(100000);
    CWriteSeqBuffer block;
    ASSERT_EQ(block.writeCompressedData(payload, kBlockIdPreset), nullptr);
    std::string bytes(static_cast<std::size_t>(block.getSize()), '\0');
    block.copyTo(bytes.data());

    MisbehavingStream host(bytes);
    host.maxRead = 1000;
    CInputStreamVST in(host);
    CBuffer<std::uint8_t> out;
    ASSERT_EQ(takeMessage(in.readCompressedData(out, kBlockIdPreset)), "");
    ASSERT_EQ(out.size(), payload.size());
    EXPECT_EQ(std::string(out.data(), out.data() + out.size()), std::string(payload.data(), payload.data() + payload.size()));

    // Cut short inside the payload: the inflater runs out of input and says so.
    MisbehavingStream cut(bytes.substr(0, bytes.size() / 2));
    CInputStreamVST shortIn(cut);
    EXPECT_NE(takeMessage(shortIn.readCompressedData(out, kBlockIdPreset)), "");
}

} // namespace
} // namespace glent::test
