// The cue list window's file actions: Import and Export on the window's file runner, and the save on
// close.
#include "windows/cue_list/cue_list_files.hpp"

#include "controller/cue_edit_gate.hpp"
#include "controller/list_file_actions.hpp"
#include "logging/log.hpp"
#include "messages/app_command.hpp"
#include "project/cue_sheet.hpp"
#include "project/list_files.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qm::windows {

namespace {

// Moves the whole cue list between memory and spreadsheet files. Import and export each ask for a
// path first, then hand the slow reading or writing to the file runner as a task. What the task
// returns is the closing step, which for an import swaps the list in and shows the result. The
// list is shared with the rest of the program, so its mutex is held just for the copy or the swap
// and never during file work. The save on close skips the dialog and goes to the controller's save
// with the project's workbook path.
constexpr std::uint8_t kDeckCount = 6;

double rate_of(const project::ProjectTaskContext& context)
{
    // Calling an empty std::function throws, so a context without a frame rate source gets 30.0.
    return context.frame_rate ? context.frame_rate() : 30.0;
}

constexpr const char* kImportCuelist = "import the cue list";
constexpr const char* kExportCuelist = "export the cue list";

// "N cues imported", then the records left out and why.
std::string import_report(const project::CueListImport& read)
{
    // One cue gives "1 cue imported"; 0 and 3 give "0 cues imported" and "3 cues imported".
    std::string text = fmt::format("{} {} imported", read.cues, read.cues == 1 ? "cue" : "cues");
    if (read.dropped_count > 0) {
        text += fmt::format("\n{} {} left out:", read.dropped_count,
                            read.dropped_count == 1 ? "record was" : "records were");
        for (const std::string& why : read.dropped) {
            text += "\n" + why;
        }
        // The list of reasons may be shorter than the count: with 25 records dropped and 20
        // reasons kept, the last line reads "... and 5 more". The test also keeps the unsigned
        // subtraction from wrapping round.
        if (read.dropped_count > read.dropped.size()) {
            text += fmt::format("\n... and {} more", read.dropped_count - read.dropped.size());
        }
    }
    return text;
}

void refresh_deck_cues(const project::ProjectTaskContext& context)
{
    if (context.controller) {
        // Decks are numbered from 1 here, hence the inclusive bound. The result of each post is
        // dropped on purpose: one that fails does not stop the others.
        for (std::uint8_t deck = 1; deck <= kDeckCount; ++deck) {
            (void)context.controller->post(app_command::RefreshDeckCues{deck});
        }
    }
}

} // namespace

void import_cuelist_dialog(CueListViewRef window, std::shared_ptr<const project::ProjectTaskContext> context,
                           std::shared_ptr<project::FileTaskRunner> files)
{
    // Asked before the dialog opens, so the operator does not pick a file only to be refused. Both
    // `files` and `context->dialogs` must be non-null by now, as they are dereferenced without a
    // test.
    if (project::refused_while_busy(*files, kImportCuelist)) {
        return;
    }
    const auto chosen = controller::wait_for_open_file(
        *context->dialogs,
        {{{"Cuelist files", {"csv", "ods"}}, {"CSV files", {"csv"}}, {"ODS spreadsheet", {"ods"}}},
         controller::list_dialog_folder(*context),
         {}});
    if (!chosen) {
        return;
    }
    // Read once, before the task starts, and captured by value: the task never calls the frame
    // rate source, and both ways of building rows below use the same rate.
    const double rate = rate_of(*context);
    files->start(kImportCuelist,
                 [window, context, rate, path = *chosen]() -> project::FileTaskRunner::Finish {
                     auto read = project::read_cuelist_import(path);
                     if (!read) {
                         log::logger()->error("Failed to load cuelist from file: {}", read.error());
                         // The reason is copied because `read` ends with the task, while this
                         // closure runs after it. The shared list has not been touched at this
                         // point.
                         return [context, why = read.error()] {
                             if (context->dialogs) {
                                 context->dialogs->message_box(
                                     "Import failed",
                                     "The cue list was not imported and stays as it was.\n" + why, [] {});
                             }
                         };
                     }
                     for (const std::string& why : read->dropped) {
                         log::logger()->warn("Cuelist import of {} left out {}", path.string(), why);
                     }
                     // The window's rows too are made here: the UI thread only swaps.
                     auto rows = std::make_shared<std::vector<CueTableRow>>(cuelist_rows(read->list, rate));
                     // Rows and report must be made before `read->list` is moved into the closure
                     // below. They are held by shared_ptr so that copying the closure stays cheap
                     // and its const body can still move or swap what they point to.
                     auto report = std::make_shared<std::string>(import_report(*read));
                     return [window, context, rows, rate, report,
                             list = std::make_shared<project::CueList>(std::move(read->list))] {
                         {
                             // The lock ends with this block, before the window is updated,
                             // because the gate's change may lock the same mutex again on this
                             // thread. After the swap `list` holds the old cues, which are freed
                             // with the closure and not under the lock.
                             std::unique_lock lock(context->cue_list->mutex);
                             std::swap(context->cue_list->manager, *list);
                         }
                         // The window is looked up only now, since it may have gone while the file
                         // was being read; the list is replaced either way.
                         if (CueListView* shown = window ? window() : nullptr) {
                             // Shown through the gate: a label committed as the rows change is edited after
                             // them, and the rows are read again to show it.
                             bool made = false;
                             controller::ui_cue_edit_gate().change_window([&] {
                                 // The first run finds `made` false and moves the prepared rows
                                 // out. A second run finds it true and builds new ones, as `rows`
                                 // has been emptied by then.
                                 if (!std::exchange(made, true)) {
                                     shown->set_cue_list_rows(std::move(*rows));
                                     return;
                                 }
                                 std::vector<CueTableRow> again;
                                 {
                                     std::shared_lock lock(context->cue_list->mutex);
                                     again = cuelist_rows(context->cue_list->manager, rate);
                                 }
                                 shown->set_cue_list_rows(std::move(again));
                             });
                         }
                         // Stands outside the window test, so the decks redraw even when the
                         // window has gone, and after the swap, so they find the new list.
                         refresh_deck_cues(*context);
                         if (context->dialogs) {
                             context->dialogs->message_box("Import", *report, [] {});
                         }
                     };
                 });
}

void export_cuelist_file(std::shared_ptr<const project::ProjectTaskContext> context,
                         std::shared_ptr<project::FileTaskRunner> files)
{
    if (project::refused_while_busy(*files, kExportCuelist)) {
        return;
    }
    project::FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(
        {{{"ODS spreadsheet", {"ods"}}}, controller::list_dialog_folder(*context), "cuelist.ods"},
        [context, files](std::optional<std::filesystem::path> chosen) {
            // A cancelled dialog gives no path, and nothing is copied or started.
            if (!chosen) {
                return;
            }
            // Replaces the last extension or adds one: "show.csv" and "show" both become
            // "show.ods".
            chosen->replace_extension("ods");
            // The task writes from this private copy, so it needs no lock, and edits made while it
            // runs do not reach the file.
            auto list = std::make_shared<project::CueList>();
            {
                std::shared_lock lock(context->cue_list->mutex);
                *list = context->cue_list->manager;
            }
            files->start(kExportCuelist, [list, path = *chosen]() -> project::FileTaskRunner::Finish {
                if (auto saved = project::save_cuelist_sheet(*list, path); !saved) {
                    log::logger()->error("Failed to export cuelist to {}: {}", path.string(), saved.error());
                }
                return {};
            });
        });
}

bool save_cuelist_on_close(const project::ProjectTaskContext& context, project::FileTaskRunner* files)
{
    // Without a cue list there is nothing to save, which is reported as false.
    if (!context.cue_list) {
        return false;
    }
    return controller::save_cuelist_copy(
        *context.cue_list, context.workbook, files, [path = context.workbook](const std::string& error) {
            log::logger()->error("Failed to save cuelist on close to {}: {}", path.string(), error);
        });
}

} // namespace qm::windows
