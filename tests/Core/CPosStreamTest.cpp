/*
 * Checks the 32-bit position and size getters that CPosStream builds on the 64-bit virtual ones. A
 * value that fits is passed on, and any other gives an error and leaves the caller's variable
 * alone.
 */
#include "Core/CPosStream.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace kep;
using glent::test::takeMessage;

// A position and size set by the test.
class FixedPosStream : public CPosStream {
public:
    CError* getPosition(std::int64_t& position) override
    {
        position = value;
        return nullptr;
    }
    CError* setPosition(std::int64_t position) override
    {
        value = position;
        return nullptr;
    }
    CError* getSize(std::int64_t& size) override
    {
        size = value;
        return nullptr;
    }
    // Serves as both position and size, so one case drives both getters.
    std::int64_t value = 0;
};

TEST(CPosStream, ThirtyTwoBitFormsRefuseTwoGigabytesAndNegativeValues)
{
    struct Case {
        // 2147483647 is the largest value a signed 32-bit integer holds, and one more must be
        // refused. Cut down to 32 bits, 2147483648 would turn negative.
        std::int64_t value;
        bool fits;
    } cases[] = {{0, true}, {2147483647, true}, {2147483648, false}, {-1, false}, {INT64_MAX, false}};
    for (const Case& c : cases) {
        FixedPosStream stream;
        stream.value = c.value;
        // No case uses -7, so finding it afterwards proves that a refused call wrote nothing.
        std::int32_t position = -7;
        std::int32_t size = -7;
        const std::string positionMessage = takeMessage(stream.getPositionInt(position));
        const std::string sizeMessage = takeMessage(stream.getSizeInt(size));
        if (c.fits) {
            EXPECT_EQ(positionMessage, "") << c.value;
            EXPECT_EQ(sizeMessage, "") << c.value;
            EXPECT_EQ(position, c.value);
            EXPECT_EQ(size, c.value);
        } else {
            // Negative values get the same message as values that are too large.
            EXPECT_EQ(positionMessage, "The size of the stream is above allowed 2 GB.") << c.value;
            EXPECT_EQ(sizeMessage, "The size of the stream is above allowed 2 GB.") << c.value;
            EXPECT_EQ(position, -7);
            EXPECT_EQ(size, -7);
        }
    }
}

} // namespace
