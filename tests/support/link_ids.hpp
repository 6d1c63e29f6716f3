// Link node ids for tests: one character repeated over the eight bytes, so that hex forms read plainly.
#pragma once

#include "net/link/discovery/node_id.hpp"

#include <cstdint>

namespace qm::test {

// 'A' gives 0x4141414141414141.
inline link::NodeId node(char c)
{
    link::NodeId id;
    id.bytes.fill(static_cast<std::uint8_t>(c));
    return id;
}

} // namespace qm::test
