// The chat's receive of any data: a record or an error, and nothing remembered from a failure.
// Input: one byte picking the form, then the rest. 0: the rest as it arrives (it almost never decrypts);
// 1: the rest as a plaintext, sealed here under the key nobody set with its first 12 bytes as the nonce
// (so the record reader behind the tag is reached), received twice: a success is remembered once.
#include "web/chat_state.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // A fresh state for each input, so that nonces of earlier inputs do not hide this one's outcome.
    qm::web::SharedChatState chat;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::vector<std::uint8_t> blob;
    if (data[0] % 2 == 0) {
        blob.assign(rest.begin(), rest.end());
    } else {
        std::array<std::uint8_t, qm::web::kChatNonceSize> nonce{};
        const std::size_t taken = std::min(rest.size(), nonce.size());
        std::copy_n(rest.begin(), taken, nonce.begin());
        const auto sealed =
            qm::web::build_message_ciphers(std::nullopt).group.seal(nonce, rest.subspan(taken));
        check(sealed.has_value());
        blob.assign(nonce.begin(), nonce.end());
        blob.insert(blob.end(), sealed->begin(), sealed->end());
    }
    const auto first = chat.receive(blob);
    check(chat.remembered_nonces() == (first ? 1U : 0U));
    const auto second = chat.receive(blob);
    check(!second);
    check(chat.remembered_nonces() == (first ? 1U : 0U));
    check(chat.history().empty());
    return 0;
}
