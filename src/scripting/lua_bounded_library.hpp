// The library functions a script reaches that could run past its budget in one C call, replaced by
// versions that check sizes before they loop or count their steps against the budget: string.rep, the
// pattern functions (lua_patterns.hpp), string.format, table.concat, insert, remove, move, unpack and
// sort, and load.
#pragma once

#include <cstddef>
#include <string_view>

#include "scripting/lua_state.hpp"

struct lua_State;

namespace qm::scripting {

// A C function's loop counts its steps here; every kStepsPerBudgetCheck steps it asks the state whether
// the budget is spent. A step is some nanoseconds of work: one matching step, one element, some dozens
// of bytes compared or copied. Plain data, so a Lua error may unwind past it.
constexpr long kStepsPerBudgetCheck = 16384;
struct BudgetSteps
{
    lua_State* L;
    long left = kStepsPerBudgetCheck;

    void spend(long steps)
    {
        left -= steps;
        if (left <= 0) {
            left = kStepsPerBudgetCheck;
            LuaState::check_budget(L);
        }
    }
};

// Replaces the functions in the opened base, string and table libraries of a LuaState's state (the
// string table is also the strings' metatable's __index, so the method forms follow).
void install_bounded_library(lua_State* L);

// lua_load of the text, mode "t", handed to the compiler in small pieces with the budget checked before
// each: compiling some texts takes time that grows with the square of their length. Pushes the function
// or the error message; returns lua_load's status.
int load_text_in_pieces(lua_State* L, std::string_view text, const char* chunk_name);

} // namespace qm::scripting
