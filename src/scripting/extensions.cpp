// Handler reset and the extensions file.
#include "scripting/extensions.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lua5.4/lua.h>

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "util/read_file.hpp"

namespace qm::scripting {

namespace {

namespace fs = std::filesystem;

// Argument 1: a light userdata naming the global (no allocation before the protected call).
int assign_nil_to_global(lua_State* L)
{
    const auto* name = static_cast<const char*>(lua_touserdata(L, 1));
    lua_pushnil(L);
    lua_setglobal(L, name);
    return 0;
}

// Argument 1: the compiled extensions chunk. Runs it with a fresh table E as its _ENV, E's reads
// falling through to the globals, then publishes E as `user`; an error anywhere leaves `user` alone.
int run_in_user_environment(lua_State* L)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    if (lua_setupvalue(L, 1, 1) == nullptr) {
        lua_pop(L, 1);
    }
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    lua_setglobal(L, "user");
    return 0;
}

enum class ReadOutcome
{
    kRead,
    kMissing,
    kFailed,
};

// The whole file, or why not (errno text).
ReadOutcome read_file(const fs::path& path, std::string& bytes, std::string& error)
{
    FileBytes file = read_file_bytes(path);
    if (!file.opened && file.error_number == ENOENT) {
        return ReadOutcome::kMissing;
    }
    if (file.error_number != 0) {
        error = std::strerror(file.error_number);
        return ReadOutcome::kFailed;
    }
    bytes = std::move(file.bytes);
    return ReadOutcome::kRead;
}

} // namespace

void reset_script_handlers(LuaState& lua)
{
    const auto held = lua.lock();
    lua_State* L = lua.raw();
    for (const char* name : kHandlerGlobals) {
        lua_pushcfunction(L, assign_nil_to_global);
        lua_pushlightuserdata(L, const_cast<char*>(name));
        (void)lua.call(1, 0, kHandlerBudget);
    }
}

void load_extensions_script(LuaState& lua, const std::optional<fs::path>& config_dir)
{
    const auto logger = log::logger("scripting");
    if (!config_dir) {
        logger->error("Failed to resolve extensions path: {}", "config dir");
        return;
    }
    const fs::path folder = *config_dir / "scripts";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        logger->error("Failed to resolve extensions path: {}", ec.message());
        return;
    }
    std::string source;
    std::string error;
    switch (read_file(folder / "extensions.lua", source, error)) {
    case ReadOutcome::kMissing:
        return;
    case ReadOutcome::kFailed:
        logger->error("Failed to read extensions.lua: {}", error);
        return;
    case ReadOutcome::kRead:
        break;
    }
    if (!is_valid_utf8(source)) {
        logger->error("Failed to read extensions.lua: {}", "stream did not contain valid UTF-8");
        return;
    }

    const auto held = lua.lock();
    lua_State* L = lua.raw();
    lua_pushcfunction(L, run_in_user_environment);
    if (auto loaded = lua.load(source, "extensions.lua"); !loaded) {
        lua_pop(L, 1);
        logger->info("Failed to load extensions.lua: {}", loaded.error());
        return;
    }
    if (auto ran = lua.call(1, 0, kLoadBudget); !ran) {
        logger->info("Failed to load extensions.lua: {}", ran.error());
    }
}

} // namespace qm::scripting
