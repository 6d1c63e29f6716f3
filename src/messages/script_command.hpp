// ScriptCommand: a command to the script manager thread (save, compile, delete and load scripts; answer
// requests for a script's text and for a syntax check; stop).
#pragma once

#include "messages/queue_policy.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qm {

// The id of the global script wherever scripts are keyed by id.
constexpr std::uint32_t kGlobalScriptId = 0xFFFFFFFF;

// The answer to a syntax check: valid with "Script is valid", or not valid with the error text.
struct ValidationResult
{
    bool valid = false;
    std::string text;
    bool operator==(const ValidationResult&) const = default;
};

namespace script_command {

// A single-use reply; a promise dropped unanswered tells the waiter the manager has gone.
template <typename T> using Reply = std::shared_ptr<std::promise<T>>;

// Saves the source as the cue's script (the global script for kGlobalScriptId), then compiles it.
// `reply`, when set, is answered once the save is done or has failed: the empty text when the source is
// stored, else why it is not.
struct SetCueScript
{
    std::uint32_t cue_id = 0;
    std::string source;
    Reply<std::string> reply;
    bool operator==(const SetCueScript&) const = default;
};

// Reloads every script of these cues and the global script from the project file.
struct LoadAll
{
    std::vector<std::uint32_t> cue_ids;
    bool operator==(const LoadAll&) const = default;
};

struct ValidateScript
{
    Reply<ValidationResult> reply;
    std::string source;
    bool operator==(const ValidateScript&) const = default;
};

struct DeleteCueScript
{
    std::uint32_t cue_id = 0;
    bool operator==(const DeleteCueScript&) const = default;
};

// Deletes the scripts of many cues with one rewrite of the project file (a cleared cue list).
struct DeleteCueScripts
{
    std::vector<std::uint32_t> cue_ids;
    bool operator==(const DeleteCueScripts&) const = default;
};

// Answers with the stored text of the cue's script, none when it has none.
struct GetCueScript
{
    std::uint32_t cue_id = 0;
    Reply<std::optional<std::string>> reply;
    bool operator==(const GetCueScript&) const = default;
};

// Ends the thread; commands queued behind it are dropped.
struct Stop
{
    bool operator==(const Stop&) const = default;
};

} // namespace script_command

using ScriptCommand =
    std::variant<script_command::SetCueScript, script_command::LoadAll, script_command::ValidateScript,
                 script_command::DeleteCueScript, script_command::DeleteCueScripts,
                 script_command::GetCueScript, script_command::Stop>;

// The script manager's queue. Every command is the operator's (a script saved, deleted, loaded, a
// text or a check the UI waits for, 3 s at most): posted by the UI thread at the pace of a person, so
// the bound is never reached in a real show; the stop always goes in.
template <> struct QueuePolicy<ScriptCommand>
{
    static constexpr std::string_view name = "The script command queue";
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t reserve = 1024;
    static QueueAdmission admission(const ScriptCommand& command)
    {
        return std::holds_alternative<script_command::Stop>(command) ? QueueAdmission::always
                                                                     : QueueAdmission::essential;
    }
};

} // namespace qm
