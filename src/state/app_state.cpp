// state.json: the routing state's reader (never failing), its exact text and its safe save.
#include "state/app_state.hpp"

#include "state/atomic_file.hpp"
#include "state/json_writer.hpp"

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

constexpr std::array<std::string_view, 8> kKeys = {
    "sources",          "deck_assignments", "extra_sources", "extra_deck_assignments",
    "mixer_assignment", "mixer_source",     "project_name",  "chat_username"};

template <typename T>
jr::ReadStatus read_list_of(jr::Reader& reader, std::vector<T>& out, jr::ReadResult<T> (jr::Reader::*read)())
{
    out.clear();
    return reader.read_list("a sequence", [&](std::size_t) -> jr::ReadStatus {
        auto value = (reader.*read)();
        if (!value) {
            return std::move(value).error();
        }
        out.push_back(*value);
        return {};
    });
}

template <typename Field, typename Value> jr::ReadStatus store(Field& field, jr::ReadResult<Value> result)
{
    if (!result) {
        return std::move(result).error();
    }
    field = std::move(result).value();
    return {};
}

// Slots 0-3 from the first list, slots 4-5 from the extra list, else from the first list's
// elements 4 and 5, else the default.
template <typename T>
void fold(std::array<T, kViewerDeckCount>& slots, const std::vector<T>& first, const std::vector<T>& extra)
{
    for (std::size_t i = 0; i < 4 && i < first.size(); ++i) {
        slots[i] = first[i];
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < extra.size()) {
            slots[4 + i] = extra[i];
        } else if (4 + i < first.size()) {
            slots[4 + i] = first[4 + i];
        }
    }
}

// The whole file as text, or the open error (errno) / read error.
struct FileText
{
    bool opened = false;
    int error_number = 0;
    std::string text;
};

FileText read_whole_file(const std::filesystem::path& path)
{
    FileText out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error_number = errno;
        return out;
    }
    out.opened = true;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.error_number = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

} // namespace

std::filesystem::path app_state_path(const std::optional<std::filesystem::path>& config_dir)
{
    return config_dir ? *config_dir / "state.json" : std::filesystem::path("state.json");
}

jr::ReadResult<AppStateFile> parse_app_state(std::string_view text)
{
    jr::Reader reader(text);
    std::vector<std::uint32_t> sources;
    std::vector<std::uint8_t> decks;
    std::vector<std::uint32_t> extra_sources;
    std::vector<std::uint8_t> extra_decks;
    AppStateFile state;
    auto status = reader.read_object("struct AppStateFile", [&](jr::MapAccess& map) -> jr::ReadStatus {
        std::array<bool, kKeys.size()> seen{};
        std::string key;
        while (true) {
            auto more = map.next_key(key);
            if (!more) {
                return std::move(more).error();
            }
            if (!*more) {
                return {};
            }
            const auto it = std::find(kKeys.begin(), kKeys.end(), key);
            if (it == kKeys.end()) {
                if (auto s = map.skip_value(); !s) {
                    return s;
                }
                continue;
            }
            const auto index = static_cast<std::size_t>(it - kKeys.begin());
            if (seen[index]) {
                return jr::duplicate_field(*it);
            }
            seen[index] = true;
            if (auto s = map.colon(); !s) {
                return s;
            }
            jr::ReadStatus s;
            switch (index) {
            case 0:
                s = read_list_of(reader, sources, &jr::Reader::read_u32);
                break;
            case 1:
                s = read_list_of(reader, decks, &jr::Reader::read_u8);
                break;
            case 2:
                s = read_list_of(reader, extra_sources, &jr::Reader::read_u32);
                break;
            case 3:
                s = read_list_of(reader, extra_decks, &jr::Reader::read_u8);
                break;
            case 4:
                s = store(state.mixer_assignment, reader.read_u8());
                break;
            case 5:
                s = store(state.mixer_source, reader.read_u32());
                break;
            default:
                s = store(index == 6 ? state.project_name : state.chat_username, reader.read_string());
                break;
            }
            if (!s) {
                return s;
            }
        }
    });
    if (!status) {
        return std::move(status).error();
    }
    if (auto end = reader.finish(); !end) {
        return std::move(end).error();
    }
    fold(state.sources, sources, extra_sources);
    fold(state.deck_assignments, decks, extra_decks);
    if (std::all_of(state.deck_assignments.begin(), state.deck_assignments.end(),
                    [](std::uint8_t d) { return d == 0; })) {
        state.deck_assignments = AppStateFile{}.deck_assignments;
    }
    return state;
}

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
    list(kKeys[0], state.sources.begin(), state.sources.begin() + 4);
    list(kKeys[1], state.deck_assignments.begin(), state.deck_assignments.begin() + 4);
    list(kKeys[2], state.sources.begin() + 4, state.sources.end());
    list(kKeys[3], state.deck_assignments.begin() + 4, state.deck_assignments.end());
    w.key(kKeys[4]);
    w.unsigned_integer(state.mixer_assignment);
    w.key(kKeys[5]);
    w.unsigned_integer(state.mixer_source);
    w.key(kKeys[6]);
    w.string(state.project_name);
    w.key(kKeys[7]);
    w.string(state.chat_username);
    w.end_object();
    return w.take();
}

AppStateFile load_app_state(const std::filesystem::path& path)
{
    const FileText file = read_whole_file(path);
    if (!file.opened) {
        spdlog::error("Failed to open state file: {}", os_error_text(file.error_number));
        return {};
    }
    if (file.error_number != 0) {
        spdlog::error("Failed to parse state file: {}", os_error_text(file.error_number));
        return {};
    }
    auto state = parse_app_state(file.text);
    if (!state) {
        spdlog::error("Failed to parse state file: {}", state.error().to_string());
        return {};
    }
    return std::move(state).value();
}

void save_app_state(const AppStateFile& state, const std::filesystem::path& path)
{
    // A file that is there but unreadable is kept aside rather than overwritten.
    struct stat st = {};
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const FileText existing = regular ? read_whole_file(path) : FileText{};
    if (regular && (!existing.opened || existing.error_number != 0 || !parse_app_state(existing.text))) {
        const std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        auto moved = move_to_backups(path, folder / "backups", std::chrono::system_clock::now());
        if (!moved) {
            spdlog::error("Failed to back up state file: {}", moved.error());
            return;
        }
    }
    SaveStage stage = SaveStage::kCreate;
    auto saved = save_file_atomically(path, serialize_app_state(state), kModeShared, &stage);
    if (!saved) {
        if (stage == SaveStage::kCreate) {
            spdlog::error("Failed to create state file: {}", saved.error());
        } else {
            spdlog::error("Failed to write state file: {}", saved.error());
        }
    }
}

} // namespace qm
