// Start-up's Lua engine: the engine built from start-up's parts, then the stored scripts loaded.
#include "scripting/lua_engine_service.hpp"

#include "scripting/builtin_modules.hpp"
#include "scripting/extensions.hpp"
#include "scripting/script_manager.hpp"

namespace qm::scripting {

Result<void> LuaEngineService::create_lua_engine(const LuaEngineInputs& inputs,
                                                 const std::vector<std::uint32_t>& cue_ids)
{
    LuaEngineParts parts;
    parts.network = inputs.network;
    parts.midi = midi_;
    parts.mediator = inputs.mediator;
    parts.live = inputs.live;
    parts.project_path = inputs.project_path;
    parts.modules = builtin_lua_modules();
    parts.load_extensions = [config_dir = inputs.config_dir](LuaState& lua) {
        load_extensions_script(lua, config_dir);
    };
    auto handle = scripting::create_lua_engine(std::move(parts));
    if (!handle) {
        return make_error(handle.error());
    }
    handle_ = std::move(handle).value();
    events_ = handle_->events;
    // Until this is handled no cue script is compiled and the global script has not run: script events
    // wait for it.
    handle_->engine->first_load.arm();
    post_load_all_scripts(*handle_->commands, cue_ids);
    return {};
}

void LuaEngineService::set_status_sink(ScriptStatusSink sink)
{
    if (handle_) {
        handle_->state->set_status_sink(std::move(sink));
    }
}

std::shared_ptr<CommandSender<ScriptEvent>> LuaEngineService::script_events() const
{
    return events_;
}

} // namespace qm::scripting
