// The setlist window's file actions, the file work and the waits for a file dialog.
#include "controller/list_file_actions.hpp"

#include "controller/model_fillers.hpp"
#include "logging/log.hpp"
#include "project/cue_sheet.hpp"
#include "project/list_files.hpp"
#include "project/setlist_sheet.hpp"

#include <QEventLoop>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qm::controller {

namespace {

// Asks the context for the rate anew on each call, and takes 30 frames a second when no rate
// function is set. Each action below calls it once, so one file is read or written at a single
// rate throughout.
double rate_of(const project::ProjectTaskContext& context)
{
    return context.frame_rate ? context.frame_rate() : 30.0;
}

// A path without an extension counts as not CSV, which sends an export to the ODS writer.
bool is_csv(const std::filesystem::path& path)
{
    auto extension = project::file_extension(path);
    if (!extension) {
        return false;
    }
    // Lowers ASCII letters only, whatever the locale: "CSV" and "Csv" both become "csv", and other
    // bytes stay as they are.
    std::transform(extension->begin(), extension->end(), extension->begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return *extension == "csv";
}

constexpr const char* kSaveCuelist = "save the cue list";
constexpr const char* kImportSetlist = "import the setlist";
constexpr const char* kExportSetlist = "export the setlist";

} // namespace

// The deadline is worked out once and handed to all three runners, so their waits overlap instead
// of adding up. With a limit of 2 s, a cue list task that takes 1.5 s leaves the other two 0.5 s.
void FileWork::stop(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    cue_list.stop(deadline);
    setlist.stop(deadline);
    project.stop(deadline);
}

std::optional<std::filesystem::path> wait_for_open_file(project::FileDialogs& dialogs,
                                                        const project::FileDialogRequest& request)
{
    // Shared between this call and the dialog's callback, so an answer that comes after this
    // function has returned still writes into live memory.
    struct Wait
    {
        bool answered = false;
        std::optional<std::filesystem::path> chosen;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    dialogs.open_file(request, [wait](std::optional<std::filesystem::path> chosen) {
        wait->answered = true;
        wait->chosen = std::move(chosen);
        if (wait->loop != nullptr) {
            wait->loop->quit();
        }
    });
    // The dialog may answer before open_file returns. The loop is skipped then, since the quit
    // that would end it has already gone by.
    if (!wait->answered) {
        QEventLoop loop;
        wait->loop = &loop;
        loop.exec();
        // The loop dies with this block; clearing the pointer keeps a later answer from calling
        // quit on it.
        wait->loop = nullptr;
    }
    // Still empty if the loop ended without an answer, which callers treat like a cancelled
    // dialog.
    return wait->chosen;
}

std::filesystem::path list_dialog_folder(const project::ProjectTaskContext& context)
{
    return context.config_dir ? *context.config_dir : std::filesystem::path(".");
}

bool save_cuelist_copy(project::SharedCueList& cue_list, const std::filesystem::path& workbook,
                       project::FileTaskRunner* files, std::function<void(const std::string&)> failed)
{
    // The list is copied under a shared lock and written from the copy, so the slow file work
    // holds no lock and later edits don't reach this save.
    auto list = std::make_shared<project::CueList>();
    {
        std::shared_lock lock(cue_list.mutex);
        *list = cue_list.manager;
    }
    auto save = [list, workbook, failed = std::move(failed)]() -> project::FileTaskRunner::Finish {
        if (auto saved = project::save_cuelist_sheet(*list, workbook); !saved) {
            failed(saved.error());
        }
        return {};
    };
    // Without a runner the file is written before the return. The result is true even if the write
    // failed; only `failed` hears of that.
    if (files == nullptr) {
        save();
        return true;
    }
    return files->start_next(kSaveCuelist, std::move(save));
}

// Runs in three steps: the dialog on the UI thread, the reading and parsing in the runner's task,
// and the swap in the closure that task returns. Returning an empty closure ends the import with
// the setlist untouched.
void import_setlist_dialog(ControllerWindows* windows,
                           std::shared_ptr<const project::ProjectTaskContext> context,
                           std::shared_ptr<project::FileTaskRunner> files)
{
    // Asked before the dialog opens, so that nobody picks a file only to have it refused.
    if (project::refused_while_busy(*files, kImportSetlist)) {
        return;
    }
    const auto chosen = wait_for_open_file(*context->dialogs, {{{"Setlist files", {"csv", "nml", "ods"}},
                                                                {"CSV files", {"csv"}},
                                                                {"Traktor NML", {"nml"}},
                                                                {"ODS spreadsheet", {"ods"}}},
                                                               list_dialog_folder(*context),
                                                               {}});
    if (!chosen) {
        return;
    }
    const double rate = rate_of(*context);
    files->start(
        kImportSetlist, [windows, context, rate, path = *chosen]() -> project::FileTaskRunner::Finish {
            auto read = project::read_setlist_file(path, rate);
            if (!read) {
                // Said, not dropped: the operator otherwise sees an unchanged list and no reason.
                log::logger()->error("Failed to import setlist: {}", read.error());
                return {};
            }
            if (!*read) {
                return {}; // not a setlist file: nothing to import
            }
            // The rows must be built before the next statement moves the parsed setlist away.
            // Building them here also keeps that work off the UI thread.
            auto rows = std::make_shared<std::vector<SetlistRow>>(setlist_rows(**read, rate));
            return [windows, context, rows, entries = std::make_shared<project::Setlist>(std::move(**read))] {
                {
                    // Held for the replacement only; the window is updated after the lock is
                    // released.
                    std::lock_guard lock(context->setlist->mutex);
                    context->setlist->manager.replace_entries(std::move(entries->titles()),
                                                              std::move(entries->offsets()));
                }
                // Looked up when the closure runs, because the window may have come or gone during
                // the read. The setlist is replaced either way.
                if (SetlistView* window = windows != nullptr ? windows->setlist_window() : nullptr) {
                    window->set_setlist_rows(std::move(*rows));
                }
            };
        });
}

// Unlike the import this does not wait: it returns once the dialog has been asked for, and the
// callback does the rest. The callback shares ownership of the context and the runner, so both
// last until the answer.
void export_setlist_file(std::shared_ptr<const project::ProjectTaskContext> context,
                         std::shared_ptr<project::FileTaskRunner> files)
{
    if (project::refused_while_busy(*files, kExportSetlist)) {
        return;
    }
    project::FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(
        {{{"ODS spreadsheet", {"ods"}}, {"CSV files", {"csv"}}}, list_dialog_folder(*context), {}},
        [context, files](std::optional<std::filesystem::path> chosen) {
            if (!chosen) {
                return;
            }
            const double rate = rate_of(*context);
            // Copied when the dialog is answered, so changes made while it was open are exported.
            // The task then works on its own copy and needs no lock.
            auto setlist = std::make_shared<project::Setlist>();
            {
                std::lock_guard lock(context->setlist->mutex);
                *setlist = context->setlist->manager;
            }
            files->start(kExportSetlist,
                         [setlist, rate, path = *chosen]() -> project::FileTaskRunner::Finish {
                             auto saved = is_csv(path) ? project::export_setlist_csv(*setlist, path, rate)
                                                       : project::save_setlist_sheet(*setlist, path, rate);
                             if (!saved) {
                                 log::logger()->error("Failed to save setlist to {}: {}", path.string(),
                                                      saved.error());
                             }
                             return {};
                         });
        });
}

// Writes on the calling thread and returns when the write has finished or failed. The lock is held
// throughout, so anything else that needs the setlist waits for the file; the rate is fetched
// before locking.
void save_setlist_on_close(const project::ProjectTaskContext& context)
{
    const double rate = rate_of(context);
    std::lock_guard lock(context.setlist->mutex);
    if (auto saved = project::save_setlist_sheet(context.setlist->manager, context.workbook, rate); !saved) {
        log::logger()->error("Failed to save setlist on close to {}: {}", context.workbook.string(),
                             saved.error());
    }
}

} // namespace qm::controller
