// Reading and writing midi_mapping.json, protecting a file that could not be read.
#include "midi/midi_mapping_file.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <mutex>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "state/atomic_file.hpp"
#include "state/json_writer.hpp"

namespace qm::midi {

namespace {

// Keeps the control-to-action mapping in memory and moves it to and from its JSON file. Loading
// reads the text, checks its encoding, parses it and returns a plain map, which the caller puts
// into the shared MidiMapping. Saving takes a snapshot of that object, writes it and reports the
// snapshot's change count back. The two counts in MidiMapping decide whether an unreadable file
// may be moved aside and replaced. This struct carries the outcome of one read, keeping a missing
// file apart from one that is there but cannot be used.
struct FileText
{
    bool exists = false;
    std::optional<std::string> text; // none: there but unreadable
    // Filled whenever exists is true and text is none, for the caller's warning.
    std::string error;
};

FileText read_file_text(const std::filesystem::path& path)
{
    FileText file;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return file;
    }
    file.exists = true;
    // A folder opens as a stream on Linux, and its first read throws.
    if (std::filesystem::is_directory(path, error)) {
        file.error = os_error_text(EISDIR);
        return file;
    }
    // Opening a stream gives no reason for a failure, so errno supplies it. Clearing it first
    // keeps an older error from being reported.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = os_error_text(errno);
        return file;
    }
    std::string text;
    // The iterators read the stream's buffer directly, so a read error can surface as an exception
    // from the buffer; the bad() test below covers the stream's own state.
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        file.error = "the file could not be read to its end";
        return file;
    }
    if (in.bad()) {
        file.error = "the file could not be read to its end";
        return file;
    }
    if (!is_valid_utf8(text)) {
        file.error = "stream did not contain valid UTF-8";
        return file;
    }
    file.text = std::move(text);
    return file;
}

// Writes the named form of the two that the reader accepts: a Note with channel 1 and note 60
// becomes {"Note": {"channel": 1, "note": 60}}. The last branch takes whatever is neither Note nor
// Cc, so a further variant alternative needs its own branch before it.
void write_event(json_record::Writer& w, const MidiInputEvents& event)
{
    w.begin_object();
    std::visit(
        [&w](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, midi_input::Note>) {
                w.key("Note");
                w.begin_object();
                w.key("channel");
                w.unsigned_integer(e.channel);
                w.key("note");
                w.unsigned_integer(e.note);
            } else if constexpr (std::is_same_v<E, midi_input::Cc>) {
                w.key("Cc");
                w.begin_object();
                w.key("channel");
                w.unsigned_integer(e.channel);
                w.key("controller");
                w.unsigned_integer(e.controller);
            } else {
                w.key("Program");
                w.begin_object();
                w.key("channel");
                w.unsigned_integer(e.channel);
                w.key("program");
                w.unsigned_integer(e.program);
            }
            w.end_object();
        },
        event);
    w.end_object();
}

// The array has no field names, so the order key, deck, value or text must match what
// read_midi_mapping_entry expects. std::get throws for an alternative other than String, so a new
// message kind needs a branch here too.
void write_action(json_record::Writer& w, const MediatorMessage& action)
{
    w.begin_object();
    if (const auto* numeric = std::get_if<mediator_message::Numeric>(&action)) {
        w.key("Numeric");
        w.begin_array();
        w.signed_integer(numeric->key);
        w.signed_integer(numeric->deck);
        w.number(numeric->value);
        w.end_array();
    } else {
        const auto& text = std::get<mediator_message::String>(action);
        w.key("String");
        w.begin_array();
        w.signed_integer(text.key);
        w.signed_integer(text.deck);
        w.string(text.text);
        w.end_array();
    }
    w.end_object();
}

} // namespace

std::optional<MediatorMessage> MidiMapping::find(const MidiInputEvents& event) const
{
    std::shared_lock lock(mutex_);
    const auto it = map_.find(event);
    if (it == map_.end()) {
        return std::nullopt;
    }
    // Returns a copy, so the caller can use the action after the lock is released, even if another
    // thread rebinds the control.
    return it->second;
}

MidiMap MidiMapping::entries() const
{
    std::shared_lock lock(mutex_);
    return map_;
}

void MidiMapping::load(MidiMap map)
{
    std::unique_lock lock(mutex_);
    map_ = std::move(map);
    // Equal counts are what changed() reads as unchanged; generation_ itself is not reset.
    saved_generation_ = generation_;
}

void MidiMapping::bind(const MidiInputEvents& event, MediatorMessage action)
{
    std::unique_lock lock(mutex_);
    map_.insert_or_assign(event, std::move(action));
    // Counts even when the same action is bound again, since the old value is not compared.
    ++generation_;
}

bool MidiMapping::unbind(const MidiInputEvents& event)
{
    std::unique_lock lock(mutex_);
    const bool erased = map_.erase(event) > 0;
    // Removing an event that was not bound leaves the mapping unchanged, so it does not allow an
    // unreadable file to be replaced.
    if (erased) {
        ++generation_;
    }
    return erased;
}

bool MidiMapping::changed() const
{
    std::shared_lock lock(mutex_);
    return generation_ != saved_generation_;
}

std::pair<MidiMap, std::uint64_t> MidiMapping::snapshot() const
{
    std::shared_lock lock(mutex_);
    // Both are copied under one lock, so the count belongs to exactly these entries. If the count
    // is 3 here and a bind raises it to 4 during the write, mark_saved(3) leaves 4 against 3 and
    // changed() stays true.
    return {map_, generation_};
}

void MidiMapping::mark_saved(std::uint64_t generation)
{
    std::unique_lock lock(mutex_);
    saved_generation_ = generation;
}

json_record::ReadResult<MidiMap> parse_midi_mapping(std::string_view text)
{
    json_record::Reader reader(text);
    MidiMap map;
    auto status = reader.read_list("a sequence", [&](std::size_t) -> json_record::ReadStatus {
        auto entry = read_midi_mapping_entry(reader);
        if (!entry) {
            return std::move(entry).error();
        }
        map.insert_or_assign(entry->event, std::move(entry->action));
        return {};
    });
    if (status) {
        // Asked only after the list was read without error, so an entry's error is the one
        // reported.
        status = reader.finish();
    }
    if (!status) {
        return std::move(status).error();
    }
    return map;
}

std::string serialize_midi_mapping(const MidiMap& map)
{
    json_record::Writer w;
    w.begin_array();
    // The map's order makes the text repeatable: notes first, then controllers, then programs,
    // each sorted by channel and then number. A Note on channel 1 therefore comes before a Cc on
    // channel 0.
    for (const auto& [event, action] : map) {
        w.begin_array();
        write_event(w, event);
        write_action(w, action);
        w.end_array();
    }
    w.end_array();
    return w.take();
}

LoadedMidiMapping load_midi_mapping(const std::optional<std::filesystem::path>& path)
{
    if (!path) {
        return {};
    }
    const auto file = read_file_text(*path);
    if (!file.exists) {
        return {};
    }
    const auto log = log::logger("midi");
    if (!file.text) {
        log->warn("Failed to read MIDI mapping {}: {}; starting with an empty mapping", path->string(),
                  file.error);
        return {{}, MidiMappingFileState::kUnreadable};
    }
    auto parsed = parse_midi_mapping(*file.text);
    if (!parsed) {
        log->warn("Failed to read MIDI mapping {}: {}; starting with an empty mapping", path->string(),
                  parsed.error().to_string());
        return {{}, MidiMappingFileState::kUnreadable};
    }
    return {std::move(parsed).value(), MidiMappingFileState::kRead};
}

Result<void> save_midi_mapping(MidiMapping& mapping, const std::optional<std::filesystem::path>& path)
{
    // A learn saves on the input thread while shutdown may save too: the later snapshot must land last.
    static std::mutex save_mutex;
    std::lock_guard save_lock(save_mutex);
    const auto log = log::logger("midi");
    if (!path) {
        log->warn("No config dir; skipping MIDI mapping save");
        return {};
    }
    const auto existing = read_file_text(*path);
    // The file is examined at each save instead of relying on the state found at load, so one
    // damaged since then is protected too. The text is tested before it is dereferenced.
    const bool unreadable = existing.exists && (!existing.text || !parse_midi_mapping(*existing.text));
    if (unreadable) {
        if (!mapping.changed()) {
            log->warn("Keeping unreadable MIDI mapping {}: the mapping did not change", path->string());
            return {};
        }
        // A bare file name has an empty parent path; the backup folder is then ./backups.
        const auto folder = path->has_parent_path() ? path->parent_path() : std::filesystem::path(".");
        auto moved = move_to_backups(*path, folder / "backups", std::chrono::system_clock::now());
        if (!moved) {
            // Giving up here, before the write, keeps the unreadable file from being overwritten.
            // The mapping still counts as changed, so a later save tries again.
            return make_error(
                fmt::format("cannot back up the unreadable {}: {}", path->string(), moved.error()));
        }
    }
    auto [map, generation] = mapping.snapshot();
    if (auto saved = save_file_atomically(*path, serialize_midi_mapping(map)); !saved) {
        return make_error(fmt::format("{}: {}", path->string(), saved.error()));
    }
    // Reached only after a successful write, so a failed save leaves the changes marked as
    // unsaved.
    mapping.mark_saved(generation);
    return {};
}

} // namespace qm::midi
