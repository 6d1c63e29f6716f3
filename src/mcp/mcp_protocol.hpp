// One line of the MCP server's JSON-RPC stream and its answer, without sockets.
#pragma once

#include "mcp/mcp_tools.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::mcp {

// The answer to one line (its line feed may be left on): a compact JSON object with its keys in byte
// order and a line feed, or none for a blank line, a value that is not a non-empty object, and a request
// without `id`. `line` must be valid UTF-8 (a session ends on one that is not, unanswered). Text that is
// not JSON, or nests deeper than kMaxJsonDepth, gets the parse error with `id` null. Thread-safe: yes.
std::optional<std::string> answer_line(std::string_view line, std::uint8_t mode, const ToolHandles& handles);

// Arrays and objects nested deeper than this are refused as a parse error: copying or writing such an
// `id` back would recurse once per level.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The `initialize` result for the mode and the client's `params`. Thread-safe: yes.
nlohmann::json initialize_result(std::uint8_t mode, const nlohmann::json& params);

} // namespace qm::mcp
