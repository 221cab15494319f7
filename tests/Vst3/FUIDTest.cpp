// Interface ids must hold the bytes Linux hosts compare: the four declared words, big-endian.

#include "Vst3/IAudioProcessor.h"
#include "Vst3/IPlugView.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;

TEST(FUID, RunLoopIdHasTheLinuxByteLayout)
{
    const unsigned char expected[16] = {0x18, 0xC3, 0x53, 0x66, 0x97, 0x76, 0x4F, 0x1A,
                                        0x9C, 0x5B, 0x83, 0x85, 0x7A, 0x87, 0x13, 0x89};
    EXPECT_EQ(std::memcmp(Linux::IRunLoop::iid.data(), expected, 16), 0);
    char text[33];
    Linux::IRunLoop::iid.toString(text);
    EXPECT_STREQ(text, "18C3536697764F1A9C5B83857A871389");
    EXPECT_EQ(Linux::IRunLoop::iid.word(0), 0x18C35366u);
    EXPECT_EQ(Linux::IRunLoop::iid.word(3), 0x7A871389u);
}

TEST(FUID, FUnknownIdIsTheNonComLayout)
{
    // In words this is 0, 0, 0xC0000000 and 0x00000046: the third word's high byte comes first, at
    // index 8.
    const unsigned char expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.data(), expected, 16), 0);
}

TEST(FUID, ParsesEitherCaseAndRefusesAnythingButThirtyTwoHexDigits)
{
    FUID id;
    ASSERT_TRUE(id.fromString("e831ff31f2d54301928EBBEE25697802"));
    EXPECT_TRUE(id == Vst::IComponent::iid);
    // The rejected texts include 31 and 33 digits, a G in first place and the hyphenated form.
    for (const char* bad : {"", "E831FF31F2D54301928EBBEE2569780", "E831FF31F2D54301928EBBEE256978021",
                            "G831FF31F2D54301928EBBEE25697802", "E831FF31-F2D5-4301-928E-BBEE25697802"}) {
        // Starts from a valid id so that a failed parse can be seen to leave the old value whole,
        // not half overwritten.
        FUID untouched = Vst::IComponent::iid;
        EXPECT_FALSE(untouched.fromString(bad)) << bad;
        EXPECT_TRUE(untouched == Vst::IComponent::iid) << bad;
    }
}

TEST(FUID, ResultCodesAreTheLinuxValues)
{
    EXPECT_EQ(kNoInterface, -1);
    // kResultOk and kResultTrue share the value 0 while kResultFalse is 1, so a result must be
    // compared by name; used as a plain condition it reads the wrong way round.
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultTrue, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);
}

} // namespace
