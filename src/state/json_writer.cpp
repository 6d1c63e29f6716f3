// The pretty JSON writer of the record files and its number texts.
#include "state/json_writer.hpp"

#include "util/message_text.hpp"

#include <cmath>
#include <string>

namespace qm::json_record {

namespace {

// The layout of the shortest digits that the record files have always used: plain decimals with ".0"
// for whole numbers up to `max_point` integer digits, an exponent beyond that or below 1e-5.
std::string layout(const ShortestDigits& d, int max_point)
{
    // `d` stands for 0.digits times ten to the power `point`: digits "2997" with point 2 are
    // 29.97.
    std::string out = d.negative ? "-" : "";
    const int length = static_cast<int>(d.digits.size());
    const int k = d.point - length; // exponent of the last digit
    const int kk = d.point;
    // Digits "365" with point 4 give k = 1, so one zero is filled in: "3650.0".
    if (k >= 0 && kk <= max_point) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_point) {
        out += d.digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Digits "5" with point -1 give "0.05"; 1e-5 (point -4) still lands here, while 1e-6
        // (point -5) gets an exponent.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        out += d.digits.front();
        if (length > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        // The exponent counts from the first digit, hence kk - 1: digits "15" with point -6 give
        // "1.5e-7".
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
    // With a limit of 16, 1e15 is written out in full and 1e16 becomes "1e16".
    return layout(shortest_digits(value), 16);
}

std::string format_f32(float value)
{
    if (!std::isfinite(value)) {
        return "null";
    }
    // The float goes in unwidened: as a double, 0.8f would need the digits 0.800000011920929.
    return layout(shortest_digits(value), 13);
}

std::string quote_string(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // Plain char may be signed; a UTF-8 byte above 0x7F would then be negative, pass the `<
        // 0x20` test and index kHex out of range.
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

// Puts the comma and line break that a key or value needs in front of it. A value right after its
// key needs neither, and a top-level value has no level to ask.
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

void Writer::open(char bracket)
{
    // Must run before the push, so that comma and indent are those of the parent level.
    before_value();
    out_ += bracket;
    levels_.push_back({});
}

void Writer::close(char bracket)
{
    // Needs an open level. The flag is read before the pop and the indent is made after it, which
    // lines the bracket up with the parent.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline_indent();
    }
    out_ += bracket;
}

void Writer::begin_object()
{
    open('{');
}

void Writer::end_object()
{
    close('}');
}

void Writer::begin_array()
{
    open('[');
}

void Writer::end_array()
{
    close(']');
}

// The key takes the member's comma and indent; `after_key_` then keeps its value on the same line.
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
