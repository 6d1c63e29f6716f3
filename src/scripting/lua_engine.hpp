// The Lua engine as start-up drives it: created once with the stored cue scripts, released at shutdown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "feed/live/live_view.hpp"
#include "messages/command_sender.hpp"
#include "messages/script_command.hpp"
#include "messages/script_event.hpp"
#include "scripting/script_state.hpp"
#include "util/result.hpp"

namespace qm::scripting {

// What start-up hands the engine; it keeps its own references.
struct LuaEngineInputs
{
    std::shared_ptr<NetCommandSender> network;
    std::shared_ptr<MediatorSender> mediator;
    std::shared_ptr<const feed::LiveView> live;
    std::filesystem::path project_path;
    // The configuration directory, whose scripts/extensions.lua the engine runs; none: not found.
    std::optional<std::filesystem::path> config_dir;
};

// Thread-safe: no (start-up and shutdown).
class LuaEngine
{
  public:
    virtual ~LuaEngine() = default;
    // The Lua engine with its two threads, then the stored scripts of these cues. An error means the
    // program cannot run scripts at all.
    virtual Result<void> create_lua_engine(const LuaEngineInputs& inputs,
                                           const std::vector<std::uint32_t>& cue_ids) = 0;
    // Where the scripts' status lines go from now on (once the windows exist).
    virtual void set_status_sink(ScriptStatusSink sink) = 0;
    // The script event thread's queue once the engine exists; null before (or when it could not be made).
    virtual std::shared_ptr<CommandSender<ScriptEvent>> script_events() const = 0;
    // The script manager's queue (reloads after a project import); null before creation or without one.
    virtual std::shared_ptr<CommandSender<ScriptCommand>> script_commands() const { return nullptr; }
    // The scripts' last status lines by id (their last errors); null before creation or without one.
    virtual std::shared_ptr<ScriptState> script_state() const { return nullptr; }
    virtual void stop() = 0;
};

} // namespace qm::scripting
