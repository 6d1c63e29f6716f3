// The MCP server's stand-in: nothing listens.
#include "mcp/mcp_server_stand_in.hpp"

namespace qm::mcp {

void McpServerStandIn::set_mcp_mode(std::uint8_t) {}
void McpServerStandIn::stop() {}

} // namespace qm::mcp
