// Import Project and Export Project.
#include "project/project_transfer.hpp"

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "scripting/script_manager.hpp"
#include "scripting/scripts_sheet.hpp"

#include <time.h>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace qm::project {

namespace {

constexpr std::uint8_t kDeckCount = 6;

FileDialogRequest project_request(const FileDialogs& dialogs, std::string proposed_name)
{
    return {{{"ODS files", {"ods"}}}, dialogs.documents_folder(), std::move(proposed_name)};
}

double frame_rate_of(const ProjectTaskContext& c)
{
    return c.frame_rate ? c.frame_rate() : 30.0;
}

// The copy of project.ods in backups/ before an import; only when both the file and the configuration
// folder are there. Failures are logged; the import goes on.
void back_up_project(const ProjectTaskContext& c)
{
    std::error_code error;
    if (!c.config_dir || !std::filesystem::exists(c.workbook, error)) {
        return;
    }
    const auto backups = *c.config_dir / "backups";
    std::filesystem::create_directories(backups, error);
    if (error) {
        log::logger()->error("Failed to create backups directory: {}", error.message());
        return;
    }
    const WallClock& clock = c.clock != nullptr ? *c.clock : system_wall_clock();
    const auto copy = backups / backup_file_name(clock.now());
    std::filesystem::copy_file(c.workbook, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        log::logger()->error("Failed to back up project file: {}", error.message());
        return;
    }
    log::logger()->info("Backed up previous project file to {}", copy.string());
}

// The steps that can fail the import: the workbook path, the cue list, the setlist.
bool import_lists(const ProjectTaskContext& c, const std::filesystem::path& chosen)
{
    if (!is_valid_utf8(c.workbook.native())) {
        log::logger()->error("Project path is not valid UTF-8: {}", c.workbook.string());
        return false;
    }
    if (auto imported = import_cuelist_file(*c.cue_list, chosen); !imported) {
        log::logger()->error("Failed to import cuelist: {}", imported.error());
        return false;
    }
    if (auto imported = import_setlist_file(*c.setlist, chosen, frame_rate_of(c)); !imported) {
        log::logger()->error("Failed to import setlist: {}", imported.error());
        return false;
    }
    return true;
}

void import_scripts(const ProjectTaskContext& c, const std::filesystem::path& chosen)
{
    auto scripts = scripting::read_scripts_sheet(chosen);
    if (!scripts) {
        log::logger()->error("Failed to read scripts from imported file: {}", scripts.error());
        return;
    }
    if (scripts->empty()) {
        return;
    }
    if (auto written = scripting::write_scripts_sheet(c.workbook, *scripts); !written) {
        log::logger()->error("Failed to import scripts: {}", written.error());
    }
}

void reload_and_refresh(const ProjectTaskContext& c)
{
    std::vector<std::uint32_t> ids;
    {
        std::shared_lock lock(c.cue_list->mutex);
        ids = collect_cue_ids(c.cue_list->manager);
    }
    if (c.scripts) {
        scripting::post_load_all_scripts(*c.scripts, std::move(ids));
    }
    if (!c.controller) {
        return;
    }
    for (std::uint8_t deck = 1; deck <= kDeckCount; ++deck) {
        (void)c.controller->post(app_command::RefreshDeckCues{deck});
        (void)c.controller->post(app_command::ReloadDeck{deck});
    }
    (void)c.controller->post(app_command::RefreshCueListWindow{});
    (void)c.controller->post(app_command::RefreshSetlistWindow{});
}

void run_import(const std::shared_ptr<const ProjectTaskContext>& context, const std::filesystem::path& chosen)
{
    const ProjectTaskContext& c = *context;
    back_up_project(c);
    if (!import_lists(c, chosen)) {
        log::logger()->error("Failed to import project from {}", chosen.string());
        const std::string name = chosen.filename().string();
        const std::string shown = is_valid_utf8(name) ? name : std::string();
        c.dialogs->message_box(
            "Import failed",
            "Couldn't import " + shown +
                ".\n\nPick a project exported from Quillmarsh Viewer (.ods). Your previous "
                "project was backed up to the backups folder first.",
            [context] {});
        return;
    }
    c.metadata->import_from_file(chosen);
    import_scripts(c, chosen);
    reload_and_refresh(c);
}

// The steps that can fail the export: the cue list and setlist sheets.
bool export_lists(const ProjectTaskContext& c, const std::filesystem::path& chosen)
{
    {
        std::shared_lock lock(c.cue_list->mutex);
        if (auto saved = save_cuelist_sheet(c.cue_list->manager, chosen); !saved) {
            log::logger()->error("Failed to export cuelist: {}", saved.error());
            return false;
        }
    }
    const double rate = frame_rate_of(c);
    std::lock_guard lock(c.setlist->mutex);
    if (auto saved = save_setlist_sheet(c.setlist->manager, chosen, rate); !saved) {
        log::logger()->error("Failed to export setlist: {}", saved.error());
        return false;
    }
    return true;
}

void run_export(const ProjectTaskContext& c, const std::filesystem::path& chosen)
{
    if (!is_valid_utf8(chosen.native())) {
        log::logger()->error("Export path is not valid UTF-8: {}", chosen.string());
        return;
    }
    if (!export_lists(c, chosen)) {
        log::logger()->error("Failed to export project to {}", chosen.string());
        return;
    }
    save_project_metadata_sheet(*c.metadata, chosen);
    // The scripts as stored, not as the engine holds them.
    const auto local = is_valid_utf8(c.workbook.native()) ? c.workbook : std::filesystem::path("project.ods");
    auto scripts = scripting::read_scripts_sheet(local);
    if (!scripts) {
        log::logger()->error("Failed to read local scripts for export: {}", scripts.error());
        return;
    }
    if (scripts->empty()) {
        return;
    }
    if (auto written = scripting::write_scripts_sheet(chosen, *scripts); !written) {
        log::logger()->error("Failed to export scripts: {}", written.error());
    }
}

} // namespace

std::vector<std::uint32_t> collect_cue_ids(const CueList& list)
{
    return list.cue_ids();
}

std::string backup_file_name(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local = {};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> stamp = {};
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d_%H%M%S", &local);
    return "project-" + std::string(stamp.data(), length) + ".ods";
}

void import_project_file(std::shared_ptr<const ProjectTaskContext> context)
{
    FileDialogs& dialogs = *context->dialogs;
    dialogs.open_file(project_request(dialogs, {}), [context](std::optional<std::filesystem::path> chosen) {
        if (chosen) {
            run_import(context, *chosen);
        }
    });
}

void export_project_file(std::shared_ptr<const ProjectTaskContext> context)
{
    FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(project_request(dialogs, "project.ods"),
                      [context](std::optional<std::filesystem::path> chosen) {
                          if (chosen) {
                              run_export(*context, *chosen);
                          }
                      });
}

} // namespace qm::project
