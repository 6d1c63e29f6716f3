// How read and decode errors quote values: floats in plain decimal and strings as a debug print shows them.
#include "util/message_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm {

namespace {

template <typename T> ShortestDigits shortest_digits_of(T value)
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

} // namespace

ShortestDigits shortest_digits(double value)
{
    return shortest_digits_of(value);
}

ShortestDigits shortest_digits(float value)
{
    return shortest_digits_of(value);
}

std::string float_text(double x)
{
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-inf" : "inf";
    }
    const ShortestDigits d = shortest_digits(x);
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
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string float_text_with_point(double x)
{
    std::string out = float_text(x);
    if (std::isfinite(x) && out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string debug_quoted(std::string_view s, C1Controls c1)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t width = 1;
        std::uint32_t cp = c;
        // Every other escape is ASCII: only the C1 check needs whole code points.
        if (c1 == C1Controls::kEscaped) {
            if (c >= 0xf0) {
                width = 4;
                cp = c & 0x07u;
            } else if (c >= 0xe0) {
                width = 3;
                cp = c & 0x0fu;
            } else if (c >= 0xc0) {
                width = 2;
                cp = c & 0x1fu;
            }
            for (std::size_t k = 1; k < width && i + k < s.size(); ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
            }
        }
        switch (cp) {
        case 0:
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (cp < 0x20 || cp == 0x7f || (c1 == C1Controls::kEscaped && cp > 0x7f && cp < 0xa0)) {
                char esc[16];
                std::snprintf(esc, sizeof esc, "\\u{%x}", static_cast<unsigned>(cp));
                out += esc;
            } else {
                out.append(s.substr(i, width));
            }
        }
        i += width;
    }
    out.push_back('"');
    return out;
}

} // namespace qm
