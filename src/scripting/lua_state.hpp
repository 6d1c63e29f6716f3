// The program's one Lua 5.4 state: the sandboxed libraries, the memory cap, the time budget of each call
// into Lua and the re-entrant lock every call holds.
#pragma once

#include <locale.h>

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
// How often the budget hook reads the clock while the budget lasts: every so many instructions, fewer
// (down to every one) while instructions are slow, so that a check comes about every
// kBudgetCheckInterval. An instruction may cost milliseconds: comparing or concatenating strings of
// megabytes, or a C function working through one.
constexpr int kBudgetCheckInstructions = 1000;
// A call's first check comes this early: when its instructions were quick the count goes back to
// kBudgetCheckInstructions at once; when they were slow, a loop of slow instructions from the start
// (comparing strings of megabytes for equality, which allocates nothing) is checked within a few of
// them, not after a thousand.
constexpr int kBudgetFirstCheckInstructions = 8;
constexpr std::chrono::microseconds kBudgetCheckInterval{1000};
// After this many bytes allocated, or compared, the running thread checks at its next instruction: the
// instructions that take long build strings of megabytes, which allocates as it goes, or compare them
// (`<`, `<=` on two strings: Lua's own comparison, which no metamethod replaces, compares through
// strcoll; the program's strcoll counts what it compares for the Lua call under way on its thread).
constexpr std::size_t kBudgetCheckAllocation = std::size_t{1} << 20;

// Whether the calling thread runs a budgeted Lua call, in the "C" locale that call sets. Thread-safe: yes.
bool comparing_in_c_locale() noexcept;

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
    // Base (without dofile and loadfile; load takes text only), coroutine, table, string, utf8 and math;
    // the C functions that could run past the budget in one call replaced (lua_bounded_library.hpp).
    static Result<std::shared_ptr<LuaState>> create(LuaOptions options = {});
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Held for every call into the state; the holding thread may take it again (a host function that
    // calls back into Lua), another thread waits. Thread-safe: yes.
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }
    lua_State* raw() const { return main_; }

    // Pushes the compiled chunk; a syntax error comes back as the error, nothing pushed. Compiling counts
    // against `budget` like a call (the compiler's time grows faster than the text on some inputs), or
    // against the budget of the call under way when there is one.
    Result<void> load(std::string_view source, const std::string& chunk_name,
                      std::chrono::milliseconds budget = kLoadBudget);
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
    std::size_t memory_limit() const { return memory_.limit; }

    // The state a thread of it (the main thread or a coroutine) belongs to.
    static LuaState& of(lua_State* L);
    // For C functions that run long loops: raises the budget's error ("script exceeded its time budget")
    // once the budget of the call under way is spent, and from then on the hook raises at every
    // instruction, as when the hook found the budget spent itself. Otherwise returns. Raises with
    // longjmp: call it with no C++ object with a destructor alive.
    static void check_budget(lua_State* L);
    // Counts `bytes` of strings compared for the budgeted call under way on this thread, if any: past
    // kBudgetCheckAllocation the running Lua thread checks the budget at its next instruction.
    // Thread-safe: yes (it touches only the calling thread's own state).
    static void count_compared(std::size_t bytes) noexcept;

  private:
    struct Memory
    {
        std::size_t used = 0;
        std::size_t limit = 0;
        LuaState* owner = nullptr;
        std::size_t allocated_since_check = 0;
        std::size_t compared_since_check = 0;
        // The thread the hook or a C function last ran on, for the allocator to make it check; forgotten
        // when its memory is freed.
        lua_State* running = nullptr;
    };
    // The budget of the outermost call under way on the holding thread.
    struct Budget
    {
        int depth = 0;
        bool exceeded = false;
        std::chrono::milliseconds length{0};
        BudgetClock::time_point deadline{};
        BudgetClock::time_point last_check{};
        // The call's first check has not come yet.
        bool first_check = false;
    };

    explicit LuaState(LuaOptions options);
    // The budget of a call from outside Lua starts; a nested one shares it.
    void enter_budget(std::chrono::milliseconds budget);
    void leave_budget();
    // Whether the budget of the call under way is spent at `now`; once it is, it stays so until the call
    // ends.
    bool budget_spent(BudgetClock::time_point now);
    void raise_budget_error(lua_State* L);
    // The running thread (as far as known) and the main thread check the budget at their next instruction.
    void check_soon() noexcept;
    static void* allocate(void* memory, void* block, std::size_t old_size, std::size_t new_size) noexcept;
    static void budget_hook(lua_State* L, lua_Debug* ar);
    static int guarded_message_handler(lua_State* L);
    static int guarded_xpcall(lua_State* L);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<const BudgetClock> clock_;
    Memory memory_;
    Budget budget_;
    // The locale of the thread that made the outermost call, back once it returns: Lua runs in the C
    // locale (strcoll in a UTF-8 locale compares strings ten times slower and in no way lua5.4 does, and
    // a locale's decimal comma would turn 1.5 into "1,5").
    locale_t caller_locale_ = LC_GLOBAL_LOCALE;
    // The state whose budgeted call this one's interrupted on the same thread, put back when it ends.
    LuaState* outer_budgeted_ = nullptr;
    lua_State* main_ = nullptr;
    std::vector<std::shared_ptr<const void>> kept_;
};

} // namespace qm::scripting
