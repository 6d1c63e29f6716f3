// string.find, string.match, string.gmatch and string.gsub on a pattern matcher of our own, written from
// the Lua 5.4 reference manual (§6.4.1) and compared with lua5.4's results, that counts its matching
// steps against the script's budget and bounds its recursion ("pattern too complex").
#pragma once

struct lua_State;

namespace qm::scripting {

// Sets the four functions in the table on top of the stack (the string library). The state must be a
// LuaState's: the budget is found through it.
void install_pattern_functions(lua_State* L);

} // namespace qm::scripting
