// Strict number texts: our own syntax check in front of std::from_chars.
#include "sheets/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qm::sheets {

namespace {

// Converts strict number texts to doubles and integers and back, without keeping any state.
// parse_float takes off the sign, settles the words for infinity and NaN, has decimal_shape check
// the whole syntax and then lets std::from_chars do the rounding; magnitude_overflows steps in
// when the result leaves the range of a double. The four integer parsers share one template that
// goes through 64 unsigned bits and then narrows to the wanted type.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// Where the exponent of a well-formed decimal starts (text.size() when it has none).
struct DecimalShape
{
    bool valid = false;
    std::size_t exponent_at = 0;
};

// 5., .5 and 1.5e3 pass (the last with exponent_at 3), while a lone point and 1e fail for lack of
// digits. The default result is an invalid shape.
DecimalShape decimal_shape(std::string_view body)
{
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < body.size() && is_digit(body[i])) {
        ++i;
        ++digits;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return {};
    }
    const std::size_t exponent_at = i;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            ++i;
        }
        const std::size_t first_digit = i;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
        }
        if (i == first_digit) {
            return {};
        }
    }
    return {i == body.size(), exponent_at};
}

// The decimal exponent of the leading significant digit plus the written exponent, saturated: above 0
// the value is too large for a double, otherwise too small. Only called for from_chars' range errors.
bool magnitude_overflows(std::string_view body, std::size_t exponent_at)
{
    // Capping at each digit keeps exponent * 10 inside long long however many digits the text has.
    constexpr long long kCap = 1'000'000'000;
    long long exponent = 0;
    if (exponent_at < body.size()) {
        std::string_view text = body.substr(exponent_at + 1);
        const bool negative = text.front() == '-';
        if (text.front() == '-' || text.front() == '+') {
            text.remove_prefix(1);
        }
        for (const char c : text) {
            exponent = std::min(exponent * 10 + (c - '0'), kCap);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    const std::string_view mantissa = body.substr(0, exponent_at);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) {
        return false; // all zeros never leave the range
    }
    // Power of ten of the first nonzero digit: 123.4 has point 3 and first 0, giving 2; 0.001 has
    // point 1 and first 4, giving -3. So 0.001e400 sums to 397 and overflows.
    const long long leading =
        first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
    return leading + exponent > 0;
}

// For an unsigned T a '-' is not taken as a sign and then fails the digit test, so even -0 is
// refused.
template <typename T> std::optional<T> parse_integer(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (!negative) {
        return magnitude <= max ? std::optional<T>(static_cast<T>(magnitude)) : std::nullopt;
    }
    // Reached for signed types alone, so max + 1 cannot wrap. For 32 bits 2147483648 gives the
    // minimum and 2147483649 nothing.
    if (magnitude > max + 1) {
        return std::nullopt;
    }
    // -(max + 1) has no positive counterpart: step down from -max.
    return magnitude == max + 1 ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<T>(magnitude));
}

} // namespace

std::optional<double> parse_float(std::string_view text)
{
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        // from_chars takes no leading '+', and the sign is put back at the end, which keeps -0
        // negative.
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    const DecimalShape shape = decimal_shape(body);
    if (!shape.valid) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, value, std::chars_format::general);
    // from_chars reports too large and too small with the same error and leaves value alone, so
    // the text itself must tell which it was.
    if (ec == std::errc::result_out_of_range) {
        value = magnitude_overflows(body, shape.exponent_at) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    return parse_integer<std::uint32_t>(text);
}

std::optional<std::int32_t> parse_i32(std::string_view text)
{
    return parse_integer<std::int32_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text)
{
    return parse_integer<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_i64(std::string_view text)
{
    return parse_integer<std::int64_t>(text);
}

std::uint32_t saturate_to_u32(double value)
{
    // Written as a negation so that NaN, for which value > 0.0 is false, lands here too.
    if (!(value > 0.0)) {
        return 0;
    }
    // Converting a double outside the target range is undefined, so the cap comes before the cast;
    // 3.9 then becomes 3.
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

std::string float_to_text(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest form of a double takes at most 24 characters. to_chars writes no terminator, so
    // the length comes from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace qm::sheets
