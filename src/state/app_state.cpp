// state.json: the routing state's reader (never failing), its exact text and its safe save.
#include "state/app_state.hpp"

#include "state/atomic_file.hpp"
#include "state/json_writer.hpp"
#include "util/read_file.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace jr = json_record;

namespace {

// The members of state.json, every one of which may be left out.
constexpr std::array<jr::FieldShape, 8> kFields = {{
    {"sources", jr::Absent::kDefault},
    {"deck_assignments", jr::Absent::kDefault},
    {"extra_sources", jr::Absent::kDefault},
    {"extra_deck_assignments", jr::Absent::kDefault},
    {"mixer_assignment", jr::Absent::kDefault},
    {"mixer_source", jr::Absent::kDefault},
    {"project_name", jr::Absent::kDefault},
    {"chat_username", jr::Absent::kDefault},
}};

// Slots 0-3 from the first list, slots 4-5 from the extra list, else from the first list's
// elements 4 and 5, else the default.
template <typename T>
void fold(std::array<T, kViewerDeckCount>& slots, const std::vector<T>& first, const std::vector<T>& extra)
{
    // The bound on first.size() leaves later slots as the caller set them: a list of [7, 8] fills
    // slots 0 and 1 and nothing else. No length is refused here, so a short list is not an error.
    for (std::size_t i = 0; i < 4 && i < first.size(); ++i) {
        slots[i] = first[i];
    }
    // Each of the two last slots picks its origin on its own. With six first elements and one
    // extra, slot 4 takes extra[0] and slot 5 takes first[5]. Extra elements past the second and
    // first elements past the sixth are dropped silently.
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < extra.size()) {
            slots[4 + i] = extra[i];
        } else if (4 + i < first.size()) {
            slots[4 + i] = first[4 + i];
        }
    }
}

} // namespace

std::filesystem::path app_state_path(const std::optional<std::filesystem::path>& config_dir)
{
    return config_dir ? *config_dir / "state.json" : std::filesystem::path("state.json");
}

jr::ReadResult<AppStateFile> parse_app_state(std::string_view text)
{
    jr::Reader reader(text);
    // The lists are gathered in vectors because their length is free and the members may come in
    // any order; the slots can be filled only once both lists of a pair are known.
    std::vector<std::uint32_t> sources;
    std::vector<std::uint8_t> decks;
    std::vector<std::uint32_t> extra_sources;
    std::vector<std::uint8_t> extra_decks;
    AppStateFile state;
    // The index passed to the lambda is a position in kFields, so the case numbers and the order
    // of that table must change together. A member left out of the text does not reach the lambda
    // and keeps its default.
    auto status =
        reader.read_struct_object({"struct AppStateFile", kFields}, [&](std::size_t i) -> jr::ReadStatus {
            switch (i) {
            case 0:
                return jr::read_list_of(reader, sources, &jr::Reader::read_u32);
            case 1:
                return jr::read_list_of(reader, decks, &jr::Reader::read_u8);
            case 2:
                return jr::read_list_of(reader, extra_sources, &jr::Reader::read_u32);
            case 3:
                return jr::read_list_of(reader, extra_decks, &jr::Reader::read_u8);
            case 4:
                return jr::store(state.mixer_assignment, reader.read_u8());
            case 5:
                return jr::store(state.mixer_source, reader.read_u32());
            // Covers indexes 6 and 7. A field added to kFields without its own case would be
            // stored in chat_username.
            default:
                return jr::store(i == 6 ? state.project_name : state.chat_username, reader.read_string());
            }
        });
    if (!status) {
        return std::move(status).error();
    }
    // Without this check, text following the closing brace would go unnoticed and `{} x` would
    // pass as an empty record.
    if (auto end = reader.finish(); !end) {
        return std::move(end).error();
    }
    fold(state.sources, sources, extra_sources);
    fold(state.deck_assignments, decks, extra_decks);
    // A deck list that is zero in all six slots after folding counts as unset and becomes 1 to 6
    // again. One non-zero entry is enough to keep the others at zero.
    if (std::all_of(state.deck_assignments.begin(), state.deck_assignments.end(),
                    [](std::uint8_t d) { return d == 0; })) {
        state.deck_assignments = AppStateFile{}.deck_assignments;
    }
    return state;
}

// Takes its keys from kFields, so the written names are those parse_app_state accepts. The six
// slots are split 4 and 2, which fold() puts back into the same places on reading. The one record
// that does not come back equal is one with all decks zero.
std::string serialize_app_state(const AppStateFile& state)
{
    jr::Writer w;
    const auto list = [&](std::string_view key, auto begin, auto end) {
        w.key(key);
        w.begin_array();
        for (auto it = begin; it != end; ++it) {
            w.unsigned_integer(*it);
        }
        w.end_array();
    };
    w.begin_object();
    list(kFields[0].name, state.sources.begin(), state.sources.begin() + 4);
    list(kFields[1].name, state.deck_assignments.begin(), state.deck_assignments.begin() + 4);
    list(kFields[2].name, state.sources.begin() + 4, state.sources.end());
    list(kFields[3].name, state.deck_assignments.begin() + 4, state.deck_assignments.end());
    w.key(kFields[4].name);
    w.unsigned_integer(state.mixer_assignment);
    w.key(kFields[5].name);
    w.unsigned_integer(state.mixer_source);
    w.key(kFields[6].name);
    w.string(state.project_name);
    w.key(kFields[7].name);
    w.string(state.chat_username);
    w.end_object();
    return w.take();
}

AppStateFile load_app_state(const std::filesystem::path& path)
{
    // Three failures are told apart below: no such file, a file that did not open, and a file that
    // opened but has a non-zero error number. In the last case the bytes are not parsed at all.
    const FileBytes file = read_file_bytes(path);
    if (!file.opened && file.error_number == ENOENT) {
        // A first start: the file is written when a routing choice changes and at shutdown.
        spdlog::info("No state file yet: {}: starting with the default routing", path.string());
        return {};
    }
    if (!file.opened) {
        spdlog::error("Failed to open state file: {}: {}", path.string(), os_error_text(file.error_number));
        return {};
    }
    if (file.error_number != 0) {
        spdlog::error("Failed to parse state file: {}: {}", path.string(), os_error_text(file.error_number));
        return {};
    }
    auto state = parse_app_state(file.bytes);
    if (!state) {
        spdlog::error("Failed to parse state file: {}: {}", path.string(), state.error().to_string());
        return {};
    }
    return std::move(state).value();
}

Result<void> save_app_state(const AppStateFile& state, const std::filesystem::path& path)
{
    // A file that is there but unreadable is kept aside rather than overwritten.
    struct stat st = {};
    // stat() follows symlinks, so a link to a regular file counts as regular. For a missing path
    // or a directory the check is skipped and the save itself reports what goes wrong.
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const FileBytes existing = regular ? read_file_bytes(path) : FileBytes{};
    // The conditions run in this order so that bytes are parsed only after a complete read. The
    // whole file is parsed again on each save, since it may have changed on disk since it was
    // loaded.
    if (regular && (!existing.opened || existing.error_number != 0 || !parse_app_state(existing.bytes))) {
        // A bare "state.json" has an empty parent path, so "." stands in for it.
        const std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        auto moved = move_to_backups(path, folder / "backups", std::chrono::system_clock::now());
        // Returning here keeps the unreadable file where it is; going on would replace it with no
        // copy left.
        if (!moved) {
            spdlog::error("Failed to back up state file: {}: {}", path.string(), moved.error());
            return make_error(fmt::format("{}: {}", path.string(), moved.error()));
        }
    }
    // save_file_atomically reports through this variable how far it got, which only selects the
    // wording of the log line; the returned error is the same for both stages.
    SaveStage stage = SaveStage::kCreate;
    auto saved = save_file_atomically(path, serialize_app_state(state), kModeShared, &stage);
    if (!saved) {
        if (stage == SaveStage::kCreate) {
            spdlog::error("Failed to create state file: {}: {}", path.string(), saved.error());
        } else {
            spdlog::error("Failed to write state file: {}: {}", path.string(), saved.error());
        }
        return make_error(fmt::format("{}: {}", path.string(), saved.error()));
    }
    return {};
}

} // namespace qm
