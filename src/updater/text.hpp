// UTF-8 decoding and the Unicode white space the updater's texts split and trim at. Pure; no logging.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::updater {

// A byte that starts no valid UTF-8 sequence decodes as this value, one byte long.
inline constexpr char32_t kInvalidChar = 0xFFFF'FFFF;

struct DecodedChar
{
    char32_t code = kInvalidChar;
    std::size_t size = 1;
};

// The character starting at byte `at` (< text.size()): a well-formed sequence (no overlong form, no
// surrogate, at most U+10FFFF), or kInvalidChar for that one byte. Thread-safe: yes.
DecodedChar decode_utf8_char(std::string_view text, std::size_t at);

// U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000. Thread-safe: yes.
bool is_unicode_space(char32_t code);

// The text without Unicode white space at either end. Thread-safe: yes.
std::string_view trim_unicode_space(std::string_view text);

// Appends a Unicode scalar value as UTF-8. Thread-safe: yes.
void append_utf8(std::string& out, char32_t code);

} // namespace qm::updater
