// The script manager thread: every change to the stored and compiled scripts (save, compile, delete,
// reload), answers to requests for a script's text and for a syntax check, and the helpers that post
// to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/command_sender.hpp"
#include "messages/script_command.hpp"
#include "scripting/scripting_engine.hpp"
#include "util/result.hpp"

namespace qm::scripting {

// How long a caller waits for the manager's answer before giving up with a warning.
inline constexpr std::chrono::milliseconds kScriptRequestTimeout{3000};

using ScriptCommandSender = CommandSender<ScriptCommand>;

// SipHash-1-3 with both keys 0 over the source's bytes followed by the byte 0xff: the identity of a
// compiled source. Thread-safe: yes.
std::uint64_t script_source_hash(std::string_view source);

// The chunk name a script id compiles under: "cue_<id>.lua", or "global.lua" for the global script.
std::string script_chunk_name(std::uint32_t id);

// The thread's body: takes the commands in order until Stop or a closed, empty queue. Reads and
// rewrites the scripts sheet of `project_path`; `load_extensions` runs the user's extensions file on a
// reload (empty: none). Failures are logged and reported as status lines; none ends the thread.
void run_script_manager_thread(std::filesystem::path project_path, ScriptCommandQueue& commands,
                               std::shared_ptr<ScriptingEngine> engine, std::shared_ptr<ScriptState> state,
                               std::function<void(LuaState&)> load_extensions);

// Posting: a closed queue drops the command silently. Thread-safe: yes.
void post_cue_script(ScriptCommandSender& commands, std::uint32_t cue_id, std::string source);
// Reloads the scripts of these cues and the global script from the project file (also after an import).
void post_load_all_scripts(ScriptCommandSender& commands, std::vector<std::uint32_t> cue_ids);

// Blocking requests, answered once every earlier command is handled. Without an answer within
// `timeout` (or from a manager that has gone) the request is dropped: no text, or not valid with
// "Failed to receive validation result"; a timeout is logged at WARN. Thread-safe: yes.
std::optional<std::string> request_cue_script(ScriptCommandSender& commands, std::uint32_t cue_id,
                                              std::chrono::milliseconds timeout = kScriptRequestTimeout);
ValidationResult request_script_validation(ScriptCommandSender& commands, std::string source,
                                           std::chrono::milliseconds timeout = kScriptRequestTimeout);

// What a save without an answer gives: the text may or may not be stored.
inline constexpr const char* kNoSaveAnswer = "No answer from the script manager: the script may not be saved";

// Saves the source as the script of `cue_id` and waits for the outcome: an error names the file and why
// (or says that no answer came within `timeout`). The compile runs after the answer. Thread-safe: yes.
Result<void> request_script_save(ScriptCommandSender& commands, std::uint32_t cue_id, std::string source,
                                 std::chrono::milliseconds timeout = kScriptRequestTimeout);

} // namespace qm::scripting
