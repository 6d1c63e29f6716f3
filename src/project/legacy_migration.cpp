// The one-time move of the old cuelist.csv, setlist.csv and scripts/ into project.ods.
#include "project/project_transfer.hpp"

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "project/cue_sheet.hpp"
#include "project/list_files.hpp"
#include "project/setlist_sheet.hpp"
#include "scripting/scripts_sheet.hpp"
#include "sheets/numbers.hpp"
#include "util/message_text.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace qm::project {

namespace {

// Moves the old list and script files of the configuration folder into its project.ods.
// migrate_legacy_storage decides whether there is anything to do, then runs the cue list, setlist
// and scripts steps in turn, each writing to the same workbook path. A step that fails logs an
// error and returns, so the steps after it still run. The two list steps also fill the shared
// in-memory lists, since they import into them and save from them; scripts go from the files
// straight to the workbook.
constexpr double kLegacyFrameRate = 30.0;

// Follows symbolic links and accepts a folder as well as a file. Any failure of stat counts as
// absent, so a dangling link gives false.
bool has_metadata(const std::filesystem::path& path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0;
}

// The path in double quotes with escapes; bytes that are not UTF-8 as \xNN.
std::string debug_path(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    if (is_valid_utf8(bytes)) {
        return debug_quoted(bytes, C1Controls::kEscaped);
    }
    // Here every byte from 0x80 up is escaped on its own, even those of a well-formed character: a
    // path of "a", C3 A9 and a stray FF comes out as "a\xC3\xA9\xFF".
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, the byte FF would compare as -1 and take the ASCII branch, hence
        // the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            const std::string quoted = debug_quoted(std::string(1, c), C1Controls::kEscaped);
            out += quoted.substr(1, quoted.size() - 2);
        } else {
            out += fmt::format("\\x{:02X}", byte);
        }
    }
    return "\"" + out + "\"";
}

void migrate_cuelist(const std::filesystem::path& file, const std::filesystem::path& workbook,
                     SharedCueList& cue_list)
{
    if (auto imported = import_cuelist_file(cue_list, file); !imported) {
        log::logger()->error("Failed to migrate legacy cuelist: {}", imported.error());
        return;
    }
    // Taken only now because the import above locks the list for writing itself, while the save
    // expects its caller to hold the read lock.
    std::shared_lock lock(cue_list.mutex);
    if (auto saved = save_cuelist_sheet(cue_list.manager, workbook); !saved) {
        log::logger()->error("Failed to save migrated cuelist to {}: {}", workbook.string(), saved.error());
    }
}

void migrate_setlist(const std::filesystem::path& file, const std::filesystem::path& workbook,
                     SharedSetlist& setlist)
{
    // The import and the save below get the same frame rate, so both convert on the same basis.
    if (auto imported = import_setlist_file(setlist, file, kLegacyFrameRate); !imported) {
        log::logger()->error("Failed to migrate legacy setlist: {}", imported.error());
        return;
    }
    std::lock_guard lock(setlist.mutex);
    if (auto saved = save_setlist_sheet(setlist.manager, workbook, kLegacyFrameRate); !saved) {
        log::logger()->error("Failed to save migrated setlist to {}: {}", workbook.string(), saved.error());
    }
}

// Gathers the scripts first and writes them in one go. A folder that cannot be opened ends the
// step silently, as a missing one is normal; a script that cannot be read is logged and skipped
// without costing the others.
void migrate_scripts(const std::filesystem::path& folder, const std::filesystem::path& workbook)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    scripting::ScriptMap scripts;
    // The error_code form of increment keeps a listing failure from throwing. Such a failure ends
    // the loop, and the scripts gathered so far are still written.
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::filesystem::path path = it->path();
        const auto id = legacy_script_id(path);
        if (!id) {
            continue;
        }
        // A script longer than a workbook cell holds would keep every other one out of project.ods.
        auto text = read_list_file(path, kMaxStoredTextBytes);
        if (text && !is_valid_utf8(*text)) {
            text = make_error("stream did not contain valid UTF-8");
        }
        if (!text) {
            log::logger()->error("Failed to read legacy script {}: {}", debug_path(path), text.error());
            continue;
        }
        // Two files can give one id, such as script_7.txt and script_7.lua. The one listed later
        // wins, and directory order is unspecified.
        scripts.insert_or_assign(*id, std::move(*text));
    }
    if (scripts.empty()) {
        return;
    }
    if (auto written = scripting::write_scripts_sheet(workbook, scripts); !written) {
        log::logger()->error("Failed to save migrated scripts to {}: {}", workbook.string(), written.error());
        return;
    }
    log::logger()->info("Migrated {} legacy script(s)", scripts.size());
}

// Whether the folder holds a file the scripts step would take; the program creates the folder itself.
bool has_legacy_scripts(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (auto it = entries; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (legacy_script_id(it->path())) {
            return true;
        }
    }
    return false;
}

} // namespace

// Drops the last extension, whatever it is, and parses what follows the prefix: "script_12.lua"
// has the stem "script_12" and gives 12. The prefix match is case-sensitive.
std::optional<std::uint32_t> legacy_script_id(const std::filesystem::path& file)
{
    const std::string stem = file.stem().native();
    constexpr std::string_view kPrefix = "script_";
    if (!is_valid_utf8(stem) || stem.rfind(kPrefix, 0) != 0) {
        return std::nullopt;
    }
    return sheets::parse_u32(std::string_view(stem).substr(kPrefix.size()));
}

void migrate_legacy_storage(const std::optional<std::filesystem::path>& config_dir, SharedCueList& cue_list,
                            SharedSetlist& setlist)
{
    if (!config_dir) {
        return;
    }
    const auto workbook = *config_dir / "project.ods";
    // An existing workbook ends the migration before any old file is looked at, so its sheets are
    // not replaced by old data.
    if (has_metadata(workbook)) {
        return;
    }
    // A fresh folder has nothing to move: it starts without a word.
    const auto cuelist = *config_dir / "cuelist.csv";
    const auto setlist_file = *config_dir / "setlist.csv";
    if (!has_metadata(cuelist) && !has_metadata(setlist_file) &&
        !has_legacy_scripts(*config_dir / "scripts")) {
        return;
    }
    log::logger()->info("Found legacy storage, migrating!!!");
    if (!is_valid_utf8(workbook.native())) {
        log::logger()->error("Project path is not valid UTF-8: {}", debug_path(workbook));
        return;
    }
    // Checked again for each list, because one old file is enough to get here and an absent one
    // should not be logged as a failed import.
    if (has_metadata(cuelist)) {
        migrate_cuelist(cuelist, workbook, cue_list);
    }
    if (has_metadata(setlist_file)) {
        migrate_setlist(setlist_file, workbook, setlist);
    }
    migrate_scripts(*config_dir / "scripts", workbook);
}

} // namespace qm::project
