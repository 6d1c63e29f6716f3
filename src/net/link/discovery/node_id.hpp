// Link node and session identifiers: eight raw bytes, new ones drawn from printable ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm::link {

// Eight raw bytes compared bytewise; a generated id holds printable ASCII ("!" to "~"), a received one any
// bytes.
struct NodeId
{
    std::array<std::uint8_t, 8> bytes{};
    friend bool operator==(const NodeId&, const NodeId&) = default;
    friend auto operator<=>(const NodeId&, const NodeId&) = default;
};

// A session is named by the id of the node that founded it.
struct SessionId
{
    NodeId node_id;
    friend bool operator==(const SessionId&, const SessionId&) = default;
    friend auto operator<=>(const SessionId&, const SessionId&) = default;
};

// A node id whose bytes are uniform in 33..126, each from unsigned 32-bit draws of `draw`: the draw times
// 94 is kept when its low 32 bits are at least 42 (2^32 mod 94), which leaves the high 32 bits uniform in
// 0..93.
template <class Draw> NodeId node_id_from_draws(Draw&& draw)
{
    constexpr std::uint64_t kValues = 94;
    constexpr std::uint64_t kThreshold = (std::uint64_t{1} << 32) % kValues;
    NodeId id;
    for (auto& byte : id.bytes) {
        for (;;) {
            const std::uint64_t product = std::uint64_t{static_cast<std::uint32_t>(draw())} * kValues;
            if ((product & 0xFFFF'FFFFU) >= kThreshold) {
                byte = static_cast<std::uint8_t>(33 + (product >> 32));
                break;
            }
        }
    }
    return id;
}

// A new node id from this thread's generator, seeded by the operating system. Thread-safe: yes.
NodeId random_node_id();

// "0x" and the eight bytes as lower-case hexadecimal pairs in stored order, always 18 characters.
std::string fmt_node_id_hex(const NodeId& id);
std::string fmt_node_id_hex(const SessionId& id);

// Debug forms: "NodeId([33, 33, ...])" and "SessionId(NodeId([...]))".
std::string debug_string(const NodeId& id);
std::string debug_string(const SessionId& id);

} // namespace qm::link
