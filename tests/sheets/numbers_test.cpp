// Strict number texts: floats by our own syntax, integers by their sign rules.
#include "sheets/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::sheets {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseFloat, AcceptsOnlyTheDecimalSyntax)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // An empty `expected` means the text is refused. A point needs a digit on at least one side,
    // and spaces are not trimmed. A number out of range is no error: too large gives infinity, too
    // small gives zero, and 1e-310 keeps its subnormal value. NaN is missing here because it never
    // compares equal to itself.
    const Case cases[] = {
        {"1e2", 100.0},
        {"12.5", 12.5},
        {"+3", 3.0},
        {"-0.25", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E-2", 0.01},
        {"1e+2", 100.0},
        {"007", 7.0},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e99999999999999999999", kInf},
        {"1e-400", 0.0},
        {"1e-310", 1e-310},
        {"0e999999", 0.0},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
        {"4294967295", 4294967295.0},
        {" 12.5", {}},
        {"12.5 ", {}},
        {"", {}},
        {".", {}},
        {"+", {}},
        {"-", {}},
        {"1e", {}},
        {"1e+", {}},
        {"e5", {}},
        {"0x10", {}},
        {"nan(1)", {}},
        {"1.2.3", {}},
        {"1,5", {}},
        {"++1", {}},
        {"+-1", {}},
        {"infinit", {}},
        {"١", {}},
        {"1_000", {}},
    };
    for (const auto& c : cases) {
        const auto got = parse_float(c.text);
        // Must stop the test on a mismatch, since the next lines read both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.text;
        }
    }
}

TEST(ParseFloat, KeepsTheSignOfZeroAndNan)
{
    // Zero and minus zero compare equal, so only the sign bit can show that the sign was kept.
    EXPECT_TRUE(std::signbit(*parse_float("-1e-400")));
    EXPECT_TRUE(std::signbit(*parse_float("-0")));
    for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
        const auto got = parse_float(text);
        ASSERT_TRUE(got) << text;
        EXPECT_TRUE(std::isnan(*got)) << text;
    }
}

TEST(ParseFloat, ReadsBackEveryTextItWrites)
{
    // The comparison is exact, without a tolerance. The values include fractions with no finite
    // binary form and 5e-324, the smallest double above zero.
    for (const double value : {0.1, 1.0 / 3.0, 4294967295.0, 1e300, -2.5e-308, 5e-324, 0.0}) {
        const std::string text = float_to_text(value);
        ASSERT_EQ(parse_float(text), value) << text;
    }
    EXPECT_EQ(float_to_text(4294967295.0), "4294967295");
    EXPECT_EQ(float_to_text(-kInf), "-inf");
}

TEST(ParseIntegers, FollowTheirSignRules)
{
    // One past either end of a type's range gives no value instead of a wrapped one.
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32("+0007"), 7u);
    EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u32("-1"), std::nullopt);
    // The unsigned parser refuses the minus sign itself, even where the value would be zero.
    EXPECT_EQ(parse_u32("-0"), std::nullopt);
    EXPECT_EQ(parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
    EXPECT_EQ(parse_i32("-2147483649"), std::nullopt);
    EXPECT_EQ(parse_i32("+3"), 3);
    EXPECT_EQ(parse_u64("4294967296"), 4294967296u);
    EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
    // "3.0" and "1e2" are good float texts, but the integer parsers take nothing beyond a sign and
    // digits.
    for (const char* bad : {"", "+", "-", "+-3", "3.0", " 3", "3 ", "0x10", "1e2"}) {
        EXPECT_EQ(parse_u32(bad), std::nullopt) << '"' << bad << '"';
        EXPECT_EQ(parse_i32(bad), std::nullopt) << '"' << bad << '"';
        EXPECT_EQ(parse_i64(bad), std::nullopt) << '"' << bad << '"';
    }
}

TEST(SaturateToU32, DropsTheFractionAndClamps)
{
    // Converting an out-of-range double or NaN straight to an integer is undefined in C++, so
    // these inputs need an answer of their own: negative numbers and NaN give 0, large ones and
    // infinity give the maximum. A double holds 4294967295 exactly, so the maximum itself comes
    // through unchanged.
    const std::pair<double, std::uint32_t> cases[] = {{12.9, 12},          {-3.0, 0},
                                                      {5e9, 4294967295u},  {std::nan(""), 0},
                                                      {kInf, 4294967295u}, {4294967295.0, 4294967295u}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(saturate_to_u32(value), expected) << value;
    }
}

} // namespace
} // namespace qm::sheets
