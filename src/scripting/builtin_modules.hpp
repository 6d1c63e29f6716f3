// The Lua modules the program carries: resolume, disguise and ma, their source embedded at build time.
#pragma once

#include <string_view>
#include <vector>

#include "scripting/scripting_engine.hpp"

namespace qm::scripting {

std::string_view resolume_lua();
std::string_view disguise_lua();
std::string_view ma_lua();

// resolume, disguise and ma, in that order, each installed as the global of its name.
std::vector<BuiltinModule> builtin_lua_modules();

} // namespace qm::scripting
