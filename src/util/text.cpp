// MD5 track keys through OpenSSL EVP and matching normalisation through ICU.
#include "util/text.hpp"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace qm {

std::string compute_md5_hex(std::string_view text)
{
    // Sized for the largest digest OpenSSL produces; MD5 fills 16 bytes of it, and only those go
    // into the key.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; a wrong key would be worse than an exception.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != 16) {
        throw std::runtime_error("MD5 digest failed");
    }
    return hex_text(std::span<const std::uint8_t>(digest.data(), length));
}

std::string hex_text(std::span<const std::uint8_t> bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high half of the byte comes first: 0xAF is written as "af".
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0x0f];
    }
    return out;
}

std::string strip_fuzzy_mark(std::string_view shown_title)
{
    // On a title shorter than the mark substr gives what there is, so the comparison fails without
    // throwing. One mark is removed: "(fuz) (fuz) A" becomes "(fuz) A".
    if (shown_title.substr(0, kFuzzyMark.size()) == kFuzzyMark) {
        shown_title.remove_prefix(kFuzzyMark.size());
    }
    return std::string(shown_title);
}

namespace {

bool is_letter_or_number(UChar32 c)
{
    // Wider than the letter categories: it also takes combining vowel signs, without which words
    // of many Indic scripts would lose their vowels.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    // Superscript two and the fraction one half are in this category, so they are kept too.
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// Full lower-case mapping of one character, out of context (a lone capital sigma stays a medial
// sigma), appended as UTF-8.
void append_lower(std::string& out, UChar32 c)
{
    // Two UTF-16 units hold any code point; those above U+FFFF need a surrogate pair.
    std::array<UChar, 2> source{};
    int32_t source_length = 0;
    UBool error = false;
    U16_APPEND(source.data(), source_length, static_cast<int32_t>(source.size()), c, error);
    std::array<UChar, 8> lower{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(),
                                              source_length, "", &status);
    // A character that cannot be converted adds nothing to the output. An exactly filled buffer
    // only gives a warning, which U_FAILURE does not count.
    if (U_FAILURE(status) || error) {
        return;
    }
    // U16_NEXT moves i by one or two units and joins a surrogate pair, so each pass writes one
    // whole code point, at most four UTF-8 bytes.
    for (int32_t i = 0; i < lower_length;) {
        UChar32 mapped = 0;
        U16_NEXT(lower.data(), i, lower_length, mapped);
        std::array<char, 4> bytes{};
        int32_t n = 0;
        UBool append_error = false;
        U8_APPEND(bytes.data(), n, static_cast<int32_t>(bytes.size()), mapped, append_error);
        if (!append_error) {
            out.append(bytes.data(), static_cast<std::size_t>(n));
        }
    }
}

} // namespace

// Texts that differ only in case, spacing or punctuation give the same result: "AC/DC - T.N.T."
// becomes "acdctnt". Accents stay, and a text without letters or numbers becomes empty.
std::string normalize_for_matching(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // ASCII is settled here without calling ICU; each byte below 0x80 is a whole character in
        // UTF-8.
        if (bytes[i] < 0x80) {
            const char c = static_cast<char>(bytes[i++]);
            if (c >= 'A' && c <= 'Z') {
                out.push_back(static_cast<char>(c - 'A' + 'a'));
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out.push_back(c);
            }
            continue;
        }
        UChar32 c = 0;
        // Moves i past the sequence, or past the ill-formed bytes with c negative, so the loop
        // advances either way.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && is_letter_or_number(c)) {
            append_lower(out, c);
        }
    }
    return out;
}

std::u32string utf8_code_points(std::string_view text)
{
    std::u32string out;
    // Every code point takes at least one byte, so the byte count is an upper bound and the string
    // does not grow again.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string cut_to_chars(std::string_view text, std::size_t max_chars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each character starts at a byte that is not a continuation byte (10xxxxxx).
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            // Tested before counting, so the cut falls where the next character starts and never
            // inside one. For "aéb" and 2 characters, the b at byte 3 stops the loop and the three
            // bytes of "aé" are returned.
            if (chars == max_chars) {
                return std::string(text.substr(0, i));
            }
            ++chars;
        }
    }
    return std::string(text);
}

// The result points into the caller's characters and is valid only as long as they are.
std::string_view trim_ascii_space(std::string_view text)
{
    constexpr std::string_view kSpaces = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    // The second search cannot fail, since a non-space character was found. For " ab " the
    // positions are 1 and 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

} // namespace qm
