// The Lua engine's stand-in: nothing runs.
#include "scripting/lua_engine_stand_in.hpp"

namespace qm::scripting {

void LuaEngineStandIn::create_lua_engine(const std::vector<std::uint32_t>&) {}
void LuaEngineStandIn::stop() {}

} // namespace qm::scripting
