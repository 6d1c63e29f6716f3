// The MCP server: its mode from the settings at start-up, stopped at shutdown.
#pragma once

#include "messages/command_sender.hpp"

#include <cstdint>
#include <memory>

namespace qm::mcp {

// Thread-safe: no (start-up, Apply and shutdown).
class McpServer
{
  public:
    virtual ~McpServer() = default;
    // 0 off, 1 Simple, 2 Advanced.
    virtual void set_mcp_mode(std::uint8_t mode) = 0;
    virtual void stop() = 0;
    // Where the server's edits ask the windows to refresh, from start-up on; null: nowhere.
    virtual void set_controller(std::shared_ptr<AppCommandSender> controller) { (void)controller; }
};

} // namespace qm::mcp
