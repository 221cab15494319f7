// The host's state stream as a framework output: a write the host fails or takes only in part is
// an error, so a truncated block is never reported as written.

#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/HostStreamTestSupport.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

using namespace kep;

TEST(COutputStreamVST, WritesEverythingOrFailsNamingWhatTheHostTook)
{
    MisbehavingStream host;
    host.capacity = 6;
    COutputStreamVST out(host);
    EXPECT_EQ(takeMessage(out.write("abcd", 4)), "");
    EXPECT_EQ(takeMessage(out.write("abcd", 0)), "");
    EXPECT_EQ(takeMessage(out.write("efgh", 4)), "Host stream took 2 of 4 bytes.");
    EXPECT_EQ(host.bytes(), "abcdef");

    MisbehavingStream failing;
    failing.fail = true;
    COutputStreamVST broken(failing);
    EXPECT_EQ(takeMessage(broken.write("abcd", 4)), "Host stream took 0 of 4 bytes.");
}

TEST(COutputStreamVST, ACompressedBlockThatDoesNotFitIsAnError)
{
    const CBuffer<std::uint8_t> payload = patternedBytes(50000);
    MisbehavingStream whole;
    COutputStreamVST wholeOut(whole);
    ASSERT_EQ(takeMessage(wholeOut.writeCompressedData(payload, kBlockIdPreset)), "");

    MisbehavingStream cut;
    cut.capacity = static_cast<Steinberg::int64>(whole.bytes().size()) - 1;
    COutputStreamVST cutOut(cut);
    const std::string message = takeMessage(cutOut.writeCompressedData(payload, kBlockIdPreset));
    EXPECT_EQ(message.rfind("Host stream took ", 0), 0u) << message;
}

} // namespace
} // namespace glent::test
