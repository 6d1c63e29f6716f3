// New node ids and their display forms.
#include "net/link/discovery/node_id.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>

namespace qm::link {

NodeId random_node_id()
{
    // Each thread seeds its own generator on first use, so no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    return node_id_from_draws([] { return static_cast<std::uint32_t>(generator()); });
}

std::string fmt_node_id_hex(const NodeId& id)
{
    std::string text = "0x";
    text.reserve(18);
    for (const std::uint8_t byte : id.bytes) {
        constexpr char kDigits[] = "0123456789abcdef";
        // The high half of the byte goes first and leading zeros are kept: 0x0A gives "0a". Eight
        // bytes give 16 digits plus the prefix.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string fmt_node_id_hex(const SessionId& id)
{
    return fmt_node_id_hex(id.node_id);
}

std::string debug_string(const NodeId& id)
{
    // The bytes print as decimal numbers here, so 0x21 shows as 33.
    return fmt::format("NodeId([{}])", fmt::join(id.bytes, ", "));
}

std::string debug_string(const SessionId& id)
{
    return fmt::format("SessionId({})", debug_string(id.node_id));
}

} // namespace qm::link
