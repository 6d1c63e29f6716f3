// The played-track log and its CSV export.
#include "project/track_logger.hpp"

#include "logging/log.hpp"
#include "sheets/csv.hpp"
#include "state/atomic_file.hpp"
#include "util/read_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include <date/date.h>
#include <date/tz.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::project {

namespace {

// Keeps played-track events in memory, appends them to a log file as one JSON object per line, and
// turns such a log into a CSV with start, end and play length. Recording adds to a pending list,
// and a flush writes that list out, keeping what could not be written. The export reads the whole
// file, tries a fast reader on a line before the full JSON parser, keeps the events of the chosen
// period and ends each at the next one of the same deck. The order of the names below is also the
// order of the array form and of the parser's slots.
constexpr std::array<const char*, 5> kFieldNames{"title", "artist", "album", "event", "timestamp"};
// The one field that takes a number; the other indexes take strings. It must follow any change to
// the table above.
constexpr std::size_t kTimestampField = 4;

std::shared_ptr<spdlog::logger> track_logger_log()
{
    return log::logger("track_logger");
}

// Builds a TrackEvent from the parser's events without a document: the five fields of the top-level
// object (any order, other keys skipped, each at most once) or of a five-element top-level array.
class TrackEventReader
{
  public:
    using json = nlohmann::json;

    TrackEvent event;
    std::string error;

    // The parser calls these methods as it meets each item, and a return of false stops it at
    // once. Each passes on a pointer just for a kind some field can use, so a null pointer in
    // value() means the wrong type.
    bool null() { return value("null", nullptr, nullptr); }
    bool boolean(bool) { return value("boolean", nullptr, nullptr); }
    // The parser reports non-negative whole numbers through number_unsigned, so what arrives here
    // is negative and cannot be a timestamp.
    bool number_integer(json::number_integer_t) { return value("integer", nullptr, nullptr); }
    bool number_unsigned(json::number_unsigned_t n) { return value("integer", nullptr, &n); }
    bool number_float(json::number_float_t, const json::string_t&)
    {
        return value("floating point", nullptr, nullptr);
    }
    bool string(json::string_t& s) { return value("string", &s, nullptr); }
    bool binary(json::binary_t&) { return value("binary", nullptr, nullptr); }

    bool start_object(std::size_t)
    {
        // Must run before the depth goes up, since target() judges the place where this container
        // stands and not its inside.
        if (!container_value("map")) {
            return false;
        }
        if (depth_++ == 0) {
            top_is_array_ = false;
        }
        return true;
    }
    bool key(json::string_t& name)
    {
        // Keys of nested objects belong to a value that is being skipped, even if they carry a
        // name from the table.
        if (depth_ != 1) {
            return true;
        }
        // Stays -1 for an unknown key, which makes value() and container_value() pass over what
        // follows.
        field_ = -1;
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (name == kFieldNames[i]) {
                if (seen_[i]) {
                    return fail(fmt::format("duplicate field `{}`", kFieldNames[i]));
                }
                field_ = static_cast<int>(i);
            }
        }
        return true;
    }
    bool end_object()
    {
        // Back at depth 0 the top-level object is complete, so a field not seen by now is missing.
        if (--depth_ == 0) {
            for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
                if (!seen_[i]) {
                    return fail(fmt::format("missing field `{}`", kFieldNames[i]));
                }
            }
        }
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!container_value("sequence")) {
            return false;
        }
        if (depth_++ == 0) {
            top_is_array_ = true;
        }
        return true;
    }
    bool end_array()
    {
        // Catches arrays that are too short and too long, because target() goes on counting after
        // the fifth element. A nested container counts as one element.
        if (--depth_ == 0 && elements_ != kFieldNames.size()) {
            return fail(
                fmt::format("invalid length {}, expected struct TrackEvent with 5 elements", elements_));
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // A message already set by fail() is more exact than the parser's and is kept.
        if (error.empty()) {
            error = e.what();
        }
        return false;
    }

  private:
    bool fail(std::string text)
    {
        error = std::move(text);
        return false;
    }

    // The field a value directly inside the top-level container fills; -1: none.
    int target()
    {
        // Deeper values are part of something being skipped, and depth 0 is handled by the
        // callers.
        if (depth_ != 1) {
            return -1;
        }
        if (top_is_array_) {
            const std::size_t at = elements_++;
            return at < kFieldNames.size() ? static_cast<int>(at) : -1;
        }
        // Used up by reading it: one key names one value.
        const int f = field_;
        field_ = -1;
        return f;
    }

    static std::string expected(int field) { return field == kTimestampField ? "u64" : "a string"; }

    bool container_value(const char* kind)
    {
        // An object or an array is the expected top-level value, so it fills no field and raises
        // no error.
        if (depth_ == 0) {
            return true;
        }
        const int f = target();
        if (f >= 0) {
            return fail(fmt::format("invalid type: {}, expected {}", kind, expected(f)));
        }
        return true;
    }

    bool value(const char* kind, json::string_t* text, const json::number_unsigned_t* number)
    {
        // A bare value such as 5 is valid JSON but holds no event.
        if (depth_ == 0) {
            return fail(fmt::format("invalid type: {}, expected struct TrackEvent", kind));
        }
        const int f = target();
        if (f < 0) {
            return true;
        }
        const auto i = static_cast<std::size_t>(f);
        // Marked before the type checks below, which is harmless as a wrong type ends the parse
        // anyway.
        seen_[i] = true;
        if (i == kTimestampField) {
            if (number == nullptr) {
                return fail(fmt::format("invalid type: {}, expected u64", kind));
            }
            event.timestamp = *number;
            return true;
        }
        if (text == nullptr) {
            return fail(fmt::format("invalid type: {}, expected a string", kind));
        }
        // In the order of kFieldNames without the timestamp, which returned above, so `i` is at
        // most 3 here.
        std::string* fields[] = {&event.title, &event.artist, &event.album, &event.event};
        *fields[i] = std::move(*text);
        return true;
    }

    int depth_ = 0;
    bool top_is_array_ = false;
    int field_ = -1;
    std::size_t elements_ = 0;
    std::array<bool, 5> seen_{};
};

// One JSON string at the start of `in` (which must open with its quotation mark) into `out`, and `in` moved
// past it. False for a Unicode escape or a raw control character: the full parser reads those (and words the
// error of the second). The bytes are valid UTF-8 already.
bool read_plain_string(std::string_view& in, std::string& out)
{
    if (in.empty() || in.front() != '"') {
        return false;
    }
    std::size_t at = 1;
    for (;;) {
        // Plain characters are gathered as a run and copied in one go; just the escapes are
        // handled one at a time.
        const std::size_t run = at;
        while (at < in.size() && in[at] != '"' && in[at] != '\\' &&
               static_cast<unsigned char>(in[at]) >= 0x20) {
            ++at;
        }
        out.append(in.data() + run, at - run);
        // The input ended without a closing quotation mark, or a control character stands in the
        // string. `out` may hold a part by now, so a caller must discard it on false.
        if (at >= in.size() || static_cast<unsigned char>(in[at]) < 0x20) {
            return false;
        }
        if (in[at] == '"') {
            in.remove_prefix(at + 1);
            return true;
        }
        if (at + 1 >= in.size()) {
            return false;
        }
        switch (in[at + 1]) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        default:
            // Covers the Unicode escape as well as letters that are no JSON escape at all.
            return false;
        }
        // Past the backslash and the letter after it.
        at += 2;
    }
}

bool skip_literal(std::string_view& in, std::string_view literal)
{
    // If `in` is shorter than the literal, substr returns what there is and the comparison fails.
    if (in.substr(0, literal.size()) != literal) {
        return false;
    }
    in.remove_prefix(literal.size());
    return true;
}

// A line exactly as serialize_track_event writes it: the five keys in field order, no white space, no
// Unicode escape, a timestamp of at most 19 digits without a leading zero. Such a line means what the full
// parser would read from it; any other line (false) goes to the full parser, which also words the errors.
// A log holds the first kind only, so the export reads its lines without the parser's per-byte work.
bool read_written_line(std::string_view in, TrackEvent& out)
{
    // Each call moves `in` forward and || stops at the first failure, so the order here is the
    // order of the line.
    if (!skip_literal(in, R"({"title":)") || !read_plain_string(in, out.title) ||
        !skip_literal(in, R"(,"artist":)") || !read_plain_string(in, out.artist) ||
        !skip_literal(in, R"(,"album":)") || !read_plain_string(in, out.album) ||
        !skip_literal(in, R"(,"event":)") || !read_plain_string(in, out.event) ||
        !skip_literal(in, R"(,"timestamp":)")) {
        return false;
    }
    std::size_t digits = 0;
    std::uint64_t number = 0;
    while (digits < in.size() && in[digits] >= '0' && in[digits] <= '9') {
        // May wrap on a very long run of digits. That is defined for unsigned numbers, and the
        // check below refuses the line.
        number = number * 10 + static_cast<std::uint64_t>(in[digits] - '0');
        ++digits;
    }
    // Nineteen nines are below the largest 64-bit value, 18446744073709551615, while twenty digits
    // may not be. Requiring exactly "}" after the digits also turns away fractions, exponents and
    // trailing spaces. A single 0 passes.
    if (digits == 0 || digits > 19 || (digits > 1 && in.front() == '0') || in.substr(digits) != "}") {
        return false;
    }
    out.timestamp = number;
    return true;
}

// The full parser's reading of a line.
Result<TrackEvent> parse_any_track_event(std::string_view line)
{
    TrackEventReader reader;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &reader);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    if (!parsed) {
        return make_error(reader.error.empty() ? "not a JSON value" : reader.error);
    }
    // A member is not moved out by a plain return, so the move is spelled out to avoid copying
    // four strings.
    return std::move(reader.event);
}

// parse_track_event for a line known to be valid UTF-8.
Result<TrackEvent> parse_utf8_track_event(std::string_view line)
{
    // The event lives just for this test: one that the fast reader filled halfway is thrown away
    // and the full parser starts afresh.
    if (TrackEvent event; read_written_line(line, event)) {
        return event;
    }
    return parse_any_track_event(line);
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered, so the loop goes on with the rest. A call
        // interrupted by a signal before writing anything is simply repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return make_error(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

bool is_blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// `value` in decimal, zeros in front up to `width` digits, appended to `out`: "{:0{width}}" without the
// formatter's per-call parsing, which the export pays six times a line.
void append_padded(std::string& out, std::uint64_t value, int width)
{
    // The largest 64-bit value has 20 digits, so there is room for it. `width` must not exceed 24.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = static_cast<char>('0' + value % 10);
        // The digits come out last first, hence the filling from the end. The loop body runs at
        // least once, so 0 still gives one digit.
        value /= 10;
    } while (value != 0);
    while (end - at < width) {
        *--at = '0';
    }
    out.append(at, end);
}

// Whole seconds from 1970 of the last second of 32767-12-31.
std::int64_t last_representable_second()
{
    const date::sys_days last = date::year{32767} / 12 / 31;
    // The start of that day in seconds plus 23:59:59.
    return std::int64_t{last.time_since_epoch().count()} * 86400 + 86399;
}

// format_log_time's text appended to `out`; nothing for an instant without a calendar date-time.
void append_log_time(std::string& out, std::uint64_t ms, const date::time_zone& zone)
{
    static const std::int64_t last = last_representable_second();
    const std::uint64_t whole = ms / 1000;
    // Tested before the cast to a signed number and before the calendar, whose years end at 32767.
    if (whole > static_cast<std::uint64_t>(last)) {
        return;
    }
    const date::sys_seconds instant{std::chrono::seconds{static_cast<std::int64_t>(whole)}};
    date::local_seconds local;
    try {
        local = zone.to_local(instant);
    } catch (const std::exception&) {
        return;
    }
    // A zone ahead of UTC can push an instant that passed the first test beyond the last day.
    if (local.time_since_epoch().count() > last) {
        return;
    }
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> time{local - day};
    const int year = int(ymd.year());
    if (year < 0) {
        fmt::format_to(std::back_inserter(out), "{:04}", year);
    } else {
        append_padded(out, static_cast<std::uint64_t>(year), 4);
    }
    out += '-';
    append_padded(out, unsigned(ymd.month()), 2);
    out += '-';
    append_padded(out, unsigned(ymd.day()), 2);
    out += ' ';
    append_padded(out, static_cast<std::uint64_t>(time.hours().count()), 2);
    out += ':';
    append_padded(out, static_cast<std::uint64_t>(time.minutes().count()), 2);
    out += ':';
    append_padded(out, static_cast<std::uint64_t>(time.seconds().count()), 2);
}

// format_play_length's text appended to `out`.
void append_play_length(std::string& out, std::uint64_t ms)
{
    const std::uint64_t seconds = ms / 1000;
    // Hours are not wrapped at a day and may grow past two digits. For 3,725,999 ms the seconds
    // are 3725, which gives 01:02:05; the part below a second is dropped.
    append_padded(out, ms / 3'600'000, 2);
    out += ':';
    append_padded(out, (seconds % 3600) / 60, 2);
    out += ':';
    append_padded(out, seconds % 60, 2);
}

} // namespace

Result<std::string> serialize_track_event(const TrackEvent& event)
{
    // The ordered kind keeps the keys as inserted. read_written_line expects precisely this order,
    // so a change here sends every new line to the slower parser.
    nlohmann::ordered_json object;
    object["title"] = event.title;
    object["artist"] = event.artist;
    object["album"] = event.album;
    object["event"] = event.event;
    object["timestamp"] = event.timestamp;
    try {
        // An indent of -1 writes no white space, and false leaves non-ASCII characters as they
        // are. Strict handling throws on text that is not valid UTF-8, which becomes the error
        // below.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Result<TrackEvent> parse_track_event(std::string_view line)
{
    // The full parser says where the UTF-8 breaks.
    return is_valid_utf8(line) ? parse_utf8_track_event(line) : parse_any_track_event(line);
}

TrackLogger::TrackLogger(std::filesystem::path log_file, const WallClock& clock)
    : log_file_(std::move(log_file)), clock_(clock)
{
}

void TrackLogger::record_track_change(const std::string& title, const std::string& artist,
                                      const std::string& album, std::uint8_t deck)
{
    // Events met while disabled are lost, not held back for later.
    if (!enabled_) {
        return;
    }
    const auto since_1970 = clock_.now().time_since_epoch();
    // A clock set before 1970 has no count since then: such an event is stamped 0.
    const std::uint64_t ms =
        since_1970.count() < 0
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(since_1970).count());
    // The deck is written as a number, for instance track_changed_deck_2. track_history_csv tells
    // the decks apart by this whole text, so its form must stay the same within a log.
    pending_.push_back(TrackEvent{title, artist, album, fmt::format("track_changed_deck_{}", deck), ms});
}

void TrackLogger::set_enabled(bool enabled)
{
    // Affects new events alone: those already pending stay and go out with the next flush.
    enabled_ = enabled;
}

void TrackLogger::discard_pending()
{
    pending_.clear();
}

Result<void> TrackLogger::flush_to_file()
{
    // With nothing to write, the file is not even created.
    if (pending_.empty()) {
        return {};
    }
    // O_APPEND puts every write at the current end of the file, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int fd = ::open(log_file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const std::string text = os_error_text(errno);
        track_logger_log()->error("Failed to open log file {}: {}", log_file_.string(), text);
        return make_error(fmt::format("{}: {}", log_file_.string(), text));
    }
    struct stat info
    {
    };
    // Just a regular file has a length to cut back to; a pipe or a device does not.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    off_t length = regular ? info.st_size : 0;

    Result<void> outcome;
    std::size_t done = 0;
    // `done` counts the events that are finished with, written or dropped. The break on a failed
    // write leaves it at the failed event, which therefore survives the erase below.
    for (; done < pending_.size(); ++done) {
        auto line = serialize_track_event(pending_[done]);
        if (!line) {
            // It would fail the same way next time: dropped.
            track_logger_log()->error("Failed to serialize event: {}", line.error());
            continue;
        }
        // The line end goes out with its line, so the length kept here always marks the end of a
        // complete line.
        line->push_back('\n');
        if (auto written = write_all(fd, *line); !written) {
            track_logger_log()->error("Failed to write event to log file {}: {}", log_file_.string(),
                                      written.error());
            // No half line stays behind; this event and the later ones go out with the next flush.
            if (regular && ::ftruncate(fd, length) != 0) {
                track_logger_log()->error(
                    "Failed to write event to log file {}: cutting back a partial line: {}",
                    log_file_.string(), os_error_text(errno));
            }
            outcome = make_error(fmt::format("{}: {}", log_file_.string(), written.error()));
            break;
        }
        length += static_cast<off_t>(line->size());
    }
    ::close(fd);
    // After a failure at the third of five events this removes two and keeps three, in their
    // order.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    return outcome;
}

void clear_track_log(const std::filesystem::path& log_file)
{
    // Opening does the work: O_TRUNC empties an existing log and O_CREAT makes an empty one if
    // there is none.
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        track_logger_log()->error("Failed to clear logs in {}: {}", log_file.string(), os_error_text(errno));
        return;
    }
    ::close(fd);
    track_logger_log()->info("Cleared track logs");
}

const date::time_zone* local_time_zone(const Environment& env)
{
    // Tried in turn: the TZ variable, the system's zone, then UTC. Null comes back if the zone
    // database answers none of them, so callers must check.
    if (auto tz = env.get("TZ"); tz && !tz->empty()) {
        std::string name = *tz;
        // POSIX allows a colon in front: ":Europe/Berlin" means the zone Europe/Berlin.
        if (name.front() == ':') {
            name.erase(0, 1);
        }
        try {
            return date::locate_zone(name);
        } catch (const std::exception&) {
            // Not a zone of the database (e.g. a POSIX rule): the system's zone serves.
        }
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
    }
    try {
        return date::locate_zone("UTC");
    } catch (const std::exception& e) {
        log::logger()->error("Failed to find the local time zone: {}", e.what());
        return nullptr;
    }
}

bool is_valid_local_datetime(const LocalDateTime& when)
{
    // The ranges are checked before the calendar types are built, as those store months and days
    // in a single byte: month 257 would turn into 1 and look valid.
    if (when.year < -32767 || when.year > 32767 || when.month < 1 || when.month > 12 || when.day < 1 ||
        when.day > 31) {
        return false;
    }
    const date::year_month_day ymd{date::year{when.year}, date::month{static_cast<unsigned>(when.month)},
                                   date::day{static_cast<unsigned>(when.day)}};
    // ok() knows the lengths of the months and leap years, so 30 February fails here. Hour 24 and
    // second 60 are refused too.
    return ymd.ok() && when.hour >= 0 && when.hour <= 23 && when.minute >= 0 && when.minute <= 59 &&
           when.second >= 0 && when.second <= 59;
}

std::string format_log_time(std::uint64_t ms, const date::time_zone& zone)
{
    std::string out;
    append_log_time(out, ms, zone);
    return out;
}

std::uint64_t local_datetime_to_ms(const LocalDateTime& when, const date::time_zone& zone)
{
    // Expects fields that is_valid_local_datetime has accepted; nothing is checked again here.
    const date::local_days day{date::year{when.year} / when.month / when.day};
    const date::local_seconds local = day + std::chrono::hours{when.hour} +
                                      std::chrono::minutes{when.minute} + std::chrono::seconds{when.second};
    // A time that occurs twice is the earlier instant; one in a gap the instant the gap ends.
    std::int64_t seconds = 0;
    try {
        seconds = zone.to_sys(local, date::choose::earliest).time_since_epoch().count();
    } catch (const std::exception&) {
        // Beyond what the zone database can answer: before 1970 or not, nothing sensible to export.
        return 0;
    }
    // Log times count from 1970, so an earlier moment becomes 0. As a start it takes in the log
    // from its beginning.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) * 1000;
}

std::string format_play_length(std::uint64_t ms)
{
    std::string out;
    append_play_length(out, ms);
    return out;
}

Result<std::string> track_history_csv(std::string_view log_bytes, std::uint64_t start_ms,
                                      std::uint64_t end_ms, const date::time_zone& zone)
{
    std::vector<TrackEvent> kept;
    // One more than the line feeds, for a last line without one.
    kept.reserve(static_cast<std::size_t>(std::count(log_bytes.begin(), log_bytes.end(), '\n')) + 1);
    std::string out;
    // A line of the CSV is shorter than its JSON line.
    out.reserve(kTrackHistoryHeader.size() + log_bytes.size());
    std::size_t line_number = 0;
    while (!log_bytes.empty()) {
        ++line_number;
        const auto lf = log_bytes.find('\n');
        // Without a line feed the count is npos and substr returns the rest; the next line then
        // empties the input and ends the loop.
        std::string_view line = log_bytes.substr(0, lf);
        log_bytes.remove_prefix(lf == std::string_view::npos ? log_bytes.size() : lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Bytes that are not UTF-8 fail the whole export, while a line that is merely malformed is
        // skipped below with a warning.
        if (!is_valid_utf8(line)) {
            return make_error(fmt::format("line {} is not valid UTF-8", line_number));
        }
        if (is_blank(line)) {
            continue;
        }
        auto event = parse_utf8_track_event(line);
        if (!event) {
            log::logger()->warn("Skipping malformed log line: {}", event.error());
            continue;
        }
        // Both ends of the period are included.
        if (start_ms <= event->timestamp && event->timestamp <= end_ms) {
            kept.push_back(std::move(event).value());
        }
    }

    // Each event ends where the next kept event of the same deck starts: found walking backwards.
    std::vector<std::uint64_t> ends(kept.size(), end_ms);
    // The keys are views of the texts inside `kept`, so that vector must not change while the map
    // is in use.
    std::unordered_map<std::string_view, std::uint64_t> next_start;
    for (std::size_t i = kept.size(); i-- > 0;) {
        // The first event met for a deck, its last in the log, just enters its start. Later ones
        // find the start of their successor there, take it and leave their own.
        const auto [at, fresh] = next_start.try_emplace(kept[i].event, kept[i].timestamp);
        if (!fresh) {
            ends[i] = at->second;
            at->second = kept[i].timestamp;
        }
    }

    out += kTrackHistoryHeader;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const TrackEvent& e = kept[i];
        // If the clock was set back, the next event can carry an earlier stamp. The play length is
        // then 0 where a subtraction of unsigned numbers would give a huge one.
        const std::uint64_t play = ends[i] >= e.timestamp ? ends[i] - e.timestamp : 0;
        sheets::append_csv_text_field(out, e.title);
        out += ',';
        sheets::append_csv_text_field(out, e.artist);
        out += ',';
        sheets::append_csv_text_field(out, e.album);
        out += ',';
        append_log_time(out, e.timestamp, zone);
        out += ',';
        append_log_time(out, ends[i], zone);
        out += ',';
        append_play_length(out, play);
        out += '\n';
    }
    return out;
}

void export_track_history_csv(std::shared_ptr<const TrackHistoryExport> context, const LocalDateTime& start,
                              const LocalDateTime& end)
{
    if (!is_valid_local_datetime(start) || !is_valid_local_datetime(end)) {
        log::logger()->error("Export playlist: invalid start/end DateTime fields");
        return;
    }
    // Compared as written, before any time-zone conversion.
    if (start > end) {
        log::logger()->error("Export playlist: start is after end");
        return;
    }
    if (!context || !context->dialogs) {
        return;
    }
    FileDialogRequest request{{FileFilter{"CSV Files", {"csv"}}}, "/", "tracklist.csv"};
    auto dialogs = context->dialogs;
    // The callback holds its own share of the context and copies of both times, so it does not
    // matter whether it runs during this call or after it.
    dialogs->save_file(request, [context, start, end](std::optional<std::filesystem::path> chosen) {
        // No path chosen means the dialog was cancelled, which is not an error.
        if (!chosen) {
            return;
        }
        const date::time_zone* zone = context->zone != nullptr ? context->zone : local_time_zone();
        if (zone == nullptr) {
            log::logger()->error("Failed to read events for export: {}", "no time zone database");
            return;
        }
        const std::uint64_t start_ms = local_datetime_to_ms(start, *zone);
        const std::uint64_t end_ms = local_datetime_to_ms(end, *zone);
        // Read after the choice, so events flushed while the dialog was open are included. Pending
        // events are not in the file and do not appear.
        const FileBytes file = read_file_bytes(context->log_file);
        if (!file.opened || file.error_number != 0) {
            log::logger()->error("Failed to read events for export: {}", os_error_text(file.error_number));
            return;
        }
        auto csv = track_history_csv(file.bytes, start_ms, end_ms, *zone);
        if (!csv) {
            log::logger()->error("Failed to read events for export: {}", csv.error());
            return;
        }
        // Reached just with a complete CSV, so a failed read or parse leaves the chosen file
        // untouched.
        if (auto saved = save_file_atomically(*chosen, *csv); !saved) {
            log::logger()->error("Failed to write CSV to {}: {}", chosen->string(), saved.error());
            return;
        }
        log::logger()->info("Exported tracklist to {}", chosen->string());
    });
}

} // namespace qm::project
