// Track keys (MD5 of a title) and the fuzzy mark of a shown title, the text normalisation of fuzzy track
// matching and small text cuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// The lower-case hexadecimal MD5 of the text's bytes, 32 characters. The track key of a track is
// this digest of its title. Thread-safe: yes.
std::string compute_md5_hex(std::string_view text);

// Lower-case hexadecimal, two digits a byte. Thread-safe: yes.
std::string hex_text(std::span<const std::uint8_t> bytes);

// The mark a shown title gets after a fuzzy setlist match.
inline constexpr std::string_view kFuzzyMark = "(fuz) ";

// A shown title without its fuzzy mark: the track's title, whose digest is its key. Thread-safe: yes.
std::string strip_fuzzy_mark(std::string_view shown_title);

// Keeps only the Unicode letters and numbers of a UTF-8 text, each written as its full lower-case
// mapping (so a capital I with dot above becomes "i" and a combining dot). Invalid UTF-8
// sequences are dropped. Thread-safe: yes.
std::string normalize_for_matching(std::string_view text);

// The Unicode code points of a UTF-8 text; each invalid sequence becomes U+FFFD. Thread-safe: yes.
std::u32string utf8_code_points(std::string_view text);

// The first `max_chars` UTF-8 characters of a text (characters, not bytes: a character starts at every
// byte that is not a continuation byte). Thread-safe: yes.
std::string cut_to_chars(std::string_view text, std::size_t max_chars);

// The text without the ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end. Thread-safe: yes.
std::string_view trim_ascii_space(std::string_view text);

} // namespace qm
