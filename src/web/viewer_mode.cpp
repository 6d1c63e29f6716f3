// The viewer mode message.
#include "web/viewer_mode.hpp"

#include "feed/codec/viewer_codec.hpp"
#include "logging/net_log.hpp"

#include <utility>

namespace qm::web {

std::optional<feed::BrvDataPacket> build_mode_plaintext(std::uint8_t mode)
{
    // The result holds either bytes or an error, and the move further down is valid because the
    // error case returns here.
    auto data = feed::encode_ws_mode(feed::ViewerMode{mode});
    if (!data) {
        log::net_log().error("Failed to encode ws mode plaintext: {}", data.error());
        return std::nullopt;
    }
    // One packet carries the whole message, hence a total of 1 at order 0.
    feed::BrvDataPacket packet;
    packet.type = "mode";
    packet.total = 1;
    packet.order = 0;
    packet.total_packets = 1;
    packet.data = std::move(*data);
    return packet;
}

} // namespace qm::web
