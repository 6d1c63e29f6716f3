// The Lua engine's stand-in until the engine lands: runs no script.
#pragma once

#include "scripting/lua_engine.hpp"

namespace qm::scripting {

class LuaEngineStandIn final : public LuaEngine
{
  public:
    void create_lua_engine(const std::vector<std::uint32_t>& cue_ids) override;
    void stop() override;
};

} // namespace qm::scripting
