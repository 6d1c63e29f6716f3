// Status lines: stamped in local time, kept per id, handed to the sink outside every lock.
#include "scripting/script_state.hpp"

#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace qm::scripting {

// Keeps the last message per id and passes status lines to a replaceable sink. Messages and sink
// have a mutex each, and neither is held while the sink runs, so a sink may call back into this
// class. An empty sink is stored as null, and lines are then dropped. report_script_message ties
// the steps together: stamp, store, report.
void ScriptState::set_status_sink(ScriptStatusSink sink)
{
    auto shared = sink ? std::make_shared<const ScriptStatusSink>(std::move(sink)) : nullptr;
    std::unique_lock lock(sink_mutex_);
    sink_.swap(shared);
    lock.unlock();
    // The old sink goes here, outside the lock (a caller may still hold its own reference).
}

void ScriptState::report_status(std::uint32_t id, std::string text) const
{
    // The copied pointer keeps the sink alive through the call even if another thread replaces it
    // meanwhile.
    std::shared_ptr<const ScriptStatusSink> sink;
    {
        std::shared_lock lock(sink_mutex_);
        sink = sink_;
    }
    if (sink) {
        (*sink)(id, std::move(text));
    }
}

void ScriptState::clear_cue_message(std::uint32_t id)
{
    bool removed = false;
    {
        std::unique_lock lock(messages_mutex_);
        removed = messages_.erase(id) > 0;
    }
    // An id without a message causes no empty status line.
    if (removed) {
        report_status(id, {});
    }
}

std::optional<std::string> ScriptState::last_message(std::uint32_t id) const
{
    std::shared_lock lock(messages_mutex_);
    const auto found = messages_.find(id);
    if (found == messages_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::uint32_t> ScriptState::take_all_messages()
{
    std::unordered_map<std::uint32_t, std::string> taken;
    {
        std::unique_lock lock(messages_mutex_);
        // The swap empties the map in one step; a message stored afterwards is kept for the next
        // call.
        taken.swap(messages_);
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(taken.size());
    for (const auto& entry : taken) {
        ids.push_back(entry.first);
    }
    return ids;
}

std::string ScriptState::stamp(const std::string& text) const
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock_->now());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // HH:MM:SS needs 9 bytes with its terminator.
    char time_text[16];
    if (std::strftime(time_text, sizeof time_text, "%H:%M:%S", &local) == 0) {
        time_text[0] = '\0';
    }
    return fmt::format("[{}] {}", time_text, text);
}

void ScriptState::store(std::uint32_t id, std::string line)
{
    std::unique_lock lock(messages_mutex_);
    messages_[id] = std::move(line);
}

void report_script_message(ScriptState& state, std::uint32_t id, const std::string& text)
{
    std::string line = state.stamp(text);
    // Stored before it is reported, so a sink that asks for last_message finds this line.
    state.store(id, line);
    state.report_status(id, std::move(line));
}

} // namespace qm::scripting
