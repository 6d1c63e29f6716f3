// The MCP server as one feature: its restart step and its stop.
#pragma once

#include "mcp/mcp_server.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::mcp {

// Adds the "MCP" service, which on every restart sets the server's mode from the settings (a mode
// past 2 runs as 0, off), and the release step "the MCP server", which stops it. `server` null: nothing
// is set or stopped.
std::shared_ptr<const services::Feature> make_mcp_feature(std::shared_ptr<McpServer> server);

} // namespace qm::mcp
