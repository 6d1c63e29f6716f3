// The Lua engine: the one state with its host functions and modules, the compiled-script tables, the
// two scripting threads and the handle whose release stops them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "messages/command_queue.hpp"
#include "messages/script_command.hpp"
#include "messages/script_event.hpp"
#include "scripting/host_functions.hpp"
#include "scripting/lua_state.hpp"
#include "scripting/script_state.hpp"

namespace qm::scripting {

using ScriptEventQueue = CommandQueue<ScriptEvent>;
using ScriptCommandQueue = CommandQueue<ScriptCommand>;

// Start-up's first load of the stored scripts. Until it has run, the handlers the global script defines
// do not exist yet: the script events wait for it (within a bound) instead of finding no handler, so the
// scripts see the feed's first track. Thread-safe: yes.
class FirstScriptLoad
{
  public:
    // Start-up is about to post the load.
    void arm()
    {
        const std::lock_guard lock(mutex_);
        pending_ = true;
    }
    // The load ran (whatever its outcome), or the engine stops.
    void finish()
    {
        {
            const std::lock_guard lock(mutex_);
            pending_ = false;
        }
        done_.notify_all();
    }
    // True once no load is pending; false when `limit` passed first.
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return !pending_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool pending_ = false;
};

// The record both scripting threads share. The engine lock guards the three tables; every call into
// the state also holds the state's own lock, taken after the engine lock. Thread-safe: under its locks.
struct ScriptingEngine
{
    std::shared_mutex lock;
    // Registry references of the compiled functions, by source hash.
    std::unordered_map<std::uint64_t, int> functions_by_hash;
    std::unordered_map<std::uint32_t, std::uint64_t> hash_by_cue;
    std::unordered_map<std::uint64_t, std::uint32_t> use_count_by_hash;
    std::shared_ptr<LuaState> lua;
    FirstScriptLoad first_load;
};

// A Lua source the program carries, installed as the global `name`.
struct BuiltinModule
{
    std::string name;
    std::string source;
};

struct LuaEngineParts
{
    std::shared_ptr<NetCommandSender> network;
    // Null: scripts find no output port open.
    std::shared_ptr<midi::MidiOutPort> midi;
    std::shared_ptr<MediatorSender> mediator;
    std::shared_ptr<const feed::LiveView> live;
    std::filesystem::path project_path;
    // The modules the program carries, in their order.
    std::vector<BuiltinModule> modules;
    // Runs the user's extensions file on the state, at the build and on every reload; empty: none.
    std::function<void(LuaState&)> load_extensions;
    LuaOptions lua_options;
    // What the status lines are stamped with.
    const WallClock* status_clock = &system_wall_clock();
};

// What the program keeps of the engine, in one shared reference; the last holder's release posts Stop
// to the event thread, then to the manager thread, and waits for each in that order, so everything
// posted before is still handled. Thread-safe: yes (posting on the two queues).
class ScriptingHandle
{
  public:
    ScriptingHandle(std::shared_ptr<ScriptingEngine> engine, std::shared_ptr<ScriptState> state,
                    std::shared_ptr<ScriptEventQueue> events, std::shared_ptr<ScriptCommandQueue> commands);
    ~ScriptingHandle();
    ScriptingHandle(const ScriptingHandle&) = delete;
    ScriptingHandle& operator=(const ScriptingHandle&) = delete;

    const std::shared_ptr<ScriptingEngine> engine;
    const std::shared_ptr<ScriptState> state;
    const std::shared_ptr<CommandSender<ScriptEvent>> events;
    const std::shared_ptr<CommandSender<ScriptCommand>> commands;
    const std::shared_ptr<std::atomic<bool>> in_deck_selected = std::make_shared<std::atomic<bool>>(false);

  private:
    friend Result<std::shared_ptr<ScriptingHandle>> create_lua_engine(LuaEngineParts parts);
    std::thread event_thread_;
    std::thread manager_thread_;
};

// Builds the state (libraries, host functions, modules, extensions) and starts both threads. Fails only
// where the program cannot run scripts at all (no state, no thread).
Result<std::shared_ptr<ScriptingHandle>> create_lua_engine(LuaEngineParts parts);

// Installs each module from its source: a chunk that is one expression is that expression's value,
// otherwise the chunk's first return value. A module that fails is logged and left unset.
void install_builtin_modules(LuaState& lua, const std::vector<BuiltinModule>& modules);

// How long the first script event waits for start-up's load of the stored scripts.
inline constexpr std::chrono::milliseconds kFirstScriptLoadWait{5000};

// The script event thread's body: it takes events in order and ends on Stop (or a closed, empty
// queue). Each event runs under the engine lock (read) with the handler budget: a global handler looked
// up afresh, or a cue's compiled script; a Lua error is logged and reported, and the next event runs.
// `in_deck_selected` is set only while onDeckSelected is looked up and run. The manager thread's body
// is in script_manager.hpp.
void run_script_event_thread(ScriptEventQueue& events, std::shared_ptr<ScriptingEngine> engine,
                             std::shared_ptr<ScriptState> state,
                             std::shared_ptr<std::atomic<bool>> in_deck_selected);

} // namespace qm::scripting
