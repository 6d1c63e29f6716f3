// The played-track log: track changes kept in memory on the UI thread and appended to track_log.jsonl
// as one JSON object per line, and the CSV export of the tracks played between two local date-times.
#pragma once

#include "logging/clock.hpp"
#include "logging/environment.hpp"
#include "project/file_dialogs.hpp"
#include "project/track_log.hpp"
#include "util/result.hpp"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace qm::project {

// The log's file name in the configuration folder.
inline constexpr const char* kTrackLogFileName = "track_log.jsonl";
// The export's first line.
inline constexpr std::string_view kTrackHistoryHeader =
    "title,artist,album,start_time,end_time,play_length\n";

// One logged track change; the fields are the JSON keys, in this order.
struct TrackEvent
{
    std::string title;
    std::string artist;
    std::string album;
    std::string event;           // "track_changed_deck_{n}", n the deck as shown (1-6)
    std::uint64_t timestamp = 0; // wall-clock milliseconds since 1970 (0 for a clock set before 1970)
    bool operator==(const TrackEvent&) const = default;
};

// The compact JSON line of an event, without its LF: keys in field order, UTF-8 kept, quotation mark,
// reverse solidus and control characters escaped. An error when a text is not valid UTF-8.
Result<std::string> serialize_track_event(const TrackEvent& event);
// One line of the log: an object holding the five keys in any order (other keys ignored), or an array of
// the five values in field order. Errors: the parser's text, a missing or repeated key, a value of the
// wrong type (the timestamp must be an unsigned integer), an array of another length, trailing text.
Result<TrackEvent> parse_track_event(std::string_view line);

// The logger: what the controller records between two flushes. Created empty and disabled; recording
// starts when the service restart enables it. Thread-safe: no (UI thread only).
class TrackLogger final : public TrackLog
{
  public:
    explicit TrackLogger(std::filesystem::path log_file = kTrackLogFileName,
                         const WallClock& clock = system_wall_clock());

    // Nothing when disabled; otherwise the event, stamped with the wall clock, joins the pending ones.
    void record_track_change(const std::string& title, const std::string& artist, const std::string& album,
                             std::uint8_t deck) override;
    void set_enabled(bool enabled) override;
    void discard_pending() override;
    // Appends the pending events to the log file (created when missing), oldest first, and forgets them.
    // An event that cannot be serialized is logged and dropped. When the file cannot be opened, or a line
    // cannot be written whole, the failure is logged, the file is cut back to its length before that line
    // and that event and every later one stay pending, in order; the error is returned.
    Result<void> flush_to_file() override;
    void set_log_file(const std::filesystem::path& file) override { log_file_ = file; }

    const std::filesystem::path& log_file() const { return log_file_; }
    const std::vector<TrackEvent>& pending() const { return pending_; }
    bool enabled() const { return enabled_; }

  private:
    std::filesystem::path log_file_;
    const WallClock& clock_;
    std::vector<TrackEvent> pending_;
    bool enabled_ = false;
};

// Empties the log file (creating it when missing): "Cleared track logs", or "Failed to clear logs: {}"
// with the file unchanged. Events still pending are not touched. Thread-safe: no (UI thread).
void clear_track_log(const std::filesystem::path& log_file);

// The zone local times are read in: the one `TZ` names when it is set and known (a leading ':' is
// dropped), else the system's; UTC when neither can be found; null without a zone database.
// Thread-safe: yes.
const date::time_zone* local_time_zone(const Environment& env = process_environment());

// A calendar date and time of day as the user typed it, in local time.
struct LocalDateTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

// A real date (years -32767 to 32767) and a time of day 00:00:00 to 23:59:59.
bool is_valid_local_datetime(const LocalDateTime& when);

// The instant `ms` (milliseconds since 1970, rounded down to the second) as "%Y-%m-%d %H:%M:%S" in
// `zone`; empty when it has no calendar date-time there.
std::string format_log_time(std::uint64_t ms, const date::time_zone& zone);

// A valid local date-time in `zone` as milliseconds since 1970: a time that occurs twice gives the
// earlier instant, one skipped by a change to daylight-saving time the first instant after the gap;
// an instant before 1970 gives 0.
std::uint64_t local_datetime_to_ms(const LocalDateTime& when, const date::time_zone& zone);

// "{:02}:{:02}:{:02}" hours (unbounded), minutes and seconds of a play time in milliseconds.
std::string format_play_length(std::uint64_t ms);

// The CSV text of the events of `log_bytes` (the log file's content) with start_ms <= timestamp <=
// end_ms: the header line, then one line per event in file order, each ending when the next kept event
// of the same deck starts, or at end_ms. Blank lines are skipped, malformed ones with a warning. An
// error when a line is not valid UTF-8.
Result<std::string> track_history_csv(std::string_view log_bytes, std::uint64_t start_ms,
                                      std::uint64_t end_ms, const date::time_zone& zone);

// What an export works with; the holder keeps it alive while the dialog is open.
struct TrackHistoryExport
{
    std::filesystem::path log_file;
    std::shared_ptr<FileDialogs> dialogs;
    const date::time_zone* zone = nullptr; // null: local_time_zone()
};

// The export of the tracks played between two local date-times: the date-times are checked, a save
// dialog asks for the file, then the log is read and the CSV written to the chosen path. Every failure is
// logged and leaves no file. Thread-safe: no (UI thread; the dialog answers on it).
void export_track_history_csv(std::shared_ptr<const TrackHistoryExport> context, const LocalDateTime& start,
                              const LocalDateTime& end);

} // namespace qm::project
