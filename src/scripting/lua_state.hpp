// The program's one Lua 5.4 state: the sandboxed libraries, the memory cap, the time budget of each call
// into Lua and the re-entrant lock every call holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct lua_State;
struct lua_Debug;

namespace qm::scripting {

// Past it the allocator refuses and Lua raises its own "not enough memory".
constexpr std::size_t kLuaMemoryLimit = std::size_t{64} * 1024 * 1024;
// Per call into Lua: a handler or a cue script, and a whole chunk run at load (the global script, the
// extensions file, each built-in module).
constexpr std::chrono::milliseconds kHandlerBudget{250};
constexpr std::chrono::milliseconds kLoadBudget{2000};
// How often the budget hook reads the clock while the budget lasts.
constexpr int kBudgetCheckInstructions = 1000;

// Monotonic time as the budget reads it. Thread-safe: yes.
class BudgetClock
{
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~BudgetClock() = default;
    virtual time_point now() const noexcept = 0;
};

// The process's steady clock.
std::shared_ptr<const BudgetClock> steady_budget_clock();

struct LuaOptions
{
    std::shared_ptr<const BudgetClock> clock = steady_budget_clock();
    std::size_t memory_limit = kLuaMemoryLimit;
};

// Thread-safe: no, except `lock`: every use of `raw` and of the calls below happens under it.
class LuaState
{
  public:
    // Base (without dofile and loadfile; load takes text only), coroutine, table, string, utf8 and math.
    static Result<std::shared_ptr<LuaState>> create(LuaOptions options = {});
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Held for every call into the state; the holding thread may take it again (a host function that
    // calls back into Lua), another thread waits. Thread-safe: yes.
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    lua_State* raw() const { return main_; }

    // Pushes the compiled chunk; a syntax error comes back as the error, nothing pushed.
    Result<void> load(std::string_view source, const std::string& chunk_name);
    // Calls the function below its `nargs` arguments on the stack in protected mode, the traceback
    // appended to an error's text. The call and everything it calls must end within `budget`, counted
    // from the outermost call of this thread into Lua; nested calls share the outer budget.
    Result<void> call(int nargs, int nresults, std::chrono::milliseconds budget);
    // Loads and runs the chunk, keeping `nresults` of its values on the stack.
    Result<void> run(std::string_view source, const std::string& chunk_name, int nresults,
                     std::chrono::milliseconds budget);

    // Keeps what a host function's upvalue points at alive as long as the state.
    void keep_alive(std::shared_ptr<const void> object) { kept_.push_back(std::move(object)); }
    std::size_t memory_in_use() const { return memory_.used; }

  private:
    struct Memory
    {
        std::size_t used = 0;
        std::size_t limit = 0;
    };
    // The budget of the outermost call under way on the holding thread.
    struct Budget
    {
        int depth = 0;
        bool exceeded = false;
        std::chrono::milliseconds length{0};
        BudgetClock::time_point deadline{};
    };

    explicit LuaState(LuaOptions options);
    static void* allocate(void* memory, void* block, std::size_t old_size, std::size_t new_size) noexcept;
    static void budget_hook(lua_State* L, lua_Debug* ar);
    static int guarded_message_handler(lua_State* L);
    static int guarded_xpcall(lua_State* L);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<const BudgetClock> clock_;
    Memory memory_;
    Budget budget_;
    lua_State* main_ = nullptr;
    std::vector<std::shared_ptr<const void>> kept_;
};

} // namespace qm::scripting
