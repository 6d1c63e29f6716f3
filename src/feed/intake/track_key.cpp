// Reading a track key from a 32-byte Hash field, and the hexadecimal text of any Hash.
#include "feed/intake/track_key.hpp"

namespace qm::feed {

namespace {

bool is_hex_digit(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string hex_encode_32(const TrackKey& hash)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(hash.size() * 2);
    for (std::uint8_t byte : hash) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::optional<std::string> read_md5_key_field(const TrackKey& hash)
{
    // Stripping NULs and white space from 32 bytes can only leave fewer than 32 digits, so the
    // field is a key exactly when every byte is a hexadecimal digit.
    std::string key;
    key.reserve(hash.size());
    for (std::uint8_t byte : hash) {
        if (!is_hex_digit(byte)) {
            return std::nullopt;
        }
        key.push_back(static_cast<char>(byte >= 'A' && byte <= 'F' ? byte - 'A' + 'a' : byte));
    }
    return key;
}

std::string hash_hex_or_text(const std::optional<std::string>& key, const TrackKey& hash)
{
    return key ? *key : hex_encode_32(hash);
}

} // namespace qm::feed
