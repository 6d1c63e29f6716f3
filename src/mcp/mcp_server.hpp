// The MCP server: its mode from the settings at start-up, stopped at shutdown.
#pragma once

#include <cstdint>

namespace qm::mcp {

// Thread-safe: no (start-up and shutdown).
class McpServer
{
  public:
    virtual ~McpServer() = default;
    // 0 off, 1 Simple, 2 Advanced.
    virtual void set_mcp_mode(std::uint8_t mode) = 0;
    virtual void stop() = 0;
};

} // namespace qm::mcp
