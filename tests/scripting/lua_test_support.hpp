// What the scripting tests share: a budget clock that moves on every read, and running Lua text on a
// state under its lock.
#pragma once

#include "scripting/lua_state.hpp"

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace qm::test {

// Each read moves time on by `step`, so a script's budget runs out after a known number of checks
// however fast the machine is. The step may change between calls (0 freezes the clock). Thread-safe: yes.
class SteppingBudgetClock final : public scripting::BudgetClock
{
  public:
    explicit SteppingBudgetClock(std::chrono::milliseconds step) : step_ms_(step.count()) {}
    time_point now() const noexcept override
    {
        reads_.fetch_add(1, std::memory_order_relaxed);
        const auto moved =
            elapsed_ms_.fetch_add(step_ms_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(moved);
    }
    long reads() const { return reads_.load(); }
    void set_step(std::chrono::milliseconds step) { step_ms_.store(step.count()); }

  private:
    std::atomic<long> step_ms_;
    mutable std::atomic<long> elapsed_ms_{0};
    mutable std::atomic<long> reads_{0};
};

// A clock that never moves: no script ever runs out of time.
inline std::shared_ptr<SteppingBudgetClock> frozen_clock()
{
    return std::make_shared<SteppingBudgetClock>(std::chrono::milliseconds(0));
}

// Runs the chunk; its error text, or "" when it ran. Its first value, converted to text, goes to `value`.
inline std::string run_lua(scripting::LuaState& lua, const std::string& source, std::string* value = nullptr,
                           std::chrono::milliseconds budget = scripting::kHandlerBudget)
{
    const auto held = lua.lock();
    auto ran = lua.run(source, "test", 1, budget);
    if (!ran) {
        return ran.error();
    }
    if (value != nullptr) {
        std::size_t size = 0;
        const char* text = lua_tolstring(lua.raw(), -1, &size);
        *value =
            text != nullptr ? std::string(text, size) : std::string("(") + luaL_typename(lua.raw(), -1) + ")";
    }
    lua_pop(lua.raw(), 1);
    return {};
}

} // namespace qm::test
