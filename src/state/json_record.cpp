// The record reader: a pull reader over JSON text with serde-style messages and positions.
#include "state/json_record.hpp"

#include "util/message_text.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qm::json_record {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kAnyValue = "any valid JSON value";

// The texts of a list or an object cut short; `bracket` is either of its brackets.
std::string_view eof_inside(char bracket)
{
    return bracket == '[' || bracket == ']' ? kEofList : kEofObject;
}

std::string expected_comma_or(char close)
{
    return std::string("expected `,` or `") + close + '`';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

int hex_value(unsigned char c)
{
    // The result is 0 to 15, or -1 for a character that is no hex digit; the escape decoder relies
    // on the negative value to spot a bad digit.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Appends a code point in one to four bytes: U+20AC becomes E2 82 AC. Nothing is checked here, so
// the caller has to keep surrogates and values above 0x10FFFF out.
void push_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i)
{
    // The lead byte gives the length, the smallest code point that needs that length, and the
    // first payload bits. A continuation byte in the lead position matches none of the patterns
    // and yields 0.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes could be read.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and should
    // have been a single byte. UTF-16 surrogates and values past the last code point are refused
    // as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// A double narrowed to float as a numeric cast does: rounding to nearest, infinity beyond the range.
float narrow_to_float(double value)
{
    // Converting a double outside the range of float is undefined in C++, so only values within it
    // are cast directly. NaN compares false with everything and therefore has its own test.
    if (std::isnan(value) || std::fabs(value) <= static_cast<double>(FLT_MAX)) {
        return static_cast<float>(value);
    }
    // Halfway between FLT_MAX and 2^128 rounds up to infinity.
    const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // FLT_MAX is 2^128 - 2^104, so the halfway point lies at 2^128 - 2^103. 3.4028235e38 is a
    // little above FLT_MAX but below that point and becomes FLT_MAX; 1e39 becomes infinity.
    const float magnitude = std::fabs(value) < limit ? FLT_MAX : std::numeric_limits<float>::infinity();
    return value < 0 ? -magnitude : magnitude;
}

} // namespace

std::string ReadError::to_string() const
{
    // An error that has not been given a position yet prints as its message alone.
    if (!placed()) {
        return message;
    }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Unexpected Unexpected::boolean(bool value)
{
    return {value ? "boolean `true`" : "boolean `false`"};
}
Unexpected Unexpected::unsigned_integer(std::uint64_t value)
{
    return {"integer `" + std::to_string(value) + "`"};
}
Unexpected Unexpected::signed_integer(std::int64_t value)
{
    return {"integer `" + std::to_string(value) + "`"};
}
Unexpected Unexpected::floating(double value)
{
    return {"floating point `" + float_text_with_point(value) + "`"};
}
Unexpected Unexpected::string(std::string_view value)
{
    return {"string " + debug_quoted(value, C1Controls::kVerbatim)};
}
Unexpected Unexpected::null()
{
    return {"null"};
}
Unexpected Unexpected::sequence()
{
    return {"sequence"};
}
Unexpected Unexpected::map()
{
    return {"map"};
}
Unexpected Unexpected::unit_variant()
{
    return {"unit variant"};
}

// This builder and those after it set only the message. The position is filled in later by
// Reader::place(), because only the reader knows how far it has read.
ReadError missing_field(std::string_view field)
{
    return {"missing field `" + std::string(field) + "`"};
}
ReadError duplicate_field(std::string_view field)
{
    return {"duplicate field `" + std::string(field) + "`"};
}
ReadError invalid_length(std::size_t length, std::string_view expected)
{
    return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}
ReadError invalid_type(const Unexpected& unexpected, std::string_view expected)
{
    return {"invalid type: " + unexpected.text + ", expected " + std::string(expected)};
}
ReadError invalid_value(const Unexpected& unexpected, std::string_view expected)
{
    return {"invalid value: " + unexpected.text + ", expected " + std::string(expected)};
}
ReadError unknown_variant(std::string_view variant, std::span<const std::string_view> expected)
{
    // The wording follows the number of variants: "expected `a`", "expected `a` or `b`", or
    // "expected one of `a`, `b`, `c`".
    std::string message = "unknown variant `" + std::string(variant) + "`, ";
    if (expected.empty()) {
        return {message + "there are no variants"};
    }
    message += "expected ";
    if (expected.size() == 1) {
        message += "`" + std::string(expected[0]) + "`";
    } else if (expected.size() == 2) {
        message += "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
    } else {
        message += "one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i > 0) {
                message += ", ";
            }
            message += "`" + std::string(expected[i]) + "`";
        }
    }
    return {message};
}
ReadError custom_error(std::string message)
{
    return {std::move(message)};
}

// Builds the expectation used for short arrays, for example "struct P with 1 element" or "struct P
// with 3 elements".
std::string with_elements(std::string_view expected, std::size_t count)
{
    return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

Unexpected Value::unexpected() const
{
    // Describes a value that has already been read, for use in an error message. Scalars are shown
    // with their content, arrays and objects only by their kind.
    switch (kind) {
    case Kind::kNull:
        return Unexpected::null();
    case Kind::kBool:
        return Unexpected::boolean(boolean);
    case Kind::kUnsigned:
        return Unexpected::unsigned_integer(unsigned_value);
    case Kind::kSigned:
        return Unexpected::signed_integer(signed_value);
    case Kind::kFloat:
        return Unexpected::floating(float_value);
    case Kind::kString:
        return Unexpected::string(text);
    case Kind::kArray:
        return Unexpected::sequence();
    case Kind::kObject:
        return Unexpected::map();
    }
    return Unexpected::null();
}

Unexpected Reader::Number::unexpected() const
{
    switch (kind) {
    case Kind::kUnsigned:
        return Unexpected::unsigned_integer(u);
    case Kind::kSigned:
        return Unexpected::signed_integer(i);
    case Kind::kFloat:
        return Unexpected::floating(f);
    }
    return Unexpected::floating(f);
}

// ---- positions and primitive steps -------------------------------------------------------------

Reader::Reader(std::string_view text) : text_(text) {}

// Going through unsigned char keeps bytes from 0x80 up positive, so that no byte of the text can
// be mistaken for the -1 that marks its end.
int Reader::peek() const
{
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
}

// Consumes whitespace but not the character it returns, so calling it twice in a row gives the
// same answer. Only the four whitespace characters of JSON count.
int Reader::peek_whitespace()
{
    while (index_ < text_.size()) {
        const char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return static_cast<unsigned char>(c);
        }
        ++index_;
    }
    return -1;
}

ReadError Reader::error_at(std::size_t index, std::string message) const
{
    const std::string_view before = text_.substr(0, index);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto lines = static_cast<std::size_t>(
        std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
    return ReadError{std::move(message), lines + 1, index - start_of_line};
}

ReadError Reader::error(std::string message) const
{
    // For errors about text already consumed: the column is that of the last byte eaten.
    return error_at(index_, std::move(message));
}

ReadError Reader::peek_error(std::string message) const
{
    // For errors about the character being looked at, which is not consumed yet; one is added so
    // that the column includes it. At the end of the text there is no such character, hence the
    // limit. Swapping this for error() shifts the reported column by one.
    return error_at(std::min(index_ + 1, text_.size()), std::move(message));
}

ReadError Reader::place(ReadError error) const
{
    // An error keeps the first position it was given, so the place() calls of outer containers do
    // not move an error found deeper inside.
    if (error.placed()) {
        return error;
    }
    const ReadError here = this->error(std::string());
    error.line = here.line;
    error.column = here.column;
    return error;
}

// Counts one container level and has to be matched by leave() when it succeeds. On refusal the
// count is put back here, so the caller must return without calling leave().
ReadStatus Reader::enter()
{
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return peek_error("recursion limit exceeded");
    }
    return {};
}

ReadStatus Reader::parse_literal(int first)
{
    // The caller has seen the first letter but not eaten it. "tru" at the end of the text gives an
    // end-of-file error, while "trux" gives "expected ident". What follows a complete word is left
    // for the next step to judge.
    eat();
    const std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
    for (const char expected : rest) {
        if (index_ >= text_.size()) {
            return error(std::string(kEofValue));
        }
        const char c = text_[index_++];
        if (c != expected) {
            return error(std::string(kExpectedIdent));
        }
    }
    return {};
}

// Expects the opening quote to be eaten already and consumes up to and including the closing one.
// Text is appended to `out`, which may hold part of the string when an error is returned.
ReadStatus Reader::parse_string_into(std::string& out)
{
    while (true) {
        if (index_ >= text_.size()) {
            return error(std::string(kEofString));
        }
        const auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"') {
            ++index_;
            return {};
        }
        if (c == '\\') {
            ++index_;
            if (index_ >= text_.size()) {
                return error(std::string(kEofString));
            }
            const char e = text_[index_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto decode = [this]() -> ReadResult<std::uint32_t> {
                    // With fewer than four bytes left the position jumps to the end, so the error
                    // is reported there.
                    if (index_ + 4 > text_.size()) {
                        index_ = text_.size();
                        return error(std::string(kEofString));
                    }
                    std::uint32_t value = 0;
                    bool valid = true;
                    for (int k = 0; k < 4; ++k) {
                        const int h = hex_value(
                            static_cast<unsigned char>(text_[index_ + static_cast<std::size_t>(k)]));
                        valid = valid && h >= 0;
                        value = (value << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
                    }
                    index_ += 4;
                    if (!valid) {
                        return error("invalid escape");
                    }
                    return value;
                };
                auto first = decode();
                if (!first) {
                    return std::move(first).error();
                }
                const std::uint32_t n = *first;
                // A code unit from DC00 to DFFF is the second half of a surrogate pair and cannot
                // come first.
                if (n >= 0xDC00 && n <= 0xDFFF) {
                    return error("lone leading surrogate in hex escape");
                }
                // Outside the surrogate range, a single escape is already the complete code point.
                if (n < 0xD800 || n > 0xDBFF) {
                    push_utf8(out, n);
                    break;
                }
                for (const char expected : {'\\', 'u'}) {
                    if (index_ >= text_.size()) {
                        return error(std::string(kEofString));
                    }
                    if (text_[index_++] != expected) {
                        return error("unexpected end of hex escape");
                    }
                }
                auto second = decode();
                if (!second) {
                    return std::move(second).error();
                }
                if (*second < 0xDC00 || *second > 0xDFFF) {
                    return error("lone leading surrogate in hex escape");
                }
                push_utf8(out, (((n - 0xD800) << 10) | (*second - 0xDC00)) + 0x10000);
                break;
            }
            default:
                return error("invalid escape");
            }
            continue;
        }
        // Raw control bytes, a line break included, have to be written as escapes. The byte is
        // consumed first so that the error position includes it.
        if (c < 0x20) {
            ++index_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // Unescaped text is copied one whole UTF-8 sequence at a time, so a string that is read
        // successfully is well-formed UTF-8.
        const std::size_t length = utf8_sequence_length(text_, index_);
        if (length == 0) {
            ++index_;
            return error("invalid unicode code point");
        }
        out.append(text_.substr(index_, length));
        index_ += length;
    }
}

// Builds the error for a value of the wrong type, reading a scalar to be able to quote it. If the
// scalar is itself malformed, that error is returned instead. Arrays and objects are named without
// being read, so their error is placed before the bracket is consumed.
ReadError Reader::peek_invalid_type(std::string_view expected)
{
    ReadError err;
    const int c = peek();
    switch (c) {
    case 'n':
    case 't':
    case 'f':
        if (auto s = parse_literal(c); !s) {
            return std::move(s).error();
        }
        err = invalid_type(c == 'n' ? Unexpected::null() : Unexpected::boolean(c == 't'), expected);
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        auto n = parse_number();
        if (!n) {
            return std::move(n).error();
        }
        err = invalid_type(n->unexpected(), expected);
        break;
    }
    case '"': {
        eat();
        std::string text;
        if (auto s = parse_string_into(text); !s) {
            return std::move(s).error();
        }
        err = invalid_type(Unexpected::string(text), expected);
        break;
    }
    case '[':
        err = invalid_type(Unexpected::sequence(), expected);
        break;
    case '{':
        err = invalid_type(Unexpected::map(), expected);
        break;
    default:
        // No JSON value starts with this character, so there is no type to name.
        return peek_error(std::string(kExpectedValue));
    }
    return place(std::move(err));
}

// ---- numbers ---------------------------------------------------------------------------------

ReadResult<Reader::Number> Reader::parse_number()
{
    // Kept so that the conversion below can go over the whole number again, minus sign included.
    const std::size_t start = index_;
    bool positive = true;
    if (peek() == '-') {
        eat();
        positive = false;
    }
    if (index_ >= text_.size()) {
        return error(std::string(kEofValue));
    }
    const char first = text_[index_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // A leading zero may not be followed by another digit: "01" is refused, while "0" and
        // "0.5" are fine.
        if (is_digit(peek())) {
            return peek_error(std::string(kInvalidNumber));
        }
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (is_digit(peek())) {
            const auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests before multiplying, so that the product cannot wrap. 18446744073709551615 just
            // passes at its last digit; ending in 6 it sets the flag. The remaining digits are
            // still eaten, and the number is then converted as a float.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else if (!overflow) {
                significand = significand * 10 + digit;
            }
            eat();
        }
    } else {
        return error(std::string(kInvalidNumber));
    }
    bool fraction = false;
    if (peek() == '.') {
        fraction = true;
        eat();
        // At least one digit has to follow the point, so "1." is refused, with a separate message
        // when the text ends there.
        if (!is_digit(peek())) {
            return peek_error(std::string(peek() < 0 ? kEofValue : kInvalidNumber));
        }
        while (is_digit(peek())) {
            eat();
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        // An exponent makes the number a float even when its value is whole: 1e2 is not an integer
        // to read_integer().
        fraction = true;
        eat();
        if (peek() == '+' || peek() == '-') {
            eat();
        }
        if (index_ >= text_.size()) {
            return error(std::string(kEofValue));
        }
        if (!is_digit(static_cast<unsigned char>(text_[index_++]))) {
            return error(std::string(kInvalidNumber));
        }
        while (is_digit(peek())) {
            eat();
        }
    }
    Number number;
    if (!fraction && !overflow) {
        if (positive) {
            number.kind = Number::Kind::kUnsigned;
            number.u = significand;
            return number;
        }
        // "-0" and magnitudes below -2^63 are floats.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // 2^63 is handled apart because it does not fit a signed 64-bit integer before being
        // negated; -9223372036854775808 is therefore set directly as the minimum.
        if (significand != 0 && significand <= kMinMagnitude) {
            number.kind = Number::Kind::kSigned;
            number.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(significand);
            return number;
        }
        number.kind = Number::Kind::kFloat;
        // Negating the double rather than an integer keeps the sign of "-0".
        number.f = -static_cast<double>(significand);
        return number;
    }
    number.kind = Number::Kind::kFloat;
    const char* begin = text_.data() + start;
    const char* end = text_.data() + index_;
    double value = 0.0;
    // from_chars() ignores the locale, so the decimal separator is a point everywhere. The grammar
    // was checked above, so the range holds exactly one number.
    const auto result = std::from_chars(begin, end, value);
    // from_chars() reports too large and too small alike and leaves `value` untouched, but the
    // first is an error here and the second becomes zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal exponent of the leading digit.
        const std::string_view digits(begin, static_cast<std::size_t>(end - begin));
        long long exponent = 0;
        const auto e = digits.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view exp_text = digits.substr(e + 1);
            const bool negative_exp = !exp_text.empty() && exp_text.front() == '-';
            if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
                exp_text.remove_prefix(1);
            }
            for (const char c : exp_text) {
                // The cap keeps an exponent with very many digits from overflowing the sum; 100000
                // is already far beyond the range of a double.
                exponent = std::min<long long>(exponent * 10 + (c - '0'), 100000);
            }
            if (negative_exp) {
                exponent = -exponent;
            }
        }
        const std::string_view mantissa = digits.substr(0, e);
        const auto point = mantissa.find('.');
        // The digits before the point, with the minus sign cut off, so that positions in this view
        // are digit positions.
        const std::string_view integer_part =
            mantissa.substr(positive ? 0 : 1, point == std::string_view::npos ? std::string_view::npos
                                                                              : point - (positive ? 0 : 1));
        // The power of ten of the first non-zero digit: 3 for "1234", -3 for "0.001". A number
        // made only of zeros gets -100000, which puts it on the underflow side.
        long long leading = 0;
        const auto nonzero = integer_part.find_first_not_of('0');
        if (nonzero != std::string_view::npos) {
            leading = static_cast<long long>(integer_part.size() - nonzero) - 1;
        } else if (point != std::string_view::npos) {
            const std::string_view frac = mantissa.substr(point + 1);
            const auto fnz = frac.find_first_not_of('0');
            leading = fnz == std::string_view::npos ? -100000 : -static_cast<long long>(fnz) - 1;
        } else {
            leading = -100000;
        }
        // 1e400 gives 0 + 400 and is refused. 0.001e-400 gives -3 - 400 and becomes zero, with its
        // sign kept.
        if (leading + exponent > 0) {
            return error("number out of range");
        }
        value = positive ? 0.0 : -0.0;
    } else if (result.ec != std::errc() || std::isinf(value)) {
        return error("number out of range");
    }
    number.f = value;
    return number;
}

// Common start of the integer and float readers. `expected` serves only the message for a value
// that is not a number; whether the number fits the wanted type is for the caller to decide.
ReadResult<Reader::Number> Reader::read_number(std::string_view expected)
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    if (c == '-' || is_digit(c)) {
        return parse_number();
    }
    return peek_invalid_type(expected);
}

template <typename T> ReadResult<T> Reader::read_integer(std::string_view expected)
{
    auto number = read_number(expected);
    if (!number) {
        return std::move(number).error();
    }
    const Number& n = *number;
    // For a u8, 300 and -1 are invalid values, as they are integers out of range, while 1.0 is an
    // invalid type. "-0" also ends as an invalid type, because parse_number() returns it as a
    // float.
    switch (n.kind) {
    case Number::Kind::kUnsigned:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(n.u);
        }
        return place(invalid_value(Unexpected::unsigned_integer(n.u), expected));
    case Number::Kind::kSigned:
        // parse_number() uses this kind only for negative numbers, so an unsigned T refuses it
        // without comparing.
        if constexpr (std::is_signed_v<T>) {
            if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                n.i <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                return static_cast<T>(n.i);
            }
        }
        return place(invalid_value(Unexpected::signed_integer(n.i), expected));
    case Number::Kind::kFloat:
        break;
    }
    return place(invalid_type(Unexpected::floating(n.f), expected));
}

// The name passed here and in the readers below appears in messages as the expected type, so it is
// visible in error texts.
ReadResult<std::uint8_t> Reader::read_u8()
{
    return read_integer<std::uint8_t>("u8");
}
ReadResult<std::uint16_t> Reader::read_u16()
{
    return read_integer<std::uint16_t>("u16");
}
ReadResult<std::uint32_t> Reader::read_u32()
{
    return read_integer<std::uint32_t>("u32");
}
ReadResult<std::uint64_t> Reader::read_u64()
{
    return read_integer<std::uint64_t>("u64");
}
ReadResult<std::int32_t> Reader::read_i32()
{
    return read_integer<std::int32_t>("i32");
}
ReadResult<std::int64_t> Reader::read_i64()
{
    return read_integer<std::int64_t>("i64");
}

// Integers convert straight to T (one rounding); a JSON float is a double, narrowed for f32.
template <typename T> ReadResult<T> Reader::read_float(std::string_view expected)
{
    auto number = read_number(expected);
    if (!number) {
        return std::move(number).error();
    }
    switch (number->kind) {
    case Number::Kind::kUnsigned:
        return static_cast<T>(number->u);
    case Number::Kind::kSigned:
        return static_cast<T>(number->i);
    case Number::Kind::kFloat:
        break;
    }
    // A number within the range of double but beyond that of float, such as 1e39, turns into
    // infinity here. One beyond double, such as 1e999, has already been refused by parse_number().
    if constexpr (std::is_same_v<T, float>) {
        return narrow_to_float(number->f);
    } else {
        return number->f;
    }
}

ReadResult<double> Reader::read_f64()
{
    return read_float<double>("f64");
}

ReadResult<float> Reader::read_f32()
{
    return read_float<float>("f32");
}

// Follows the same grammar as parse_number() but computes no value, so 1e999 passes when it is
// only skipped. The caller has already eaten any minus sign.
ReadStatus Reader::skip_number()
{
    auto next_or_null = [this]() -> int {
        if (index_ >= text_.size()) {
            // The end of the text is turned into 0, which is no digit, so a lone "-" there is
            // reported as an invalid number.
            return 0;
        }
        return static_cast<unsigned char>(text_[index_++]);
    };
    const int first = next_or_null();
    if (first == '0') {
        if (is_digit(peek())) {
            return peek_error(std::string(kInvalidNumber));
        }
    } else if (first >= '1' && first <= '9') {
        while (is_digit(peek())) {
            eat();
        }
    } else {
        return error(std::string(kInvalidNumber));
    }
    if (peek() == '.') {
        eat();
        if (!is_digit(peek())) {
            return peek_error(std::string(kInvalidNumber));
        }
        while (is_digit(peek())) {
            eat();
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') {
            eat();
        }
        if (!is_digit(next_or_null())) {
            return error(std::string(kInvalidNumber));
        }
        while (is_digit(peek())) {
            eat();
        }
    }
    return {};
}

// ---- other scalars ---------------------------------------------------------------------------

ReadResult<bool> Reader::read_bool()
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    if (c == 't' || c == 'f') {
        if (auto s = parse_literal(c); !s) {
            return std::move(s).error();
        }
        return c == 't';
    }
    return peek_invalid_type("a boolean");
}

// Reads a string under a caller-chosen description, which read_string() and the variant names of
// read_enum() share. A value of another type is read only to describe it in the error.
ReadResult<std::string> Reader::read_identifier(std::string_view expected)
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    if (c != '"') {
        return peek_invalid_type(expected);
    }
    eat();
    std::string text;
    if (auto s = parse_string_into(text); !s) {
        return std::move(s).error();
    }
    return text;
}

ReadResult<std::string> Reader::read_string()
{
    return read_identifier("a string");
}

// Lets a caller handle an optional value: on false only whitespace was consumed and the value can
// still be read. The end of the text also gives false, and the read that follows reports it.
ReadResult<bool> Reader::read_null()
{
    if (peek_whitespace() != 'n') {
        return false;
    }
    if (auto s = parse_literal('n'); !s) {
        return std::move(s).error();
    }
    return true;
}

// Accepts null and nothing else; unlike read_null(), another value or the end of the text is an
// error.
ReadStatus Reader::read_unit()
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    if (c == 'n') {
        return parse_literal('n');
    }
    return peek_invalid_type("unit");
}

// Belongs after the outermost value. Whitespace may follow it, anything else is refused.
ReadStatus Reader::finish()
{
    if (peek_whitespace() >= 0) {
        return peek_error(std::string(kTrailingCharacters));
    }
    return {};
}

// Checks and discards one value of any kind. Open containers are kept in a vector instead of in
// nested calls, so deep nesting uses neither the call stack nor the depth count of enter().
ReadStatus Reader::skip_value()
{
    std::vector<char> stack;
    // The innermost open container while a value inside it is being read, or 0 at the outermost
    // level; `stack` holds the containers around it.
    char enclosing = 0;
    while (true) {
        const int c = peek_whitespace();
        if (c < 0) {
            return peek_error(std::string(kEofValue));
        }
        // The bracket of the container to go on with after this value; it stays 0 when the value
        // was a scalar.
        char frame = 0;
        switch (c) {
        case 'n':
        case 't':
        case 'f':
            if (auto s = parse_literal(c); !s) {
                return s;
            }
            break;
        case '-':
            eat();
            if (auto s = skip_number(); !s) {
                return s;
            }
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (auto s = skip_number(); !s) {
                return s;
            }
            break;
        case '"': {
            eat();
            std::string ignored;
            if (auto s = parse_string_into(ignored); !s) {
                return s;
            }
            break;
        }
        case '[':
        case '{':
            // The surrounding container is put aside before the new one is opened, to be taken
            // back when the new one closes.
            if (enclosing != 0) {
                stack.push_back(enclosing);
                enclosing = 0;
            }
            eat();
            frame = static_cast<char>(c);
            break;
        default:
            return peek_error(std::string(kExpectedValue));
        }
        bool accept_comma = false;
        // After a scalar, reading goes on in the container around it, where a comma may now
        // follow. If there is none, the scalar was the whole value.
        if (frame == 0) {
            if (enclosing != 0) {
                frame = enclosing;
                enclosing = 0;
            } else if (!stack.empty()) {
                frame = stack.back();
                stack.pop_back();
            } else {
                return {};
            }
            accept_comma = true;
        }
        // Closes as many containers as end at this point, so "]]}" is handled in one visit. Just
        // after an opening bracket no comma is accepted, so "[," falls through and is refused as a
        // missing value.
        while (true) {
            const int d = peek_whitespace();
            if (d == ',' && accept_comma) {
                eat();
                break;
            }
            if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
                eat();
                // The outermost container has just closed, so the value is complete.
                if (stack.empty()) {
                    return {};
                }
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (d < 0) {
                return peek_error(std::string(eof_inside(frame)));
            }
            // A value was followed by neither a comma nor the matching bracket.
            if (accept_comma) {
                return peek_error(expected_comma_or(frame == '[' ? ']' : '}'));
            }
            break;
        }
        // In an object the key and its colon are consumed here, so the outer loop finds itself at
        // a value in both kinds of container. In [1,{"a":2}] the key is eaten before the round
        // that reads 2.
        if (frame == '{') {
            const int k = peek_whitespace();
            if (k < 0) {
                return peek_error(std::string(kEofObject));
            }
            if (k != '"') {
                return peek_error("key must be a string");
            }
            eat();
            std::string ignored;
            if (auto s = parse_string_into(ignored); !s) {
                return s;
            }
            if (auto s = parse_colon(); !s) {
                return s;
            }
        }
        enclosing = frame;
    }
}

// Reads a value of unknown shape into a tree. Arrays and objects come back here for each element
// through read_list() and read_object(), whose depth check also bounds this recursion.
ReadResult<Value> Reader::read_any()
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    Value value;
    switch (c) {
    case 'n':
    case 't':
    case 'f': {
        if (auto s = parse_literal(c); !s) {
            return std::move(s).error();
        }
        value.kind = c == 'n' ? Value::Kind::kNull : Value::Kind::kBool;
        value.boolean = c == 't';
        return value;
    }
    case '"': {
        eat();
        if (auto s = parse_string_into(value.text); !s) {
            return std::move(s).error();
        }
        value.kind = Value::Kind::kString;
        return value;
    }
    case '[':
    case '{': {
        const auto read_into = [this](std::vector<Value>& values) -> ReadStatus {
            auto item = read_any();
            if (!item) {
                return std::move(item).error();
            }
            values.push_back(std::move(item).value());
            return {};
        };
        ReadStatus status;
        if (c == '[') {
            // The elements go to `items` in the order of the text.
            value.kind = Value::Kind::kArray;
            status = read_list(kAnyValue, [&](std::size_t) { return read_into(value.items); });
        } else {
            value.kind = Value::Kind::kObject;
            status = read_object(kAnyValue, [&](MapAccess& map) {
                return map.read_members([&](const std::string& key) -> ReadStatus {
                    // The colon has to be consumed here because next_key() stops right after the
                    // key.
                    if (auto s = map.colon(); !s) {
                        return s;
                    }
                    // keys and members grow together, so keys[i] names members[i]. A repeated key
                    // is kept as a second entry, not merged or refused.
                    value.keys.push_back(key);
                    return read_into(value.members);
                });
            });
        }
        if (!status) {
            return std::move(status).error();
        }
        return value;
    }
    default:
        break;
    }
    if (c == '-' || is_digit(c)) {
        auto n = parse_number();
        if (!n) {
            return std::move(n).error();
        }
        switch (n->kind) {
        case Number::Kind::kUnsigned:
            value.kind = Value::Kind::kUnsigned;
            value.unsigned_value = n->u;
            break;
        case Number::Kind::kSigned:
            value.kind = Value::Kind::kSigned;
            value.signed_value = n->i;
            break;
        case Number::Kind::kFloat:
            value.kind = Value::Kind::kFloat;
            value.float_value = n->f;
            break;
        }
        return value;
    }
    return peek_error(std::string(kExpectedValue));
}

// ---- containers --------------------------------------------------------------------------------

ReadResult<bool> Reader::next_in_container(bool& first, char close)
{
    // Moves to the next element and says whether there is one. The closing bracket is only looked
    // at, because end_seq() or end_map() consumes it later. `first` tells whether a comma is due.
    int c = peek_whitespace();
    if (c == close) {
        return false;
    }
    // After the first element a comma is required. In "[,1]" the comma is passed on as if it began
    // an element, and the reader of that element refuses it.
    if (c == ',' && !first) {
        eat();
        c = peek_whitespace();
    } else if (c >= 0) {
        if (!first) {
            return peek_error(expected_comma_or(close));
        }
        first = false;
    } else {
        return peek_error(std::string(eof_inside(close)));
    }
    // Reached with a closing bracket only after a comma, as in "[1,]"; a bracket without one
    // returned above.
    if (c == close) {
        return peek_error(std::string(kTrailingComma));
    }
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    return true;
}

ReadResult<bool> SeqAccess::next()
{
    auto more = reader_.next_in_container(first_, ']');
    // Counts elements begun, not elements finished, so the index of the current one is count() -
    // 1.
    if (more && *more) {
        ++count_;
    }
    return more;
}

// Stops just behind the key's closing quote and leaves the colon alone. That lets
// read_struct_object() report a repeated key at the key itself.
ReadResult<bool> MapAccess::next_key(std::string& key)
{
    Reader& r = reader_;
    auto more = r.next_in_container(first_, '}');
    if (!more || !*more) {
        return more;
    }
    if (r.peek() != '"') {
        return r.peek_error("key must be a string");
    }
    r.eat();
    key.clear();
    if (auto s = r.parse_string_into(key); !s) {
        return std::move(s).error();
    }
    return true;
}

// `read_member` has to consume the colon and the value, by colon() and a read or by skip_value().
// Otherwise the next round meets the leftover and fails. Its first error ends the loop. `key` is
// reused, so a reference to it holds the next key afterwards.
ReadStatus MapAccess::read_members(const std::function<ReadStatus(const std::string& key)>& read_member)
{
    std::string key;
    while (true) {
        auto more = next_key(key);
        if (!more) {
            return std::move(more).error();
        }
        if (!*more) {
            return {};
        }
        if (auto s = read_member(key); !s) {
            return s;
        }
    }
}

// The end of the text counts as an unfinished object here, since a colon is only looked for behind
// a key.
ReadStatus Reader::parse_colon()
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofObject));
    }
    if (c != ':') {
        return peek_error("expected `:`");
    }
    eat();
    return {};
}

ReadStatus MapAccess::colon()
{
    return reader_.parse_colon();
}

// To be called directly after the key, since it consumes the colon as well as the value.
ReadStatus MapAccess::skip_value()
{
    if (auto s = colon(); !s) {
        return s;
    }
    return reader_.skip_value();
}

// Consumes the closing bracket once the body is done. A body that wants a fixed number of elements
// stops early, so leftovers show up here: reading two elements of [1,2,3] ends in "trailing
// characters", and [1,2,] in "trailing comma".
ReadStatus Reader::end_seq()
{
    const int c = peek_whitespace();
    if (c == ']') {
        eat();
        return {};
    }
    if (c == ',') {
        eat();
        if (peek_whitespace() == ']') {
            return peek_error(std::string(kTrailingComma));
        }
        return peek_error(std::string(kTrailingCharacters));
    }
    if (c < 0) {
        return peek_error(std::string(kEofList));
    }
    return peek_error(std::string(kTrailingCharacters));
}

// Like end_seq(), but any comma is reported as a trailing one, without looking at what follows.
ReadStatus Reader::end_map()
{
    const int c = peek_whitespace();
    if (c == '}') {
        eat();
        return {};
    }
    if (c == ',') {
        return peek_error(std::string(kTrailingComma));
    }
    if (c < 0) {
        return peek_error(std::string(kEofObject));
    }
    return peek_error(std::string(kTrailingCharacters));
}

// The frame shared by arrays and objects: check the bracket, count the depth, run the body, undo
// the depth, look for the closing bracket. The body reads the contents but must leave that bracket
// alone.
ReadStatus Reader::read_container(char open, std::string_view expected,
                                  const std::function<ReadStatus()>& body)
{
    const int c = peek_whitespace();
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    if (c != open) {
        return peek_invalid_type(expected);
    }
    // Comes before the bracket is eaten, so that a recursion error points at the bracket.
    if (auto s = enter(); !s) {
        return s;
    }
    eat();
    ReadStatus result = body();
    leave();
    // The closing bracket is looked for even after a failure, so that the error is placed after it.
    ReadStatus end = open == '[' ? end_seq() : end_map();
    // The body's error wins over a missing bracket. If it has no position yet it gets the current
    // one: a field missing from "{}" is reported at column 2, behind the brace. An error placed
    // deeper inside keeps its own.
    if (!result) {
        return place(std::move(result).error());
    }
    return end;
}

// The SeqAccess lives only as long as the body runs, so a body must not keep a reference to it.
ReadStatus Reader::read_array(std::string_view expected, const std::function<ReadStatus(SeqAccess&)>& body)
{
    return read_container('[', expected, [&] {
        SeqAccess seq(*this);
        return body(seq);
    });
}

ReadStatus Reader::read_object(std::string_view expected, const std::function<ReadStatus(MapAccess&)>& body)
{
    return read_container('{', expected, [&] {
        MapAccess map(*this);
        return body(map);
    });
}

// ---- records -----------------------------------------------------------------------------------

ReadStatus Reader::read_struct(const StructShape& shape,
                               const std::function<ReadStatus(std::size_t)>& read_field)
{
    // A record may also be written as an array, with its fields in the order of the shape.
    // Reordering the shape therefore changes which element goes to which field. Elements beyond
    // the last field are refused by end_seq().
    if (peek_whitespace() == '[') {
        return read_array(shape.expected, [&](SeqAccess& seq) -> ReadStatus {
            for (std::size_t i = 0; i < shape.fields.size(); ++i) {
                auto more = seq.next();
                if (!more) {
                    return std::move(more).error();
                }
                if (!*more) {
                    // A short array is fine only when every remaining field has a default.
                    for (std::size_t k = i; k < shape.fields.size(); ++k) {
                        // Stricter than the object form, which complains only about kRequired:
                        // here a field with any mark other than kDefault must be present. With
                        // three fields of which only the last has a default, two elements are
                        // enough and one gives "invalid length 1".
                        if (shape.fields[k].absent != Absent::kDefault) {
                            return invalid_length(i, with_elements(shape.expected, shape.fields.size()));
                        }
                    }
                    return {};
                }
                if (auto s = read_field(i); !s) {
                    return s;
                }
            }
            return {};
        });
    }
    // Anything else is the object form or is refused as it would be.
    return read_struct_object(shape, read_field);
}

ReadStatus Reader::read_struct_object(const StructShape& shape,
                                      const std::function<ReadStatus(std::size_t)>& read_field)
{
    return read_object(shape.expected, [&](MapAccess& map) -> ReadStatus {
        // One flag per field of the shape, used both to refuse a second occurrence and to find
        // missing fields at the end.
        std::vector<bool> present(shape.fields.size(), false);
        auto members = map.read_members([&](const std::string& key) -> ReadStatus {
            const auto it = std::find_if(shape.fields.begin(), shape.fields.end(),
                                         [&](const FieldShape& f) { return f.name == key; });
            if (it == shape.fields.end()) {
                // An unknown member is skipped with its value. It sets no flag, so repeating it is
                // not an error.
                return map.skip_value();
            }
            const auto index = static_cast<std::size_t>(it - shape.fields.begin());
            // Checked before the colon, so that the error points at the repeated key.
            if (present[index]) {
                return duplicate_field(it->name);
            }
            present[index] = true;
            if (auto s = map.colon(); !s) {
                return s;
            }
            return read_field(index);
        });
        if (!members) {
            return members;
        }
        // Done only after all members were read, since they may come in any order. Of several
        // missing required fields, the first in shape order is named. This error is placed by
        // read_container().
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (!present[i] && shape.fields[i].absent == Absent::kRequired) {
                return missing_field(shape.fields[i].name);
            }
        }
        return {};
    });
}

// Reads exactly `size` elements. With fewer, the error gives the number found and uses
// `length_expected`, whereas `expected` describes a value that is no array. Surplus elements are
// left for end_seq() to refuse.
ReadStatus Reader::read_tuple(std::string_view expected, std::string_view length_expected, std::size_t size,
                              const std::function<ReadStatus(std::size_t)>& read_element)
{
    return read_array(expected, [&](SeqAccess& seq) -> ReadStatus {
        for (std::size_t i = 0; i < size; ++i) {
            auto more = seq.next();
            if (!more) {
                return std::move(more).error();
            }
            if (!*more) {
                return invalid_length(i, length_expected);
            }
            if (auto s = read_element(i); !s) {
                return s;
            }
        }
        return {};
    });
}

// Takes any number of elements, including none. `read_element` gets the index of the current
// element and has to consume it completely.
ReadStatus Reader::read_list(std::string_view expected,
                             const std::function<ReadStatus(std::size_t)>& read_element)
{
    return read_array(expected, [&](SeqAccess& seq) -> ReadStatus {
        while (true) {
            auto more = seq.next();
            if (!more) {
                return std::move(more).error();
            }
            if (!*more) {
                return {};
            }
            if (auto s = read_element(seq.count() - 1); !s) {
                return s;
            }
        }
    });
}

// Reads a variant as a bare name or as an object with one member, the name leading to its payload.
// Returns the index of the variant in the shape; the payload goes wherever `read_payload` stores
// it.
ReadResult<std::size_t> Reader::read_enum(const EnumShape& shape,
                                          const std::function<ReadStatus(std::size_t)>& read_payload)
{
    std::vector<std::string_view> names;
    names.reserve(shape.variants.size());
    for (const VariantShape& v : shape.variants) {
        names.push_back(v.name);
    }
    auto read_variant = [&]() -> ReadResult<std::size_t> {
        auto name = read_identifier("variant identifier");
        if (!name) {
            return std::move(name).error();
        }
        const auto it = std::find(names.begin(), names.end(), *name);
        if (it == names.end()) {
            // Placed at once, so that the position is right behind the unknown name rather than
            // behind whatever is read later.
            return place(unknown_variant(*name, names));
        }
        return static_cast<std::size_t>(it - names.begin());
    };

    const int c = peek_whitespace();
    if (c == '"') {
        auto index = read_variant();
        if (!index) {
            return index;
        }
        // A bare name is enough only for a variant without payload. The other kinds say what was
        // expected, and their errors carry no position until an enclosing container places them.
        switch (shape.variants[*index].kind) {
        case VariantKind::kUnit:
            return index;
        case VariantKind::kNewtype:
            return invalid_type(Unexpected::unit_variant(), "newtype variant");
        case VariantKind::kTuple:
            return invalid_type(Unexpected::unit_variant(), "tuple variant");
        case VariantKind::kStruct:
            return invalid_type(Unexpected::unit_variant(), "struct variant");
        }
        return index;
    }
    if (c == '{') {
        // The object form counts as a level of nesting like any container, so variants nested in
        // payloads come under the same depth limit.
        if (auto s = enter(); !s) {
            return std::move(s).error();
        }
        eat();
        // The steps are wrapped in a lambda so that leave() runs once after it, whichever step
        // fails.
        auto run = [&]() -> ReadResult<std::size_t> {
            auto index = read_variant();
            if (!index) {
                return index;
            }
            if (auto s = parse_colon(); !s) {
                return std::move(s).error();
            }
            // A variant without payload may also be written with null, as in {"Name": null};
            // `read_payload` is not called for it.
            ReadStatus payload =
                shape.variants[*index].kind == VariantKind::kUnit ? read_unit() : read_payload(*index);
            if (!payload) {
                return std::move(payload).error();
            }
            return index;
        };
        auto index = run();
        leave();
        if (!index) {
            return index;
        }
        // Only the closing brace may follow the payload, so a second member is refused at its
        // comma.
        const int end = peek_whitespace();
        if (end == '}') {
            eat();
            return index;
        }
        if (end < 0) {
            return error(std::string(kEofObject));
        }
        return error(std::string(kExpectedValue));
    }
    if (c < 0) {
        return peek_error(std::string(kEofValue));
    }
    return peek_error(std::string(kExpectedValue));
}

} // namespace qm::json_record
