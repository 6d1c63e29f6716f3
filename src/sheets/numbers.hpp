// Strict number texts of the project files: decimal floats and 32/64-bit integers, nothing trimmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::sheets {

// An optional sign, then digits with at most one decimal point and at least one digit, then an
// optional exponent (e or E, an optional sign, digits); or an optional sign and "inf", "infinity" or
// "nan" in any letter case. Nothing else: no spaces, no hexadecimal, no "nan(...)". Correctly
// rounded; an exponent too large gives infinity, one too small zero (both signed). Thread-safe: yes.
std::optional<double> parse_float(std::string_view text);

// Decimal digits (leading zeros allowed) after an optional '+'; the signed types take '-' too.
// None for an empty text, a lone sign, any other character or a value outside the type. Thread-safe: yes.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

// A cell's number as an id: the fraction dropped, negative values and NaN 0, values above
// 4294967295 that maximum.
std::uint32_t saturate_to_u32(double value);

// The shortest text that parse_float reads back to the same value ("4294967295", "0.1", "1e+300");
// "inf", "-inf" and "nan" for the values that have no digits.
std::string float_to_text(double value);

} // namespace qm::sheets
