// The group-solo bypass filter: its destination is 1.0 unless a group of the source is soloed.

#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/ParamFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using V = std::vector<double>;
using BypassGroupSolo = ParamFilterFixture;

TEST_F(BypassGroupSolo, BypassedWhileNoGroupIsSoloed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<V> solo; // the source's groups
        double expected;
    };
    const Case cases[] = {
        {"no groups", {}, 1.0},
        {"none soloed", {{0}, {0.49}, {}}, 1.0},
        {"0.5 counts", {{0}, {0.5}}, 0.0},
        {"only element 0 counts", {{0, 1}}, 1.0},
        {"an empty group is skipped", {{}, {1}}, 0.0},
        {"NaN is not soloed", {{nan}}, 1.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string prefix = "s" + std::to_string(n++) + ".";
        CAudioParamEntry* solo = param(prefix + "solo");
        CAudioParamEntry* bypass = param(prefix + "bypass");
        build(declare("audio:param-filter-bypass-group-solo",
                      {{"src", (prefix + "solo").c_str()}, {"dst", (prefix + "bypass").c_str()}}));
        // Write the groups one at a time; the last write decides.
        CAudioParamChangeContext context;
        for (std::size_t g = 0; g < c.solo.size(); ++g) {
            solo->applyChange(floatChange(solo->getInfo(), static_cast<std::int32_t>(g), 0, c.solo[g], true), nullptr,
                              context);
        }
        if (c.solo.empty()) {
            // A state without groups: the load empties group 0 and runs the filter.
            bypass->setValue(0, nullptr, nullptr, 0.25);
            // Name "", storage data set version 1, element size 1, float, no group.
            const std::uint8_t bytes[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            CBuffer<std::uint8_t> blob;
            blob.alloc(sizeof bytes);
            std::memcpy(blob.data(), bytes, sizeof bytes);
            CErrorPtr err(solo->loadState(blob, nullptr, false, context, -1, -1, true));
            ASSERT_EQ(err, nullptr);
            EXPECT_EQ(solo->getValues().getGroupCount(), 0);
        }
        EXPECT_EQ(values(bypass), V{c.expected}) << c.what;
        EXPECT_EQ(bypass->getValues().getGroupCount(), 1) << c.what;
    }
}

} // namespace
