// The pretty JSON writer of the record files and the shortest round-trip number texts.
#include "state/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace qm::json_record {

namespace {

// value = 0.digits x 10^point, digits without leading or trailing zeros (zero is "0" with point 1).
struct ShortestDigits
{
    bool negative = false;
    std::string digits;
    int point = 0;
};

template <typename T> ShortestDigits shortest_digits(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ShortestDigits out;
    if (!text.empty() && text.front() == '-') {
        out.negative = true;
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    const char* first = exponent_text.data();
    if (*first == '+') {
        ++first;
    }
    std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
    for (const char c : mantissa) {
        if (c != '.') {
            out.digits.push_back(c);
        }
    }
    out.point = exponent + 1;
    return out;
}

// The layout of the shortest digits that the record files have always used: plain decimals with ".0"
// for whole numbers up to `max_point` integer digits, an exponent beyond that or below 1e-5.
std::string layout(const ShortestDigits& d, int max_point)
{
    std::string out = d.negative ? "-" : "";
    const int length = static_cast<int>(d.digits.size());
    const int k = d.point - length; // exponent of the last digit
    const int kk = d.point;
    if (k >= 0 && kk <= max_point) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_point) {
        out += d.digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        out += d.digits.front();
        if (length > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

} // namespace

std::string format_f64(double value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    return layout(shortest_digits(value), 16);
}

std::string format_f32(float value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    return layout(shortest_digits(value), 13);
}

std::string format_f64_positional(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const ShortestDigits d = shortest_digits(value);
    std::string out = d.negative ? "-" : "";
    const int length = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= length) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - length), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string quote_string(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

void Writer::newline_indent()
{
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!levels_.empty()) {
        if (!levels_.back().empty) {
            out_ += ',';
        }
        levels_.back().empty = false;
        newline_indent();
    }
}

void Writer::begin_object()
{
    before_value();
    out_ += '{';
    levels_.push_back({});
}

void Writer::end_object()
{
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline_indent();
    }
    out_ += '}';
}

void Writer::begin_array()
{
    before_value();
    out_ += '[';
    levels_.push_back({});
}

void Writer::end_array()
{
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline_indent();
    }
    out_ += ']';
}

void Writer::key(std::string_view name)
{
    before_value();
    out_ += quote_string(name);
    out_ += ": ";
    after_key_ = true;
}

void Writer::null()
{
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value)
{
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value)
{
    before_value();
    out_ += std::to_string(value);
}

void Writer::signed_integer(std::int64_t value)
{
    before_value();
    out_ += std::to_string(value);
}

void Writer::number(double value)
{
    before_value();
    out_ += format_f64(value);
}

void Writer::number(float value)
{
    before_value();
    out_ += format_f32(value);
}

void Writer::string(std::string_view text)
{
    before_value();
    out_ += quote_string(text);
}

} // namespace qm::json_record
