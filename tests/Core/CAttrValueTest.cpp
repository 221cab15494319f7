/*
 * Checks a value that holds an integer, double, bool, text, pointer or nothing, and converts
 * between these on request. A setter fixes the kind and marks that one form as valid; a getter
 * converts when its form is missing, keeps a successful result by setting another flag, and
 * returns the caller's fallback on failure. Setting a new value drops the kept forms. A separate
 * literal mark follows the value through copies.
 */
#include "Core/CAttrValue.h"

#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace kep;
using glent::test::lowBytes;

// Text becomes an integer only if it is the plain decimal form of a 32-bit number, so that
// printing the number gives the text back. "007", "+5" and "-0" would come back changed and stay
// text, as does 2147483648, which is one too large. The bool words must match in case.
TEST(CAttrValue, SetFromStringChoosesTheKind)
{
    struct Case {
        const char* text;
        CAttrValue::Kind kind;
        // Just the form that was set is valid at first; the empty kind starts with no flag at all.
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"12", CAttrValue::kInt, CAttrValue::kIntValid},
        {"-3", CAttrValue::kInt, CAttrValue::kIntValid},
        {"0", CAttrValue::kInt, CAttrValue::kIntValid},
        {"2147483647", CAttrValue::kInt, CAttrValue::kIntValid},
        {"-2147483648", CAttrValue::kInt, CAttrValue::kIntValid},
        {"2147483648", CAttrValue::kString, CAttrValue::kStringValid},
        {"007", CAttrValue::kString, CAttrValue::kStringValid},
        {"+5", CAttrValue::kString, CAttrValue::kStringValid},
        {"0x10", CAttrValue::kString, CAttrValue::kStringValid},
        {"-0", CAttrValue::kString, CAttrValue::kStringValid},
        {"1.5", CAttrValue::kString, CAttrValue::kStringValid},
        {"1e3", CAttrValue::kString, CAttrValue::kStringValid},
        {"True", CAttrValue::kString, CAttrValue::kStringValid},
        {"true", CAttrValue::kBool, CAttrValue::kBoolValid},
        {"false", CAttrValue::kBool, CAttrValue::kBoolValid},
        {"", CAttrValue::kEmpty, 0},
    };
    for (const Case& c : cases) {
        CAttrValue v;
        v.setDouble(9.0);
        (void)v.getString(); // a cached conversion that the new value must drop
        v.setFromString(c.text);
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_EQ(v.flags(), c.flags) << c.text;
        if (c.kind != CAttrValue::kEmpty) {
            EXPECT_EQ(lowBytes(v.getString()), c.text);
        }
    }
}

// Every conversion of the table, read through the getters with fallbacks that tell failure apart.
TEST(CAttrValue, ConversionTable)
{
    struct Case {
        const char* what;
        CAttrValue value;
        int asBool; // -1: the conversion fails
        double asDouble;
        // Success has its own field because no double could stand for failure: even NaN is a valid
        // result here.
        bool doubleOk;
        std::int64_t asInt;
        bool intOk;
        const char* asString; // null: the conversion fails
    };
    auto ofInt = [](std::int32_t x) { CAttrValue v; v.setInt(x); return v; };
    auto ofDouble = [](double x) { CAttrValue v; v.setDouble(x); return v; };
    auto ofBool = [](bool x) { CAttrValue v; v.setBool(x); return v; };
    auto ofText = [](const char* x) { CAttrValue v; v.setFromString(x); return v; };
    CAttrValue pointer;
    // The pointer needs some real address; what it points to does not matter.
    int target = 0;
    pointer.setPointer(&target);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles round to the nearest integer with halves away from zero (2.5 gives 3, -2.5 gives -3)
    // and saturate at the 32-bit limits. Their bool follows the rounded number: 0.4 is false, -0.6
    // is true. Their text has four decimals and no minus sign on a zero result, and stops at the
    // 64-bit limits divided by 10000, hence 922337203685477.5807 for 1e30. For text the
    // conversions are independent: "1.5" reads as a double but not as an integer, "0x10" the other
    // way round.
    const Case cases[] = {
        {"int 3", ofInt(3), 1, 3.0, true, 3, true, "3"},
        {"int 0", ofInt(0), 0, 0.0, true, 0, true, "0"},
        {"int -12", ofInt(-12), 1, -12.0, true, -12, true, "-12"},
        {"double 2.5", ofDouble(2.5), 1, 2.5, true, 3, true, "2.5000"},
        {"double -2.5", ofDouble(-2.5), 1, -2.5, true, -3, true, "-2.5000"},
        {"double 0.4", ofDouble(0.4), 0, 0.4, true, 0, true, "0.4000"},
        {"double -0.6", ofDouble(-0.6), 1, -0.6, true, -1, true, "-0.6000"},
        {"double 0.05", ofDouble(0.05), 0, 0.05, true, 0, true, "0.0500"},
        {"double -0.25", ofDouble(-0.25), 0, -0.25, true, 0, true, "-0.2500"},
        {"double 0", ofDouble(0.0), 0, 0.0, true, 0, true, "0.0000"},
        {"double -0.00001", ofDouble(-0.00001), 0, -0.00001, true, 0, true, "0.0000"},
        {"double 0.123456", ofDouble(0.123456), 0, 0.123456, true, 0, true, "0.1235"},
        {"double 1e12 saturates", ofDouble(1e12), 1, 1e12, true, 2147483647, true, "1000000000000.0000"},
        {"double -1e12 saturates", ofDouble(-1e12), 1, -1e12, true, -2147483647 - 1, true, "-1000000000000.0000"},
        {"double 1e30 saturates", ofDouble(1e30), 1, 1e30, true, 2147483647, true, "922337203685477.5807"},
        {"double -inf saturates", ofDouble(-inf), 1, -inf, true, -2147483647 - 1, true, "-922337203685477.5808"},
        {"double NaN", ofDouble(nan), 0, nan, true, 0, false, nullptr},
        {"bool true", ofBool(true), 1, 1.0, true, 1, true, "true"},
        {"bool false", ofBool(false), 0, 0.0, true, 0, true, "false"},
        {"text 1.5", ofText("1.5"), 1, 1.5, true, 0, false, "1.5"},
        {"text 2,5", ofText("2,5"), 1, 2.5, true, 0, false, "2,5"},
        {"text 0x10", ofText("0x10"), -1, 0.0, false, 16, true, "0x10"},
        {"text abc", ofText("abc"), -1, 0.0, false, 0, false, "abc"},
        {"empty", ofText(""), 0, 0.0, true, 0, true, ""},
        {"pointer", pointer, -1, 0.0, false, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        const CAttrValue& v = c.value;
        // A failed conversion returns whatever fallback it is given, so both fallbacks must come
        // back.
        if (c.asBool < 0) {
            EXPECT_TRUE(v.getBool(true)) << c.what;
            EXPECT_FALSE(v.getBool(false)) << c.what;
        } else {
            // The fallback is the opposite of the expected result, so a conversion that wrongly
            // fails cannot pass by luck.
            EXPECT_EQ(v.getBool(c.asBool == 0), c.asBool == 1) << c.what;
        }
        if (c.doubleOk) {
            // NaN is unequal to itself, so an equality check would fail even for the right result.
            if (std::isnan(c.asDouble)) {
                EXPECT_TRUE(std::isnan(v.getDouble(-7.0))) << c.what;
            } else {
                // The fallback -7 is no row's result, so getting it back always means failure.
                EXPECT_EQ(v.getDouble(-7.0), c.asDouble) << c.what;
            }
        } else {
            EXPECT_EQ(v.getDouble(-7.0), -7.0) << c.what;
        }
        EXPECT_EQ(v.getInt(-7), c.intOk ? c.asInt : -7) << c.what;
        // Asked separately because getString returns an empty string both for a failure and for
        // the empty value, which does convert.
        EXPECT_EQ(v.convertTo(CAttrValue::kString), c.asString != nullptr) << c.what;
        EXPECT_EQ(lowBytes(v.getString()), c.asString != nullptr ? c.asString : "") << c.what;
    }
}

TEST(CAttrValue, SuccessfulConversionsAreCachedFailedOnesAreNot)
{
    CAttrValue v;
    v.setFromString("1.5");
    EXPECT_EQ(v.getDouble(), 1.5);
    // "1.5" is no integer, so the fallback comes back and no integer flag is set; the flags below
    // show just the text and the double.
    EXPECT_EQ(v.getInt(-1), -1);
    EXPECT_EQ(v.flags(), CAttrValue::kStringValid | CAttrValue::kDoubleValid);

    CAttrValue empty;
    empty.setFromString("");
    // The fallbacks differ from the results on purpose: an empty value converts successfully to
    // false, 0, 0.0 and "", and all four forms are then kept.
    EXPECT_FALSE(empty.getBool(true));
    EXPECT_EQ(empty.getInt(5), 0);
    EXPECT_EQ(empty.getDouble(5.0), 0.0);
    EXPECT_EQ(lowBytes(empty.getString()), "");
    EXPECT_EQ(empty.flags(), CAttrValue::kBoolValid | CAttrValue::kIntValid | CAttrValue::kDoubleValid |
                                 CAttrValue::kStringValid);

    // A new value drops every cache.
    empty.setInt(4);
    EXPECT_EQ(empty.flags(), CAttrValue::kIntValid);
    EXPECT_EQ(lowBytes(empty.getString()), "4");
}

TEST(CAttrValue, PointerValuesOnlyGiveTheirPointer)
{
    int target = 0;
    CAttrValue v;
    v.setPointer(&target);
    EXPECT_EQ(v.getPointer(), &target);
    // The copy holds the same address; the object pointed to is not duplicated.
    CAttrValue copy(v);
    EXPECT_EQ(copy.getPointer(), &target);
    v.setInt(1);
    // Once another kind is set, the old address is no longer given out.
    EXPECT_EQ(v.getPointer(), nullptr);
}

TEST(CAttrValue, TheLiteralMarkTravelsWithCopiesAndGoesWithANewValue)
{
    CAttrValue v;
    // The braces stay as they are: the text is stored, not expanded.
    v.setLiteral("{secret}");
    EXPECT_TRUE(v.isLiteral());
    EXPECT_EQ(v.kind(), CAttrValue::kString);
    EXPECT_EQ(lowBytes(v.getString()), "{secret}");

    CAttrValue copy(v);
    EXPECT_TRUE(copy.isLiteral());
    CAttrValue assigned;
    // The target starts unmarked, so the mark seen afterwards must have come with the assignment.
    assigned.setFromString("x");
    assigned.assign(v);
    EXPECT_TRUE(assigned.isLiteral());
    EXPECT_EQ(lowBytes(assigned.getString()), "{secret}");

    // Outside text that reads like a number still keeps its mark.
    CAttrValue number;
    number.setLiteral("12");
    // The mark does not affect the choice of kind: "12" is an integer here just as through
    // setFromString.
    EXPECT_EQ(number.kind(), CAttrValue::kInt);
    EXPECT_TRUE(number.isLiteral());

    // The ordinary setter clears the mark, even though the new text has braces too.
    v.setFromString("{data}");
    EXPECT_FALSE(v.isLiteral());
}

} // namespace
