// The script manager thread and the helpers that post to it.
#include "scripting/script_manager.hpp"

#include <array>
#include <exception>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "logging/log.hpp"
#include "scripting/extensions.hpp"
#include "scripting/scripts_sheet.hpp"

namespace qm::scripting {

namespace {

// The MAC algorithm, fetched once for the process.
EVP_MAC* siphash_algorithm()
{
    // Initialised on the first call, which C++ makes thread-safe. A failed fetch leaves null here,
    // which script_source_hash turns into an exception.
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    return mac;
}

// Argument 1: the value to keep. Returns its registry reference; raising only when Lua has no memory.
int reference_value(lua_State* L)
{
    // luaL_ref takes the value on top of the stack, so the stack is first cut to the one argument.
    lua_settop(L, 1);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, reference);
    return 1;
}

// Handles one command at a time on the manager thread, with one call operator per command type for
// std::visit. Scripts with equal text share one compiled function: hash_by_cue leads from an id to
// a source hash, functions_by_hash from the hash to a Lua registry reference, and
// use_count_by_hash counts the ids on that hash. Where both locks are needed, the engine lock is
// taken before the Lua lock; the opposite order could deadlock.
class ScriptManager
{
  public:
    // The engine parameter is already moved from when lua_ is bound, so the reference is taken
    // through the member engine_.
    ScriptManager(std::filesystem::path project_path, std::shared_ptr<ScriptingEngine> engine,
                  std::shared_ptr<ScriptState> state, std::function<void(LuaState&)> load_extensions)
        : path_(std::move(project_path)), engine_(std::move(engine)), state_(std::move(state)),
          load_extensions_(std::move(load_extensions)), lua_(*engine_->lua), logger_(log::logger("scripting"))
    {
    }

    void operator()(script_command::SetCueScript& command)
    {
        set_cue_script(command.cue_id, command.source, command.reply);
    }
    void operator()(script_command::LoadAll& command) { load_all(command.cue_ids); }
    void operator()(script_command::ValidateScript& command)
    {
        answer(command.reply, validate(command.source));
    }
    void operator()(script_command::DeleteCueScript& command)
    {
        // A span over the single id inside the command, which outlives this call, so one delete
        // and many share the same path.
        delete_cue_scripts(std::span(&command.cue_id, 1));
    }
    void operator()(script_command::DeleteCueScripts& command) { delete_cue_scripts(command.cue_ids); }
    void operator()(script_command::GetCueScript& command)
    {
        answer(command.reply, stored_script(command.cue_id));
    }
    // The thread loop breaks on Stop before visiting; std::visit still needs an overload for every
    // alternative.
    void operator()(script_command::Stop&) {}

  private:
    template <typename T> static void answer(const script_command::Reply<T>& reply, T value)
    {
        // A command posted without a waiter, as by post_cue_script, carries a null reply. A waiter
        // that timed out does no harm: the promise still owns its shared state.
        if (reply) {
            reply->set_value(std::move(value));
        }
    }

    // Stores the text, answers, then swaps the compiled version under the engine lock. A failed
    // read or write returns before the tables are touched, so the compiled script in use stays.
    void set_cue_script(std::uint32_t cue_id, const std::string& source,
                        const script_command::Reply<std::string>& reply)
    {
        // Saved first: the text is compiled only once it is stored.
        const auto failed = [&](const std::string& why) {
            const std::string line =
                fmt::format("Failed to save script for cue {} to {}: {}", cue_id, path_.string(), why);
            logger_->error("{}", line);
            answer(reply, line);
        };
        // The sheet is read whole, changed in one entry and written back, which keeps the scripts
        // of the other ids.
        auto scripts = read_scripts_sheet(path_);
        if (!scripts) {
            failed(scripts.error());
            return;
        }
        (*scripts)[cue_id] = source;
        if (auto written = write_scripts_sheet(path_, *scripts); !written) {
            failed(written.error());
            return;
        }
        // Empty text means saved; request_script_save takes any other text as the error. Compile
        // errors come later and reach the user only through the log and the status line.
        answer(reply, std::string());

        const std::uint64_t hash = script_source_hash(source);
        // Taken after the file work, so that other users of the engine lock do not wait for the
        // disk.
        std::unique_lock lock(engine_->lock);
        std::optional<std::uint64_t> old_hash;
        if (const auto found = engine_->hash_by_cue.find(cue_id); found != engine_->hash_by_cue.end()) {
            // Unchanged text keeps its function and its count. Installing it again would count
            // this id twice, and one later release would not free the function.
            if (found->second == hash) {
                return;
            }
            old_hash = found->second;
        }
        state_->clear_cue_message(cue_id);
        // An empty optional inside a successful result means that the function exists already; the
        // test below is only for a compile error.
        auto compiled = compile_unless_known(hash, source, script_chunk_name(cue_id));
        if (!compiled) {
            logger_->info("Failed to compile Lua script for cue {}: {}", cue_id, compiled.error());
            // The tables are unchanged at this point, so an id that had a compiled version goes on
            // using it, and the message says so.
            report_script_message(*state_, cue_id,
                                  old_hash ? compiled.error() + " (previous version still active)"
                                           : compiled.error());
            return;
        }
        // Example: cue 5 moves from hash A to hash B. B's count rises by one, then A's falls by
        // one, and A's function is freed if cue 5 was its last user.
        install(cue_id, hash, *compiled);
        if (old_hash) {
            release(*old_hash);
        }
        // The global script runs as soon as it is installed. The handlers are reset before the
        // run, since a reset afterwards would also undo what the new script sets up.
        if (cue_id == kGlobalScriptId) {
            reset_script_handlers(lua_);
            if (auto ran = call_function(hash); !ran) {
                logger_->error("Failed to run global script: {}", ran.error());
                report_script_message(*state_, kGlobalScriptId, ran.error());
            }
        }
    }

    // Rebuilds all compiled state from the sheet in a fixed order: clear the tables, handlers and
    // messages, run the extensions, compile the cue scripts, then compile and run the global
    // script. One script that fails to compile is reported and does not stop the others.
    void load_all(const std::vector<std::uint32_t>& cue_ids)
    {
        // However it ends, the script events that waited for the first load go on.
        struct Finish
        {
            ScriptingEngine& engine;
            // Runs on every exit, including the early returns and exceptions. The guard is
            // declared before the engine lock and so destroyed after it: the lock is already free
            // when the first load is marked finished.
            ~Finish() { engine.first_load.finish(); }
        } finish{*engine_};
        auto scripts = read_scripts_sheet(path_);
        // An unreadable sheet ends the reload before anything is cleared, so the scripts compiled
        // earlier stay in place.
        if (!scripts) {
            logger_->error("Failed to read scripts sheet: {}", scripts.error());
            return;
        }
        std::unique_lock lock(engine_->lock);
        clear_tables();
        reset_script_handlers(lua_);
        // Each id that had a message gets an empty status text, which clears the line shown for
        // it.
        for (const std::uint32_t id : state_->take_all_messages()) {
            state_->report_status(id, {});
        }
        if (load_extensions_) {
            load_extensions_(lua_);
        }

        // The tables were just emptied, so an id found in hash_by_cue was installed by this loop.
        // A second install would raise its use count without a matching release.
        for (const std::uint32_t cue_id : cue_ids) {
            // The global script has its own step below; an id listed twice is compiled once.
            if (cue_id == kGlobalScriptId || engine_->hash_by_cue.contains(cue_id)) {
                continue;
            }
            const auto stored = scripts->find(cue_id);
            if (stored == scripts->end()) {
                continue;
            }
            const std::uint64_t hash = script_source_hash(stored->second);
            // If cues 3 and 7 hold the same text, cue 3 compiles it and cue 7 gets an empty
            // optional: one function, use count 2.
            auto compiled = compile_unless_known(hash, stored->second, script_chunk_name(cue_id));
            if (!compiled) {
                logger_->info("Failed to compile Lua script for cue {} on load: {}", cue_id,
                              compiled.error());
                report_script_message(*state_, cue_id, compiled.error());
                continue;
            }
            install(cue_id, hash, *compiled);
        }

        // Without a stored global script the reload ends here, with the handlers left reset.
        const auto global = scripts->find(kGlobalScriptId);
        if (global == scripts->end()) {
            return;
        }
        const std::uint64_t hash = script_source_hash(global->second);
        auto compiled = compile_unless_known(hash, global->second, script_chunk_name(kGlobalScriptId));
        if (!compiled) {
            logger_->info("Failed to compile global script on load: {}", compiled.error());
            report_script_message(*state_, kGlobalScriptId, compiled.error());
            return;
        }
        install(kGlobalScriptId, hash, *compiled);
        if (auto ran = call_function(hash); !ran) {
            logger_->error("Failed to run global script on load: {}", ran.error());
            report_script_message(*state_, kGlobalScriptId, ran.error());
        }
    }

    // Compiles without running or storing anything. A shared engine lock is enough, as the tables
    // are not changed; the Lua lock covers both the load and the pop, because they use the same
    // stack.
    ValidationResult validate(const std::string& source)
    {
        std::shared_lock lock(engine_->lock);
        const auto held = lua_.lock();
        if (auto loaded = lua_.load(source, "script"); !loaded) {
            return {false, loaded.error()};
        }
        // Takes the compiled chunk off again, so that checks do not pile up values on the Lua
        // stack.
        lua_pop(lua_.raw(), 1);
        return {true, "Script is valid"};
    }

    // One read and one rewrite of the project file for all of them.
    void delete_cue_scripts(std::span<const std::uint32_t> cue_ids)
    {
        // Nothing to delete: the project file is not even read.
        if (cue_ids.empty()) {
            return;
        }
        const auto failed = [&](const std::string& why) {
            if (cue_ids.size() == 1) {
                logger_->error("Failed to delete script for cue {} from {}: {}", cue_ids.front(),
                               path_.string(), why);
            } else {
                logger_->error("Failed to delete the scripts of {} cues from {}: {}", cue_ids.size(),
                               path_.string(), why);
            }
        };
        // A failure here is logged only; the messages and the compiled scripts below are dropped
        // either way.
        if (auto scripts = read_scripts_sheet(path_); !scripts) {
            failed(scripts.error());
        } else {
            std::size_t erased = 0;
            for (const std::uint32_t cue_id : cue_ids) {
                erased += scripts->erase(cue_id);
            }
            // The file is rewritten only if an entry went. An id listed twice counts once, since
            // its second erase returns 0.
            if (erased > 0) {
                if (auto written = write_scripts_sheet(path_, *scripts); !written) {
                    failed(written.error());
                }
            }
        }
        for (const std::uint32_t cue_id : cue_ids) {
            state_->clear_cue_message(cue_id);
        }

        std::unique_lock lock(engine_->lock);
        for (const std::uint32_t cue_id : cue_ids) {
            if (const auto found = engine_->hash_by_cue.find(cue_id); found != engine_->hash_by_cue.end()) {
                // Copied before the erase, which invalidates the iterator.
                const std::uint64_t hash = found->second;
                engine_->hash_by_cue.erase(found);
                release(hash);
            }
            if (cue_id == kGlobalScriptId) {
                reset_script_handlers(lua_);
            }
        }
    }

    std::optional<std::string> stored_script(std::uint32_t cue_id)
    {
        // A sheet that cannot be read and an id without a script both give none; only the first is
        // logged.
        auto scripts = read_scripts_sheet(path_);
        if (!scripts) {
            logger_->error("Failed to load script for cue {}: {}", cue_id, scripts.error());
            return std::nullopt;
        }
        const auto found = scripts->find(cue_id);
        if (found == scripts->end()) {
            return std::nullopt;
        }
        // The map is a local about to be destroyed, so the text is moved out instead of copied.
        return std::move(found->second);
    }

    // The registry reference of a newly compiled function, none when `hash` already has one, or the
    // Lua error text. The engine lock is held for writing.
    Result<std::optional<int>> compile_unless_known(std::uint64_t hash, const std::string& source,
                                                    const std::string& chunk_name)
    {
        // The first id to bring a text also names its chunk: a function compiled for cue 3 keeps
        // the name cue_3.lua in Lua's error texts when cue 7 shares it.
        if (engine_->functions_by_hash.contains(hash)) {
            return std::optional<int>();
        }
        const auto held = lua_.lock();
        lua_State* L = lua_.raw();
        // Pushed below the chunk, as lua_pcall expects the function first and its argument above
        // it. Calling luaL_ref through a protected call turns a lack of memory into an error code;
        // unprotected, it would reach Lua's panic handler and abort.
        lua_pushcfunction(L, reference_value);
        if (auto loaded = lua_.load(source, chunk_name); !loaded) {
            // Only the C function is left to remove after a failed load.
            lua_pop(L, 1);
            return make_error(loaded.error());
        }
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            const char* text = lua_tostring(L, -1);
            // Copied before the pop, after which Lua may collect the string. lua_tostring gives
            // null for an error value that is neither a string nor a number.
            std::string error = text != nullptr ? text : "not enough memory";
            lua_pop(L, 1);
            return make_error(std::move(error));
        }
        const int reference = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return std::optional<int>(reference);
    }

    // Points the id at the hash and counts the use. The caller releases any earlier hash of the id
    // itself, as this overwrites the entry without lowering the old count.
    void install(std::uint32_t id, std::uint64_t hash, std::optional<int> function)
    {
        if (function) {
            if (const auto old = engine_->functions_by_hash.find(hash);
                old != engine_->functions_by_hash.end()) {
                // A reference about to be overwritten is given back first, or its function would
                // stay in the registry for good.
                unreference(old->second);
            }
            engine_->functions_by_hash[hash] = *function;
        }
        engine_->hash_by_cue[id] = hash;
        ++engine_->use_count_by_hash[hash];
    }

    // Gives up one use of the hash. With a count of 2 it becomes 1 and the function stays; with 1
    // the count and function entries both go, and Lua may collect the function. An unknown hash is
    // ignored.
    void release(std::uint64_t hash)
    {
        const auto count = engine_->use_count_by_hash.find(hash);
        if (count == engine_->use_count_by_hash.end()) {
            return;
        }
        const std::uint32_t was = count->second;
        count->second = was > 0 ? was - 1 : 0;
        if (was > 1) {
            return;
        }
        engine_->use_count_by_hash.erase(count);
        if (const auto function = engine_->functions_by_hash.find(hash);
            function != engine_->functions_by_hash.end()) {
            unreference(function->second);
            engine_->functions_by_hash.erase(function);
        }
    }

    void clear_tables()
    {
        // The references go back to Lua before the map is cleared, since the map holds the only
        // record of them.
        for (const auto& [hash, function] : engine_->functions_by_hash) {
            unreference(function);
        }
        engine_->functions_by_hash.clear();
        engine_->hash_by_cue.clear();
        engine_->use_count_by_hash.clear();
    }

    void unreference(int function)
    {
        const auto held = lua_.lock();
        luaL_unref(lua_.raw(), LUA_REGISTRYINDEX, function);
    }

    // Runs the compiled function of `hash` with no arguments, within the load budget.
    Result<void> call_function(std::uint64_t hash)
    {
        const auto function = engine_->functions_by_hash.find(hash);
        // A hash without a function counts as success, with nothing run.
        if (function == engine_->functions_by_hash.end()) {
            return {};
        }
        // Held from the push to the end of the call, so no other holder of the Lua lock can change
        // the stack in between.
        const auto held = lua_.lock();
        lua_rawgeti(lua_.raw(), LUA_REGISTRYINDEX, function->second);
        return lua_.call(0, 0, kLoadBudget);
    }

    std::filesystem::path path_;
    std::shared_ptr<ScriptingEngine> engine_;
    std::shared_ptr<ScriptState> state_;
    std::function<void(LuaState&)> load_extensions_;
    // Refers into the state engine_ owns. Members are initialised in declaration order, so this
    // one must stay below engine_.
    LuaState& lua_;
    std::shared_ptr<spdlog::logger> logger_;
};

// Posts the command `make` builds around a fresh reply and waits for the answer; none when the
// manager has gone or took too long.
template <typename T, typename Make>
std::optional<T> request(ScriptCommandSender& commands, Make make, std::chrono::milliseconds timeout,
                         std::string_view what)
{
    auto reply = std::make_shared<std::promise<T>>();
    std::future<T> answer = reply->get_future();
    // A true result means the queue did not take the command, so no answer can come and waiting
    // would only use up the timeout.
    if (commands.post(make(std::move(reply)))) {
        return std::nullopt;
    }
    // Giving up does not cancel the command: the manager may still carry it out, and its answer
    // then goes unread.
    if (answer.wait_for(timeout) != std::future_status::ready) {
        log::logger("scripting")
            ->warn("No answer from the script manager to the {} within {} ms; request dropped", what,
                   timeout.count());
        return std::nullopt;
    }
    // A command destroyed unanswered, by the drain after Stop or after its handler threw, breaks
    // its promise. The wait then ends at once and get() throws future_error, which becomes no
    // answer.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

} // namespace

std::uint64_t script_source_hash(std::string_view source)
{
    static constexpr std::array<unsigned char, 16> kKey{};
    static constexpr unsigned char kEnd = 0xff;
    std::size_t size = 8;
    unsigned int c_rounds = 1;
    unsigned int d_rounds = 3;
    // The parameters hold the addresses of size, c_rounds and d_rounds, so these locals must live
    // until EVP_MAC_init has read them.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
                                 OSSL_PARAM_construct_end()};
    std::array<unsigned char, 8> digest{};
    std::size_t length = 0;
    EVP_MAC* mac = siphash_algorithm();
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(
        mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr, &EVP_MAC_CTX_free);
    // Only a missing provider or no memory fails here; a wrong hash would be worse than an exception.
    if (!context || EVP_MAC_init(context.get(), kKey.data(), kKey.size(), params) != 1 ||
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(source.data()), source.size()) !=
            1 ||
        EVP_MAC_update(context.get(), &kEnd, 1) != 1 ||
        EVP_MAC_final(context.get(), digest.data(), &length, digest.size()) != 1 || length != digest.size()) {
        throw std::runtime_error("SipHash of a script source failed");
    }
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The first digest byte is the lowest: bytes 0x12, 0x34 and then zeros give 0x3412,
        // whatever the byte order of the machine.
        hash |= std::uint64_t{digest[i]} << (8 * i);
    }
    return hash;
}

std::string script_chunk_name(std::uint32_t id)
{
    return id == kGlobalScriptId ? std::string("global.lua") : fmt::format("cue_{}.lua", id);
}

void run_script_manager_thread(std::filesystem::path project_path, ScriptCommandQueue& commands,
                               std::shared_ptr<ScriptingEngine> engine, std::shared_ptr<ScriptState> state,
                               std::function<void(LuaState&)> load_extensions)
{
    ScriptManager manager(std::move(project_path), std::move(engine), std::move(state),
                          std::move(load_extensions));
    while (auto command = commands.receive()) {
        if (std::holds_alternative<script_command::Stop>(*command)) {
            break;
        }
        // An exception costs only the command that raised it; the loop goes on with the next.
        try {
            std::visit(manager, *command);
        } catch (const std::exception& e) {
            log::logger("scripting")->error("Failed to handle a script command: {}", e.what());
        }
    }
    // Closed before the drain, so that no command can be queued after it and leave its sender
    // waiting for the full timeout.
    commands.close();
    // What was queued behind Stop is dropped, so its waiters learn at once that no answer comes.
    while (commands.try_receive()) {
    }
}

// The null reply means nobody waits: a failed save shows up in the log only.
void post_cue_script(ScriptCommandSender& commands, std::uint32_t cue_id, std::string source)
{
    (void)commands.post(script_command::SetCueScript{cue_id, std::move(source), nullptr});
}

Result<void> request_script_save(ScriptCommandSender& commands, std::uint32_t cue_id, std::string source,
                                 std::chrono::milliseconds timeout)
{
    // The source is captured by reference and moved into the command, which is sound because
    // request calls the builder once, before it returns.
    auto answer = request<std::string>(
        commands,
        [cue_id, &source](script_command::Reply<std::string> reply) {
            return script_command::SetCueScript{cue_id, std::move(source), std::move(reply)};
        },
        timeout, "script save");
    if (!answer) {
        return make_error(kNoSaveAnswer);
    }
    if (!answer->empty()) {
        return make_error(std::move(*answer));
    }
    return {};
}

void post_load_all_scripts(ScriptCommandSender& commands, std::vector<std::uint32_t> cue_ids)
{
    (void)commands.post(script_command::LoadAll{std::move(cue_ids)});
}

std::optional<std::string> request_cue_script(ScriptCommandSender& commands, std::uint32_t cue_id,
                                              std::chrono::milliseconds timeout)
{
    auto answer = request<std::optional<std::string>>(
        commands,
        [cue_id](script_command::Reply<std::optional<std::string>> reply) {
            return script_command::GetCueScript{cue_id, std::move(reply)};
        },
        timeout, "script text request");
    // Folds two cases into one: no answer from the manager, and an answer that no script is
    // stored.
    return answer ? std::move(*answer) : std::nullopt;
}

ValidationResult request_script_validation(ScriptCommandSender& commands, std::string source,
                                           std::chrono::milliseconds timeout)
{
    auto answer = request<ValidationResult>(
        commands,
        [&source](script_command::Reply<ValidationResult> reply) {
            return script_command::ValidateScript{std::move(reply), std::move(source)};
        },
        timeout, "syntax check");
    // The caller gets a result in every case; valid is false here because nothing was checked, not
    // because of a syntax error.
    if (!answer) {
        return {false, "Failed to receive validation result"};
    }
    return std::move(*answer);
}

} // namespace qm::scripting
