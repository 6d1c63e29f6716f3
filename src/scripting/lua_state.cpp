// The Lua state's sandbox, allocator cap and time budget.
#include "scripting/lua_state.hpp"

#include "scripting/lua_bounded_library.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <utility>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

namespace qm::scripting {

namespace {

class SteadyBudgetClock final : public BudgetClock
{
  public:
    time_point now() const noexcept override { return std::chrono::steady_clock::now(); }
};

int all_results(lua_State* L, int /*status*/, lua_KContext /*context*/)
{
    return lua_gettop(L);
}

// Lua runs finalizers with hooks off, so a finalizer that never returns would escape the budget: a
// metatable with __gc is refused. Upvalue 1 is the base library's setmetatable.
int setmetatable_without_gc(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool has_gc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (has_gc) {
            return luaL_error(L, "__gc metamethods are not available to scripts");
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int append_traceback(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    if (message == nullptr) {
        message = luaL_tolstring(L, 1, nullptr);
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

// The error value on top of the stack as text, popped.
std::string pop_error_text(lua_State* L)
{
    // Only a string is read as is: turning another value into text could raise outside any protected call.
    std::string result;
    if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        result.assign(text, size);
    } else {
        result = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    lua_pop(L, 1);
    return result;
}

} // namespace

std::shared_ptr<const BudgetClock> steady_budget_clock()
{
    static const auto clock = std::make_shared<const SteadyBudgetClock>();
    return clock;
}

LuaState::LuaState(LuaOptions options) : clock_(std::move(options.clock))
{
    memory_.limit = options.memory_limit;
    memory_.owner = this;
}

LuaState::~LuaState()
{
    if (main_ != nullptr) {
        lua_close(main_);
    }
}

void* LuaState::allocate(void* memory, void* block, std::size_t old_size, std::size_t new_size) noexcept
{
    auto& m = *static_cast<Memory*>(memory);
    // Without a block the old size names the kind of object, not a size.
    const std::size_t held = block != nullptr ? old_size : 0;
    if (new_size == 0) {
        if (block != nullptr && m.running != nullptr && block == lua_getextraspace(m.running)) {
            m.running = nullptr; // a thread's memory starts at its extra space
        }
        std::free(block);
        m.used -= held;
        return nullptr;
    }
    if (new_size > held && m.used - held + new_size > m.limit) {
        return nullptr;
    }
    void* moved = std::realloc(block, new_size);
    if (moved != nullptr) {
        m.used = m.used - held + new_size;
        if (new_size > held && (m.allocated_since_check += new_size - held) >= kBudgetCheckAllocation) {
            m.allocated_since_check = 0;
            m.owner->check_soon();
        }
    }
    return moved;
}

LuaState& LuaState::of(lua_State* L)
{
    return **static_cast<LuaState**>(lua_getextraspace(L));
}

namespace {

locale_t c_locale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The state whose budgeted call runs on this thread, for the string comparison to count against.
thread_local LuaState* t_budgeted = nullptr;

} // namespace

bool comparing_in_c_locale() noexcept
{
    return t_budgeted != nullptr && c_locale() != static_cast<locale_t>(nullptr) &&
           uselocale(static_cast<locale_t>(nullptr)) == c_locale();
}

void LuaState::count_compared(std::size_t bytes) noexcept
{
    LuaState* state = t_budgeted;
    if (state == nullptr) {
        return;
    }
    Memory& m = state->memory_;
    if ((m.compared_since_check += bytes) >= kBudgetCheckAllocation) {
        m.compared_since_check = 0;
        state->check_soon();
    }
}

void LuaState::enter_budget(std::chrono::milliseconds budget)
{
    if (budget_.depth++ == 0) {
        outer_budgeted_ = std::exchange(t_budgeted, this);
        memory_.compared_since_check = 0;
        if (c_locale() != static_cast<locale_t>(nullptr)) {
            caller_locale_ = uselocale(c_locale());
        }
        const auto now = clock_->now();
        budget_.exceeded = false;
        budget_.length = budget;
        budget_.deadline = now + budget;
        budget_.last_check = now;
        budget_.first_check = true;
        if (main_ != nullptr) {
            lua_sethook(main_, budget_hook, LUA_MASKCOUNT, kBudgetFirstCheckInstructions);
        }
    }
}

void LuaState::leave_budget()
{
    if (--budget_.depth == 0) {
        t_budgeted = std::exchange(outer_budgeted_, nullptr);
        budget_.exceeded = false;
        lua_sethook(main_, budget_hook, LUA_MASKCOUNT, kBudgetCheckInstructions);
        if (c_locale() != static_cast<locale_t>(nullptr)) {
            uselocale(caller_locale_);
        }
    }
}

bool LuaState::budget_spent(BudgetClock::time_point now)
{
    if (budget_.depth == 0) {
        return false;
    }
    if (!budget_.exceeded && now >= budget_.deadline) {
        budget_.exceeded = true;
    }
    return budget_.exceeded;
}

// Once the budget is spent the hook raises at every instruction until the outermost call returns, so
// neither a pcall loop nor a coroutine can swallow the error and go on.
void LuaState::raise_budget_error(lua_State* L)
{
    // The main thread too: a coroutine that failed hands control back to it, maybe for its last few
    // instructions.
    for (lua_State* thread : {L, main_}) {
        if (lua_gethookcount(thread) != 1) {
            lua_sethook(thread, budget_hook, LUA_MASKCOUNT, 1);
        }
    }
    luaL_error(L, "script exceeded its time budget (%d ms)", static_cast<int>(budget_.length.count()));
}

void LuaState::check_soon() noexcept
{
    if (budget_.depth == 0 || main_ == nullptr) {
        return;
    }
    // lua_sethook only sets the thread's fields: Lua allows it at any point, even from a signal handler.
    for (lua_State* thread : {memory_.running, main_}) {
        if (thread != nullptr && lua_gethookcount(thread) != 1) {
            lua_sethook(thread, budget_hook, LUA_MASKCOUNT, 1);
        }
    }
}

void LuaState::check_budget(lua_State* L)
{
    LuaState& self = of(L);
    self.memory_.running = L;
    if (self.budget_.depth > 0 && self.budget_spent(self.clock_->now())) {
        self.raise_budget_error(L);
    }
}

// Runs every so many instructions on every thread of the state (coroutines inherit the hook): fewer
// while the instructions between two checks took longer than kBudgetCheckInterval, more again (up to
// kBudgetCheckInstructions) while they are quick.
void LuaState::budget_hook(lua_State* L, lua_Debug* /*ar*/)
{
    LuaState& self = of(L);
    Budget& budget = self.budget_;
    self.memory_.running = L;
    self.memory_.allocated_since_check = 0;
    self.memory_.compared_since_check = 0;
    const int every = lua_gethookcount(L);
    if (budget.depth == 0) {
        if (every != kBudgetCheckInstructions) {
            lua_sethook(L, budget_hook, LUA_MASKCOUNT, kBudgetCheckInstructions);
        }
        return;
    }
    const auto now = self.clock_->now();
    if (self.budget_spent(now)) {
        self.raise_budget_error(L);
        return;
    }
    const auto took = now - budget.last_check;
    budget.last_check = now;
    int next = every;
    if (std::exchange(budget.first_check, false) && took <= kBudgetCheckInterval) {
        next = kBudgetCheckInstructions;
    } else if (took > kBudgetCheckInterval) {
        // As many instructions as fit the interval at the pace just seen.
        const auto fitting = static_cast<long long>(every) *
                             std::chrono::nanoseconds(kBudgetCheckInterval).count() /
                             std::max<long long>(1, std::chrono::nanoseconds(took).count());
        next = static_cast<int>(std::max<long long>(1, fitting));
    } else if (took < kBudgetCheckInterval / 2) {
        next = std::min(kBudgetCheckInstructions, every * 2);
    }
    if (next != every) {
        lua_sethook(L, budget_hook, LUA_MASKCOUNT, next);
    }
}

// An error the budget hook raises reaches a message handler while Lua still has hooks off, so a
// handler that never returns would escape the budget: once the budget is spent the error passes by
// the script's handler unchanged. Upvalue 1 is the script's handler.
int LuaState::guarded_message_handler(lua_State* L)
{
    if (of(L).budget_.exceeded) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// xpcall(f, handler, ...) with the handler guarded as above. Upvalue 1 is the base library's xpcall.
int LuaState::guarded_xpcall(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, guarded_message_handler, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    // With a continuation, so a coroutine may still yield inside the protected function.
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, all_results);
    return lua_gettop(L);
}

Result<std::shared_ptr<LuaState>> LuaState::create(LuaOptions options)
{
    std::shared_ptr<LuaState> state(new LuaState(std::move(options)));
    lua_State* L = lua_newstate(&LuaState::allocate, &state->memory_);
    if (L == nullptr) {
        return make_error("cannot create the Lua state: not enough memory");
    }
    state->main_ = L;
    *static_cast<LuaState**>(lua_getextraspace(L)) = state.get();

    static constexpr struct
    {
        const char* name;
        lua_CFunction open;
    } kLibraries[] = {{LUA_GNAME, luaopen_base},       {LUA_COLIBNAME, luaopen_coroutine},
                      {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
                      {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_MATHLIBNAME, luaopen_math}};
    for (const auto& library : kLibraries) {
        luaL_requiref(L, library.name, library.open, 1);
        lua_pop(L, 1);
    }
    for (const char* removed : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, removed);
    }
    static constexpr struct
    {
        const char* name;
        lua_CFunction wrapper;
    } kWrapped[] = {{"setmetatable", setmetatable_without_gc}, {"xpcall", guarded_xpcall}};
    for (const auto& wrapped : kWrapped) {
        lua_getglobal(L, wrapped.name);
        lua_pushcclosure(L, wrapped.wrapper, 1);
        lua_setglobal(L, wrapped.name);
    }
    install_bounded_library(L);
    lua_sethook(L, budget_hook, LUA_MASKCOUNT, kBudgetCheckInstructions);
    return state;
}

Result<void> LuaState::load(std::string_view source, const std::string& chunk_name,
                            std::chrono::milliseconds budget)
{
    const std::string name = "=" + chunk_name;
    enter_budget(budget);
    const int status = load_text_in_pieces(main_, source, name.c_str());
    leave_budget();
    if (status != LUA_OK) {
        return make_error(pop_error_text(main_));
    }
    return {};
}

Result<void> LuaState::call(int nargs, int nresults, std::chrono::milliseconds budget)
{
    lua_State* L = main_;
    enter_budget(budget);
    const int function = lua_gettop(L) - nargs;
    lua_pushcfunction(L, append_traceback);
    lua_insert(L, function);
    const int status = lua_pcall(L, nargs, nresults, function);
    lua_remove(L, function);
    leave_budget();
    if (status != LUA_OK) {
        std::string error = pop_error_text(L);
        if (status == LUA_ERRMEM && budget_.depth == 0) {
            // After a memory error Lua's emergency collection may not run again for allocations of
            // strings, so what the failed call left is collected here, for the next call to have room.
            lua_gc(L, LUA_GCCOLLECT);
        }
        return make_error(std::move(error));
    }
    return {};
}

Result<void> LuaState::run(std::string_view source, const std::string& chunk_name, int nresults,
                           std::chrono::milliseconds budget)
{
    if (auto loaded = load(source, chunk_name); !loaded) {
        return loaded;
    }
    return call(0, nresults, budget);
}

} // namespace qm::scripting

// Lua compares two strings with strcoll, a piece between embedded zeros at a time; comparing strings of
// megabytes takes milliseconds and allocates nothing, so the budget would not hear of it until the
// instruction count ran out. The program's strcoll counts what it compares while a budgeted call runs on
// the calling thread. There the locale is "C" (enter_budget), where strcoll orders as strcmp does, so the
// comparison goes in pieces, each counted; anywhere else the C library's strcoll answers.
extern "C" int strcoll(const char* a, const char* b) noexcept
{
    static const auto library =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "strcoll"));
    if (!qm::scripting::comparing_in_c_locale()) {
        return library != nullptr ? library(a, b) : std::strcmp(a, b);
    }
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    for (std::size_t at = 0;; at += kPiece) {
        const std::size_t length = strnlen(a + at, kPiece);
        // The piece with a's end when it lies in it: equal through it, both strings ended there.
        const int order = std::strncmp(a + at, b + at, length < kPiece ? length + 1 : kPiece);
        qm::scripting::LuaState::count_compared(length);
        if (order != 0 || length < kPiece) {
            return order;
        }
    }
}
