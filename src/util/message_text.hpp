// How read and decode errors quote values: floats in plain decimal and strings as a debug print shows them.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The shortest round-trip digits of a value: value = 0.digits x 10^point, with no leading or trailing
// zeros ("0" with point 1 for zero).
struct ShortestDigits
{
    bool negative = false;
    std::string digits;
    int point = 0;
};

// The shortest digits that read back to the same value at the value's own precision.
ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

// Shortest round-trip decimal of x, never in exponent form ("100000000000000000000", "0.0000001");
// "NaN", "inf", "-inf" for the non-finite values.
std::string float_text(double x);

// float_text with ".0" added when it has no decimal point, as float values are quoted in errors.
std::string float_text_with_point(double x);

// Whether debug_quoted escapes the C1 control characters (U+0080 to U+009F). The MessagePack texts do;
// the record reader of the JSON files has always left them as they are.
enum class C1Controls
{
    kEscaped,
    kVerbatim,
};

// `s` (valid UTF-8) in double quotes, with quotes, backslashes and control characters escaped:
// \0 \t \r \n \" \\ and \u{hex} for the others.
std::string debug_quoted(std::string_view s, C1Controls c1);

} // namespace qm
