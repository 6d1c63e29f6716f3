// Track keys, matching normalisation (expected digests from Python's hashlib) and the character cut.
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(ComputeMd5Hex, KnownDigests)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"Ça Va 2", "27019d48032a087da23ad485b04f39e9"},
        {"Björk – Jóga", "aa5fb1e8e5a3ceaa5aeab9cc2e54c956"},
        {"日本語のタイトル", "3ae504d8cbd8918403dbeb84f64600d9"},
    };
    for (const auto& [title, digest] : cases) {
        EXPECT_EQ(compute_md5_hex(title), digest) << title;
    }
}

TEST(ComputeMd5Hex, HashesEmbeddedNulBytes)
{
    const std::string with_nul("a\0b", 3);
    EXPECT_NE(compute_md5_hex(with_nul), compute_md5_hex("a"));
    EXPECT_EQ(compute_md5_hex(with_nul).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(NormalizeForMatching, Table)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Ça Va 2", "çava2"},
        {"Artist Name - Song Title (Remix)", "artistnamesongtitleremix"},
        {"İ", "i\u0307"}, // full mapping: small i and a combining dot above
        {"ß", "ß"},       // no upper-case folding to "ss"
        {"STRASSE Straße", "strassestraße"},
        {"ΟΔΟΣ", "οδοσ"}, // each character on its own: no final-sigma rule
        {"Ⅻ ½ ٣", "ⅻ½٣"}, // letter numbers, other numbers, other scripts' digits
        {"日本語のタイトル", "日本語のタイトル"},
        {"!?-–()…  \t\n", ""}, // punctuation and space only
        {"", ""},
        {"a\xff\xc3z", "az"}, // invalid UTF-8 is dropped
        {"DJ-Mix 2024 ★ ♫", "djmix2024"},
    };
    for (const auto& [text, normalized] : cases) {
        EXPECT_EQ(normalize_for_matching(text), normalized) << text;
    }
}

TEST(CutToChars, CountsCharactersNotBytes)
{
    const struct
    {
        std::string text;
        std::size_t max_chars;
        std::string cut;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"a\xC3\xA9z", 2, "a\xC3\xA9"}, // a two-byte character is kept whole
        {"\xE6\x97\xA5\xE6\x9C\xAC", 1, "\xE6\x97\xA5"},
        {"\xF0\x9F\x8E\xB5x", 1, "\xF0\x9F\x8E\xB5"},
        {"", 128, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut_to_chars(c.text, c.max_chars), c.cut) << c.text;
    }
}

} // namespace
} // namespace qm
