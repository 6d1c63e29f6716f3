// Start-up's Lua engine: the engine built from start-up's parts, then the stored scripts loaded.
#include "scripting/lua_engine_service.hpp"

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
    auto handle = scripting::create_lua_engine(std::move(parts));
    if (!handle) {
        return make_error(handle.error());
    }
    handle_ = std::move(handle).value();
    (void)handle_->commands->post(script_command::LoadAll{cue_ids});
    return {};
}

} // namespace qm::scripting
