// The MCP tools: the catalogue `tools/list` answers and one `tools/call` on the cue list and the setlist.
#pragma once

#include "messages/command_sender.hpp"
#include "messages/script_command.hpp"
#include "project/cue_list.hpp"
#include "project/setlist.hpp"
#include "scripting/script_state.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qm::mcp {

// The tool mode: 0 disabled, 1 Simple, 2 Advanced. Every value but Advanced offers the Simple tools.
inline constexpr std::uint8_t kModeDisabled = 0;
inline constexpr std::uint8_t kModeSimple = 1;
inline constexpr std::uint8_t kModeAdvanced = 2;

// What the tools act on. Null script handles: the script tools find no script manager (no answer).
struct ToolHandles
{
    std::shared_ptr<project::SharedCueList> cues;
    std::shared_ptr<project::SharedSetlist> setlist;
    std::shared_ptr<CommandSender<ScriptCommand>> scripts;
    std::shared_ptr<const scripting::ScriptState> script_state;
    // Where the refreshes go after a successful edit; null: nowhere.
    std::shared_ptr<AppCommandSender> controller;
};

struct ToolOutcome
{
    bool is_error = false;
    std::string text;
    bool operator==(const ToolOutcome&) const = default;
};

// The tool definitions for `mode`: the four Simple tools, then in Advanced mode the seven more.
// Thread-safe: yes.
nlohmann::json tools_list(std::uint8_t mode);

// One tool call. Holds one lock at a time, only for its own steps; the two script tools wait for the
// script manager (bounded) with no lock held. Refreshes are posted after a success only, once every lock
// is released. Thread-safe: yes.
ToolOutcome call_tool(std::string_view name, const nlohmann::json& arguments, const ToolHandles& handles,
                      std::uint8_t mode);

// The text between double quotes with quotes, backslashes and control characters escaped, printable
// characters of any script kept: `"a\"b\n"`. Thread-safe: yes.
std::string debug_quoted(std::string_view text);

// The text without Unicode White_Space at either end. Thread-safe: yes.
std::string_view trim_white_space(std::string_view text);

} // namespace qm::mcp
