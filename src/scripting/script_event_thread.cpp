// The script event thread: the global handlers and the cue scripts, run as the decks play.
#include "scripting/scripting_engine.hpp"

#include <exception>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>

#include "logging/log.hpp"

namespace qm::scripting {

namespace {

// What the protected dispatcher reads through its one light-userdata argument.
struct HandlerCall
{
    // Borrowed pointers: the struct lives on run_global's stack and `event` points into the queued
    // event, so both are valid only until that call into Lua returns.
    const char* name = nullptr;
    const GlobalHandlerEvent* event = nullptr;
    std::uint8_t deck = 0;
};

// The last branch takes whatever alternative is left, so a new event type added to the variant
// would compile and be sent to onDeckSelected unless it gets its own branch. The names are
// literals, so the pointer outlives the event.
const char* handler_name(const GlobalHandlerEvent& event)
{
    return std::visit(
        [](const auto& e) -> const char* {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, global_handler_event::Meta>) {
                return "onMeta";
            } else if constexpr (std::is_same_v<E, global_handler_event::Beat>) {
                return "onBeat";
            } else if constexpr (std::is_same_v<E, global_handler_event::Live>) {
                return "onLive";
            } else {
                return "onDeckSelected";
            }
        },
        event);
}

// The length is passed explicitly, so a title with an embedded zero reaches the script whole.
// Raises when Lua is out of memory.
void push_string(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

// Runs inside the protected call, so the look-up, the pushes and the handler may all raise. The global
// is looked up afresh every time; nil means no handler.
int dispatch_global_handler(lua_State* L)
{
    const auto* call = static_cast<const HandlerCall*>(lua_touserdata(L, 1));
    // The stack is cleared so that it holds just the function and its arguments. `call` stays
    // valid: Lua does not own what a light userdata points at.
    lua_settop(L, 0);
    const int type = lua_getglobal(L, call->name);
    if (type == LUA_TNIL) {
        return 0;
    }
    // A table with a __call metamethod is refused too. With `onBeat = 5` the script's author reads
    // "error converting Lua number to function".
    if (type != LUA_TFUNCTION) {
        return luaL_error(L, "error converting Lua %s to function", luaL_typename(L, -1));
    }
    // Each branch returns exactly as many values as it pushed, in the order of the handler's
    // parameters: onBeat(deck, beat, bpm) gives 3. A wrong count would make lua_call take an
    // argument for the function. A push that raises skips destructors, so the visitor holds only
    // plain values and references.
    const int nargs = std::visit(
        [L, deck = call->deck](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, global_handler_event::Meta>) {
                lua_pushinteger(L, deck);
                push_string(L, e.title);
                push_string(L, e.artist);
                push_string(L, e.album);
                return 4;
            } else if constexpr (std::is_same_v<E, global_handler_event::Beat>) {
                lua_pushinteger(L, deck);
                lua_pushinteger(L, e.beat);
                lua_pushnumber(L, e.bpm);
                return 3;
            } else if constexpr (std::is_same_v<E, global_handler_event::Live>) {
                lua_pushboolean(L, e.live ? 1 : 0);
                return 1;
            } else {
                lua_pushinteger(L, deck);
                return 1;
            }
        },
        *call->event);
    // Unprotected on purpose: an error goes up to the lua_pcall in LuaState::call, which adds the
    // traceback while the handler's frames are still there.
    lua_call(L, nargs, 0);
    return 0;
}

// Clears the flag however the handling of onDeckSelected ends.
class DeckSelectedFlag
{
  public:
    explicit DeckSelectedFlag(std::atomic<bool>* flag) : flag_(flag)
    {
        if (flag_ != nullptr) {
            flag_->store(true, std::memory_order_release);
        }
    }
    ~DeckSelectedFlag()
    {
        if (flag_ != nullptr) {
            flag_->store(false, std::memory_order_release);
        }
    }
    DeckSelectedFlag(const DeckSelectedFlag&) = delete;
    DeckSelectedFlag& operator=(const DeckSelectedFlag&) = delete;

  private:
    std::atomic<bool>* flag_;
};

class ScriptEventHandler
{
  public:
    ScriptEventHandler(ScriptingEngine& engine, ScriptState& state, std::atomic<bool>& in_deck_selected)
        : engine_(engine), state_(state), in_deck_selected_(in_deck_selected),
          logger_(log::logger("scripting"))
    {
    }

    void run_cue(std::uint32_t cue_id)
    {
        // Taken before the Lua lock, here and in run_global, and held until the error is reported,
        // so the maps and the registry reference cannot change under a running script.
        const std::shared_lock engine_lock(engine_.lock);
        // Two steps, cue to hash and hash to function, so cues with the same hash share one
        // compiled function. A cue missing from either map is ignored.
        const auto hash = engine_.hash_by_cue.find(cue_id);
        if (hash == engine_.hash_by_cue.end()) {
            return;
        }
        const auto function = engine_.functions_by_hash.find(hash->second);
        if (function == engine_.functions_by_hash.end()) {
            return;
        }
        LuaState& lua = *engine_.lua;
        Result<void> ran;
        {
            // Covers the push as well as the call, since both use the main thread's stack, and is
            // released before the logging below.
            const auto held = lua.lock();
            lua_rawgeti(lua.raw(), LUA_REGISTRYINDEX, function->second);
            ran = lua.call(0, 0, kHandlerBudget);
        }
        if (!ran) {
            logger_->error("Lua error (cue {}): {}", cue_id, ran.error());
            report_script_message(state_, cue_id, ran.error());
        }
    }

    void run_global(const script_event::Global& global)
    {
        const std::shared_lock engine_lock(engine_.lock);
        HandlerCall call{handler_name(global.event), &global.event, global.deck};
        const bool deck_selected = std::holds_alternative<global_handler_event::DeckSelected>(global.event);
        LuaState& lua = *engine_.lua;
        Result<void> ran;
        {
            // Declared before `held`, so the flag is already up while this thread waits for the
            // Lua lock and drops only after the lock is released.
            const DeckSelectedFlag flag(deck_selected ? &in_deck_selected_ : nullptr);
            const auto held = lua.lock();
            lua_pushcfunction(lua.raw(), dispatch_global_handler);
            lua_pushlightuserdata(lua.raw(), &call);
            // The look-up and the pushes run in the dispatcher, so they count against the 250 ms
            // along with the handler.
            ran = lua.call(1, 0, kHandlerBudget);
        }
        if (!ran) {
            logger_->error("Lua error in global {}(): {}", call.name, ran.error());
            report_script_message(state_, kGlobalScriptId,
                                  fmt::format("in {}(): {}", call.name, ran.error()));
        }
    }

  private:
    ScriptingEngine& engine_;
    ScriptState& state_;
    std::atomic<bool>& in_deck_selected_;
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace

// The shared pointers are taken by value: the handler keeps plain references, which stay valid
// because these parameters outlive it.
void run_script_event_thread(ScriptEventQueue& events, std::shared_ptr<ScriptingEngine> engine,
                             std::shared_ptr<ScriptState> state,
                             std::shared_ptr<std::atomic<bool>> in_deck_selected)
{
    ScriptEventHandler handler(*engine, *state, *in_deck_selected);
    bool waited_for_scripts = false;
    while (auto event = events.receive()) {
        // Checked before the wait below, so a Stop that comes first ends the thread without
        // waiting for the scripts to load.
        if (std::holds_alternative<script_event::Stop>(*event)) {
            break;
        }
        if (!waited_for_scripts) {
            // Set before the wait, so a load that times out delays the first event alone; later
            // events do not wait again.
            waited_for_scripts = true;
            if (!engine->first_load.wait(kFirstScriptLoadWait)) {
                log::logger("scripting")
                    ->warn(
                        "The stored scripts are still loading after {} ms; script events go on without them",
                        kFirstScriptLoadWait.count());
            }
        }
        // An exception costs one event and the loop goes on. Lua errors do not come this way: they
        // return as a Result and are reported by the handler.
        try {
            if (const auto* cue = std::get_if<script_event::CueFired>(&*event)) {
                handler.run_cue(cue->cue_id);
            } else {
                handler.run_global(std::get<script_event::Global>(*event));
            }
        } catch (const std::exception& e) {
            log::logger("scripting")->error("Failed to handle a script event: {}", e.what());
        }
    }
    // Reached after a Stop as well as when receive() has nothing more to give.
    events.close();
}

} // namespace qm::scripting
