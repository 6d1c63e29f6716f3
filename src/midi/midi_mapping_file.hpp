// The MIDI mapping (controls bound to mediator messages) and its file, midi_mapping.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "messages/mediator_message.hpp"
#include "midi/midi_input_event.hpp"
#include "state/json_record.hpp"
#include "util/result.hpp"

namespace qm::midi {

using MidiMap = std::map<MidiInputEvents, MediatorMessage>;

// The mapping shared by the MIDI thread, MIDI learn and the windows, behind a read-write lock.
// It remembers whether it changed since it was loaded or last saved. Thread-safe: yes.
class MidiMapping
{
  public:
    MidiMapping() = default;
    explicit MidiMapping(MidiMap map) : map_(std::move(map)) {}

    // Replaces the entries with those read from the file; the mapping reads as unchanged afterwards.
    void load(MidiMap map);

    std::optional<MediatorMessage> find(const MidiInputEvents& event) const;
    MidiMap entries() const;
    // Both mark the mapping changed.
    void bind(const MidiInputEvents& event, MediatorMessage action);
    bool unbind(const MidiInputEvents& event);

    bool changed() const;
    // The entries and the change count they belong to; mark_saved(count) records that they were written,
    // so a change made meanwhile still counts as unsaved.
    std::pair<MidiMap, std::uint64_t> snapshot() const;
    void mark_saved(std::uint64_t generation);

  private:
    mutable std::shared_mutex mutex_;
    MidiMap map_;
    std::uint64_t generation_ = 0;
    std::uint64_t saved_generation_ = 0;
};

// The file's text: one JSON array of [event, action] entries, nothing else. A later entry for the same
// event replaces an earlier one. Thread-safe: yes.
json_record::ReadResult<MidiMap> parse_midi_mapping(std::string_view text);

// The pretty text of the file (two-space indentation, no final line break).
std::string serialize_midi_mapping(const MidiMap& map);

enum class MidiMappingFileState
{
    kMissing,    // no file: an empty mapping, nothing to protect
    kRead,       // read and parsed
    kUnreadable, // there but not readable, not UTF-8 or not a mapping: kept until the mapping changes
};

struct LoadedMidiMapping
{
    MidiMap map;
    MidiMappingFileState state = MidiMappingFileState::kMissing;
};

// Reads the mapping; an unreadable or malformed file gives an empty mapping and a WARN naming the file
// and the error. No path (no configuration folder) reads as missing. Thread-safe: yes.
LoadedMidiMapping load_midi_mapping(const std::optional<std::filesystem::path>& path);

// Writes the mapping through the atomic save. An existing file that cannot be read or parsed is left
// alone while the mapping is unchanged (there is nothing newer to write over it), and otherwise first
// moved into backups/ beside it. Without a path it warns "No config dir; skipping MIDI mapping save"
// and succeeds. Thread-safe: yes.
Result<void> save_midi_mapping(MidiMapping& mapping, const std::optional<std::filesystem::path>& path);

} // namespace qm::midi
