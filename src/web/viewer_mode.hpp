// The viewer mode message the web viewer and the sharing client send their peers.
#pragma once

#include "feed/codec/brv_records.hpp"

#include <cstdint>
#include <optional>

namespace qm::web {

// The "mode" envelope: Data is {"mode": m}. None when encoding fails (logged). Thread-safe: yes.
std::optional<feed::BrvDataPacket> build_mode_plaintext(std::uint8_t mode);

} // namespace qm::web
