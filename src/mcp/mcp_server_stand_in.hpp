// The MCP server's stand-in until the server lands: opens no socket.
#pragma once

#include "mcp/mcp_server.hpp"

namespace qm::mcp {

class McpServerStandIn final : public McpServer
{
  public:
    void set_mcp_mode(std::uint8_t mode) override;
    void stop() override;
};

} // namespace qm::mcp
