// Preparing the shared Lua state for the user's scripts: clearing the four handler globals, and running
// the user's extensions file in a table of its own, published as `user`.
#pragma once

#include <filesystem>
#include <optional>

#include "scripting/lua_state.hpp"

namespace qm::scripting {

// The handler globals the script event thread calls, in the order they are cleared.
inline constexpr const char* kHandlerGlobals[] = {"onMeta", "onBeat", "onLive", "onDeckSelected"};

// Assigns nil to each handler global (an ordinary assignment: a __newindex of the globals takes part);
// a failed assignment is ignored. Thread-safe: takes the state's lock.
void reset_script_handlers(LuaState& lua);

// Runs `<config_dir>/scripts/extensions.lua` (creating the scripts folder when it is missing) in a
// fresh table whose reads fall through to the globals, then sets that table as the global `user`. A
// missing file is skipped silently; a folder that cannot be made or a file that cannot be read as
// UTF-8 is logged at ERROR; a Lua failure is logged at INFO and leaves `user` as it was. `config_dir`
// none: no configuration directory could be found. Thread-safe: takes the state's lock.
void load_extensions_script(LuaState& lua, const std::optional<std::filesystem::path>& config_dir);

} // namespace qm::scripting
