// The OpenSSL error queue read out entry by entry.
#include "web/openssl_errors.hpp"

#include <openssl/err.h>

#include <array>

namespace qm::web {

std::string take_openssl_errors(std::string_view fallback)
{
    std::string text;
    // The queue holds at most ERR_NUM_ERRORS entries; the bound only guards against a queue that refills.
    for (int i = 0; i < 64; ++i) {
        const unsigned long code = ERR_get_error();
        if (code == 0) {
            break;
        }
        std::array<char, 256> entry{};
        ERR_error_string_n(code, entry.data(), entry.size());
        if (!text.empty()) {
            text.append("; ");
        }
        text.append(entry.data());
    }
    ERR_clear_error();
    return text.empty() ? std::string(fallback) : text;
}

} // namespace qm::web
