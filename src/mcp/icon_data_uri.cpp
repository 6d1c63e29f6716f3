// The logo data URI.
#include "mcp/icon_data_uri.hpp"

#include <openssl/evp.h>

#include <string_view>

namespace qm::mcp {

// Base64-encodes PNG bytes behind a fixed prefix, and keeps one such text per IconDataUri.
std::string png_data_uri(std::span<const std::uint8_t> png)
{
    static constexpr std::string_view kPrefix = "data:image/png;base64,";
    std::string uri(kPrefix);
    // Each started group of 3 bytes gives 4 characters: 4 bytes give 4 * (6 / 3) = 8.
    const std::size_t encoded = 4 * ((png.size() + 2) / 3);
    uri.resize(kPrefix.size() + encoded + 1); // EVP_EncodeBlock writes a terminating NUL
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(uri.data() + kPrefix.size()),
                                        png.data(), static_cast<int>(png.size()));
    uri.resize(kPrefix.size() + static_cast<std::size_t>(written));
    return uri;
}

const std::string& IconDataUri::get()
{
    // A loader that throws leaves once_ unset, so the next call tries again.
    std::call_once(once_, [this] { uri_ = png_data_uri(load_()); });
    return uri_;
}

} // namespace qm::mcp
