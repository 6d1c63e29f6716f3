// The scripts' status lines, shared by both scripting threads, the UI and the MCP server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "logging/clock.hpp"

namespace qm::scripting {

// Where status lines go: (script id, line); an empty line clears that id's status. Called on the
// reporting thread, which may hold the engine lock: it must return at once and take no engine lock.
using ScriptStatusSink = std::function<void(std::uint32_t id, std::string line)>;

// The last status line per script id (a cue id, or kGlobalScriptId) and the sink they are handed to.
// The messages lock and the sink lock are never held together, and the sink is called with neither
// held, so a sink may read `last_message`. Thread-safe: yes.
class ScriptState
{
  public:
    // `clock` gives the instant a message is stamped with, shown in the local time zone (TZ).
    explicit ScriptState(const WallClock& clock = system_wall_clock()) : clock_(&clock) {}

    // Replaces the sink; a call already running on the old one finishes with it.
    void set_status_sink(ScriptStatusSink sink);
    // Hands the text unchanged to the sink, if one is installed; otherwise drops it.
    void report_status(std::uint32_t id, std::string text) const;
    // Drops the id's line; reports "" for it only when there was one.
    void clear_cue_message(std::uint32_t id);
    std::optional<std::string> last_message(std::uint32_t id) const;
    // Empties the lines and returns the ids that had one; the caller reports their clearing.
    std::vector<std::uint32_t> take_all_messages();

  private:
    friend void report_script_message(ScriptState& state, std::uint32_t id, const std::string& text);
    // "[HH:MM:SS] text" in local time, now.
    std::string stamp(const std::string& text) const;
    void store(std::uint32_t id, std::string line);

    const WallClock* clock_;
    mutable std::shared_mutex messages_mutex_;
    std::unordered_map<std::uint32_t, std::string> messages_;
    mutable std::shared_mutex sink_mutex_;
    std::shared_ptr<const ScriptStatusSink> sink_;
};

// Stamps the text, keeps the line as the id's last message and reports the line.
void report_script_message(ScriptState& state, std::uint32_t id, const std::string& text);

} // namespace qm::scripting
