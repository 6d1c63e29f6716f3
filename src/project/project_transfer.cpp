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
#include <utility>

namespace qm::project {

namespace {

// Moves a whole project between the shared in-memory lists and a chosen workbook in stages: a
// dialog callback, work given to the file task runner and, for an import, a finish that applies
// the results. Import reads into objects of its own first, so the lists' exclusive locks are held
// just for the replacement in the finish. Export goes the other way, copying the lists under their
// locks in the callback and writing the copies out later. The shared context is captured at each
// stage, which keeps the lists, queues and dialogs alive.
constexpr std::uint8_t kDeckCount = 6;
constexpr const char* kImportProject = "import the project";
constexpr const char* kExportProject = "export the project";

FileDialogRequest project_request(const FileDialogs& dialogs, std::string proposed_name)
{
    return {{{"ODS files", {"ods"}}}, dialogs.documents_folder(), std::move(proposed_name)};
}

double frame_rate_of(const ProjectTaskContext& c)
{
    // A context without a frame rate function falls back to 30 frames per second.
    return c.frame_rate ? c.frame_rate() : 30.0;
}

// The copy of project.ods in backups/ before an import; only when both the file and the configuration
// folder are there. Failures are logged; the import goes on.
void back_up_project(const ProjectTaskContext& c)
{
    std::error_code error;
    // The error_code overload does not throw; a check that fails counts as no file, so the backup
    // is skipped without a log line.
    if (!c.config_dir || !std::filesystem::exists(c.workbook, error)) {
        return;
    }
    const auto backups = *c.config_dir / "backups";
    std::filesystem::create_directories(backups, error);
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    if (error) {
        log::logger()->error("Failed to create backups directory {}: {}", backups.string(), error.message());
        return;
    }
    const WallClock& clock = c.clock != nullptr ? *c.clock : system_wall_clock();
    const auto copy = backups / backup_file_name(clock.now());
    // Backup names have a resolution of one second, so a second import within the same second
    // replaces the first copy instead of failing.
    std::filesystem::copy_file(c.workbook, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        log::logger()->error("Failed to back up project file to {}: {}", copy.string(), error.message());
        return;
    }
    log::logger()->info("Backed up previous project file to {}", copy.string());
}

// The failed import's report on the UI thread; `cues`, when set, was read before the failing step and
// replaces the cue list all the same.
FileTaskRunner::Finish failed_import(const std::shared_ptr<const ProjectTaskContext>& context,
                                     const std::filesystem::path& chosen,
                                     std::shared_ptr<CueList> cues = nullptr)
{
    return [context, chosen, cues] {
        const ProjectTaskContext& c = *context;
        if (cues) {
            std::unique_lock lock(c.cue_list->mutex);
            // Swapping leaves the old list in `cues`, so it is destroyed with the closure and not
            // while the lock is held.
            std::swap(c.cue_list->manager, *cues);
        }
        log::logger()->error("Failed to import project from {}", chosen.string());
        const std::string name = chosen.filename().string();
        // A file name that is not valid UTF-8 is left out of the box's text; the box still
        // appears.
        const std::string shown = is_valid_utf8(name) ? name : std::string();
        c.dialogs->message_box(
            "Import failed",
            "Couldn't import " + shown +
                ".\n\nPick a project exported from Quillmarsh Viewer (.ods). Your previous "
                "project was backed up to the backups folder first.",
            [context] {});
    };
}

void import_scripts(const ProjectTaskContext& c, const std::filesystem::path& chosen)
{
    auto scripts = scripting::read_scripts_sheet(chosen);
    if (!scripts) {
        log::logger()->error("Failed to read scripts from imported file: {}", scripts.error());
        return;
    }
    // An import without scripts leaves the workbook's stored ones as they are.
    if (scripts->empty()) {
        return;
    }
    if (auto written = scripting::write_scripts_sheet(c.workbook, *scripts); !written) {
        log::logger()->error("Failed to import scripts to {}: {}", c.workbook.string(), written.error());
    }
}

void reload_and_refresh(const ProjectTaskContext& c)
{
    std::vector<std::uint32_t> ids;
    {
        // The ids are copied under the read lock, which is released before anything is posted. The
        // caller must not hold this mutex.
        std::shared_lock lock(c.cue_list->mutex);
        ids = collect_cue_ids(c.cue_list->manager);
    }
    if (c.scripts) {
        scripting::post_load_all_scripts(*c.scripts, std::move(ids));
    }
    if (!c.controller) {
        return;
    }
    // Decks count from 1, so the loop runs for 1 to 6 and makes 12 posts; the two window refreshes
    // bring it to 14. Post results are ignored, so one that fails does not stop the rest.
    for (std::uint8_t deck = 1; deck <= kDeckCount; ++deck) {
        (void)c.controller->post(app_command::RefreshDeckCues{deck});
        (void)c.controller->post(app_command::ReloadDeck{deck});
    }
    (void)c.controller->post(app_command::RefreshCueListWindow{});
    (void)c.controller->post(app_command::RefreshSetlistWindow{});
}

// The file work of the import, off the UI thread: the backup, both lists and the name read from the
// chosen file, the scripts written into the workbook; the lists and the name are swapped in by the
// finish.
FileTaskRunner::Finish run_import(const std::shared_ptr<const ProjectTaskContext>& context,
                                  const std::filesystem::path& chosen)
{
    const ProjectTaskContext& c = *context;
    back_up_project(c);
    if (!is_valid_utf8(c.workbook.native())) {
        log::logger()->error("Project path is not valid UTF-8: {}", c.workbook.string());
        return failed_import(context, chosen);
    }
    auto cues = read_cuelist_file(chosen);
    if (!cues) {
        log::logger()->error("Failed to import cuelist: {}", cues.error());
        return failed_import(context, chosen);
    }
    // The list sits behind a shared pointer so that either finish, the successful one or the
    // failed one, can carry it to the UI thread.
    auto read_cues = std::make_shared<CueList>(std::move(*cues));
    auto setlist = read_setlist_file(chosen, frame_rate_of(c));
    if (!setlist) {
        log::logger()->error("Failed to import setlist: {}", setlist.error());
        return failed_import(context, chosen, std::move(read_cues));
    }
    // The read can succeed and still hold no setlist; the null pointer then tells the finish to
    // keep the current one.
    std::shared_ptr<Setlist> entries = *setlist ? std::make_shared<Setlist>(std::move(**setlist)) : nullptr;
    std::string name = load_project_metadata(chosen)->project_name();
    // Scripts are written after both lists have been read, so a failed list leaves the stored
    // scripts untouched, and before the finish asks for the scripts to be reloaded.
    import_scripts(c, chosen);
    return [context, read_cues, entries, name = std::move(name)] {
        const ProjectTaskContext& c = *context;
        {
            // This lock has its own scope because reload_and_refresh locks the same mutex again
            // further down; holding it until then would deadlock.
            std::unique_lock lock(c.cue_list->mutex);
            std::swap(c.cue_list->manager, *read_cues);
        }
        if (entries) {
            std::lock_guard lock(c.setlist->mutex);
            c.setlist->manager.replace_entries(std::move(entries->titles()), std::move(entries->offsets()));
        }
        // The name is stored even when the chosen file has none, so such an import clears the
        // current name.
        c.metadata->set_project_name(name);
        // This comes last so that the cue ids it collects are those of the imported list.
        reload_and_refresh(c);
    };
}

// The file work of the export, off the UI thread, from the lists as they were when the file was chosen.
void run_export(const ProjectTaskContext& c, const std::filesystem::path& chosen, const CueList& cues,
                const Setlist& setlist, double rate)
{
    // The sheets are written one after another into the same file. The first list that fails ends
    // the export, and what was written before it stays there.
    if (auto saved = save_cuelist_sheet(cues, chosen); !saved) {
        log::logger()->error("Failed to export cuelist to {}: {}", chosen.string(), saved.error());
        log::logger()->error("Failed to export project to {}", chosen.string());
        return;
    }
    if (auto saved = save_setlist_sheet(setlist, chosen, rate); !saved) {
        log::logger()->error("Failed to export setlist to {}: {}", chosen.string(), saved.error());
        log::logger()->error("Failed to export project to {}", chosen.string());
        return;
    }
    // This save logs its own failure and returns nothing, so the export goes on to the scripts
    // either way.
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
        log::logger()->error("Failed to export scripts to {}: {}", chosen.string(), written.error());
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
    // localtime_r fills this local struct, whereas localtime would use a buffer shared between
    // threads; the import calls this on its file work's thread.
    std::tm local = {};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> stamp = {};
    // The stamp is 8 digits, an underscore and 6 digits, 15 characters that fit the 32 with their
    // terminator; the returned length leaves the terminator out.
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d_%H%M%S", &local);
    return "project-" + std::string(stamp.data(), length) + ".ods";
}

void import_project_file(std::shared_ptr<const ProjectTaskContext> context,
                         std::shared_ptr<FileTaskRunner> files)
{
    // Checked before the dialog opens, so the user is not asked for a file that could not be
    // worked on.
    if (refused_while_busy(*files, kImportProject)) {
        return;
    }
    FileDialogs& dialogs = *context->dialogs;
    dialogs.open_file(
        project_request(dialogs, {}), [context, files](std::optional<std::filesystem::path> chosen) {
            if (!chosen) {
                return;
            }
            // The path is copied into the task, since `chosen` ends with this callback while the
            // task may still be waiting or running.
            files->start(kImportProject, [context, path = *chosen] { return run_import(context, path); });
        });
}

void export_project_file(std::shared_ptr<const ProjectTaskContext> context,
                         std::shared_ptr<FileTaskRunner> files)
{
    if (refused_while_busy(*files, kExportProject)) {
        return;
    }
    FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(project_request(dialogs, "project.ods"),
                      [context, files](std::optional<std::filesystem::path> chosen) {
                          if (!chosen) {
                              return;
                          }
                          // The path is checked before the lists are copied, so a rejected one
                          // costs no locking and starts no task.
                          if (!is_valid_utf8(chosen->native())) {
                              log::logger()->error("Export path is not valid UTF-8: {}", chosen->string());
                              return;
                          }
                          const ProjectTaskContext& c = *context;
                          // The task gets copies, so editing can go on during the write and no
                          // list lock is held while the file is written.
                          auto cues = std::make_shared<CueList>();
                          {
                              std::shared_lock lock(c.cue_list->mutex);
                              *cues = c.cue_list->manager;
                          }
                          auto setlist = std::make_shared<Setlist>();
                          {
                              std::lock_guard lock(c.setlist->mutex);
                              *setlist = c.setlist->manager;
                          }
                          // The rate is evaluated here, in the dialog's callback, so a later
                          // change of frame rate does not affect this export.
                          files->start(kExportProject,
                                       [context, cues, setlist, rate = frame_rate_of(c), path = *chosen] {
                                           run_export(*context, path, *cues, *setlist, rate);
                                           // An export changes nothing in the program, so its
                                           // finish is empty.
                                           return FileTaskRunner::Finish();
                                       });
                      });
}

} // namespace qm::project
