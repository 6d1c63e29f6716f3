// The routing state kept between runs in state.json: its record, loader and saver.
#pragma once

#include "state/json_record.hpp"
#include "util/result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::size_t kViewerDeckCount = 6;

// The routing state: which feed source and deck each viewer deck follows, the mixer's source and
// assignment, the project name and the chat user name.
struct AppStateFile
{
    // Feed source id of each viewer deck (the sender's IPv4 address, first octet most significant); 0: none.
    std::array<std::uint32_t, kViewerDeckCount> sources{};
    // The feed's deck number each viewer deck shows.
    std::array<std::uint8_t, kViewerDeckCount> deck_assignments{1, 2, 3, 4, 5, 6};
    std::uint32_t mixer_source = 0;
    std::uint8_t mixer_assignment = 0;
    std::string project_name;
    std::string chat_username;

    bool operator==(const AppStateFile&) const = default;
};

// state.json as loaded, shared behind its mutex: start-up loads it, the project-name field writes its
// name, the saves write it whole. Its routing members are the start-up values only: from then on the
// routing is the live deck state's one record, which every save writes. The mutex also lets one save run
// at a time.
struct SharedAppState
{
    std::mutex mutex;
    AppStateFile state;
};

// "state.json" in the configuration directory, or in the working directory when there is none.
std::filesystem::path app_state_path(const std::optional<std::filesystem::path>& config_dir);

// Reads state.json text: one object, unknown members skipped, every member optional, the lists folded
// into the six slots. Thread-safe: yes.
json_record::ReadResult<AppStateFile> parse_app_state(std::string_view text);

// The state.json text of a record (pretty, no final line break).
std::string serialize_app_state(const AppStateFile& state);

// Never fails: a file that cannot be opened or parsed is logged ("Failed to open state file: {path}:
// {reason}", "Failed to parse state file: {path}: {reason}") and the defaults are returned. Thread-safe: yes.
AppStateFile load_app_state(const std::filesystem::path& path);

// Saves through the atomic save. An existing file that cannot be read or parsed is first moved into
// backups/ beside it. Failures are logged ("Failed to create state file: {path}: {reason}", "Failed to
// write state file: {path}: {reason}") and returned as "{path}: {reason}"; the record is kept.
// Thread-safe: no (callers hold the routing state's lock).
Result<void> save_app_state(const AppStateFile& state, const std::filesystem::path& path);

} // namespace qm
