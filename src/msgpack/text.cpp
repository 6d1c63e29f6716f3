// Texts that decode errors quote: numbers, strings and UTF-8 validation results.
#include "msgpack/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace qm::msgpack {

// Builds the text fragments for numbers, strings and malformed UTF-8 that error messages embed.
// Floats are written in plain decimal without an exponent, and a second function marks whole
// finite numbers with ".0". The UTF-8 scan stops at the first bad sequence and returns its
// position, which a separate function turns into words. Quoting does no validation of its own, so
// a string should pass the scan first.
std::string float_text(double x)
{
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-inf" : "inf";
    }
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // the conversion cannot run out of room.
    char buf[64];
    // With no precision given, to_chars yields the fewest digits that read back as the same
    // double.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (!s.empty() && s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    const auto e = s.find('e');
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    std::string digits;
    for (char c : s.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    // Scientific form has one digit before its point. 1.5e+03 gives digits "15" and point 4, so
    // "1500"; 1.25e+01 gives point 2, so "12.5"; 2.5e-03 gives point -2, so "0.0025".
    const long point = static_cast<long>(exponent) + 1; // digits before the decimal point
    const long count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string float_text_with_point(double x)
{
    std::string out = float_text(x);
    // The finite test keeps "NaN" and "inf" from gaining a ".0".
    if (std::isfinite(x) && out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string quoted_text(std::string_view s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t width = 1;
        std::uint32_t cp = c;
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
            if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
                char esc[16];
                std::snprintf(esc, sizeof esc, "\\u{%x}", static_cast<unsigned>(cp));
                out += esc;
            } else {
                // Printable characters are copied as their original bytes, not re-encoded from the
                // code point.
                out.append(s.substr(i, width));
            }
        }
        i += width;
    }
    out.push_back('"');
    return out;
}

std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Titles and paths are mostly ASCII: step over eight such bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            // A set top bit in any of the eight bytes means non-ASCII, whatever the host byte
            // order. The byte-wise code below then takes one character before the word loop is
            // tried again.
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const std::size_t start = i;
        const std::uint8_t first = bytes[i++];
        if (first < 0x80) {
            continue;
        }
        // A length counts the bytes of the bad sequence; nullopt means the input ended inside a
        // sequence that was good so far.
        auto fault = [&](std::optional<std::size_t> len) { return Utf8Fault{start, len}; };
        auto is_cont = [](std::uint8_t b) { return (b & 0xc0u) == 0x80u; };
        std::size_t width = 0;
        // c0 and c1 could only start overlong forms, f5 and above would pass U+10FFFF, and 80 to
        // bf are continuation bytes with no lead.
        if (first >= 0xc2 && first <= 0xdf) {
            width = 2;
        } else if (first >= 0xe0 && first <= 0xef) {
            width = 3;
        } else if (first >= 0xf0 && first <= 0xf4) {
            width = 4;
        } else {
            return fault(1);
        }
        if (i >= n) {
            return fault(std::nullopt);
        }
        const std::uint8_t second = bytes[i++];
        if (width == 2) {
            if (!is_cont(second)) {
                return fault(1);
            }
            continue;
        }
        bool second_ok = false;
        // The narrower second-byte ranges reject overlong forms (after e0 and f0), surrogates
        // (after ed) and values above U+10FFFF (after f4).
        if (width == 3) {
            second_ok = (first == 0xe0 && second >= 0xa0 && second <= 0xbf) ||
                        (first >= 0xe1 && first <= 0xec && is_cont(second)) ||
                        (first == 0xed && second >= 0x80 && second <= 0x9f) ||
                        (first >= 0xee && is_cont(second));
        } else {
            second_ok = (first == 0xf0 && second >= 0x90 && second <= 0xbf) ||
                        (first >= 0xf1 && first <= 0xf3 && is_cont(second)) ||
                        (first == 0xf4 && second >= 0x80 && second <= 0x8f);
        }
        if (!second_ok) {
            return fault(1);
        }
        for (std::size_t k = 2; k < width; ++k) {
            if (i >= n) {
                return fault(std::nullopt);
            }
            if (!is_cont(bytes[i++])) {
                // The k bytes before this one were well formed, so e2 82 41 reports a length of 2.
                return fault(k);
            }
        }
    }
    return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault)
{
    // For bytes 61 ff the scan gives index 1 and length 1, so the text is "invalid utf-8 sequence
    // of 1 bytes from index 1".
    if (fault.error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*fault.error_len) + " bytes from index " +
               std::to_string(fault.valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
}

} // namespace qm::msgpack
