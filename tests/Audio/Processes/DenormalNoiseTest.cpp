// Denormal-guard noise: its range and grid, and four samples per generator step with the fields of
// a last partial step dropped.

#include "Audio/Processes/DenormalNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using kep::CStructureGenerator;
using kep::fillDenormalNoise;

TEST(DenormalNoise, SamplesLieOnTheNoiseGridWithinTheBound)
{
    CStructureGenerator g;
    g.seed(12345);
    std::vector<double> v(1 << 16);
    fillDenormalNoise(g, v.data(), static_cast<std::int32_t>(v.size()));
    double sum = 0.0;
    for (const double x : v) {
        // The 65536 values of a field, 2^-57 apart, run from -2^-42 to one step below +2^-42.
        ASSERT_GE(x, -0x1p-42);
        ASSERT_LE(x, 0x1p-42 - 0x1p-57);
        // For values on the grid both operations are exact in a double, so the equality below
        // needs no tolerance.
        const double steps = (x + 0x1p-42) / 0x1p-57;
        ASSERT_EQ(steps, std::floor(steps)) << "a 16-bit field in steps of 2^-57";
        sum += x;
    }
    // For evenly spread samples the standard error of this mean is near 2^-50.8, so the limit
    // allows about seven of them.
    EXPECT_LT(std::fabs(sum / static_cast<double>(v.size())), 0x1p-48) << "centred on zero";
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 0x1p-43);
    EXPECT_LT(*std::min_element(v.begin(), v.end()), -0x1p-43);
}

TEST(DenormalNoise, APartialStepUsesItsLowestFieldsAndTheStateAdvancesByWholeSteps)
{
    CStructureGenerator reference;
    reference.seed(-7);
    std::vector<double> whole(16);
    fillDenormalNoise(reference, whole.data(), 16);

    CStructureGenerator g;
    g.seed(-7);
    std::vector<double> part(5);
    // Five samples use up eight fields: samples 5 to 7 are dropped, and the next fill begins at
    // sample 8 of the reference.
    fillDenormalNoise(g, part.data(), 5); // two steps, the second giving one sample
    EXPECT_EQ(part, std::vector<double>(whole.begin(), whole.begin() + 5));
    std::vector<double> next(8);
    fillDenormalNoise(g, next.data(), 8);
    EXPECT_EQ(next, std::vector<double>(whole.begin() + 8, whole.end()));
}

} // namespace
