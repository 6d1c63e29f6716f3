// The program's 256 x 256 logo as PNG bytes, compiled in; the MCP server announces it as its icon.
#pragma once

#include <cstdint>
#include <span>

namespace qm::mcp::asset_bytes {

std::span<const std::uint8_t> favicon_png();

} // namespace qm::mcp::asset_bytes
