// The cue list and setlist windows' file actions.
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

namespace qm::controller {

namespace {

constexpr std::uint8_t kDeckCount = 6;

double rate_of(const project::ProjectTaskContext& context)
{
    return context.frame_rate ? context.frame_rate() : 30.0;
}

bool is_csv(const std::filesystem::path& path)
{
    auto extension = project::file_extension(path);
    if (!extension) {
        return false;
    }
    std::transform(extension->begin(), extension->end(), extension->begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return *extension == "csv";
}

} // namespace

std::optional<std::filesystem::path> wait_for_open_file(project::FileDialogs& dialogs,
                                                        const project::FileDialogRequest& request)
{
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
    if (!wait->answered) {
        QEventLoop loop;
        wait->loop = &loop;
        loop.exec();
        wait->loop = nullptr;
    }
    return wait->chosen;
}

std::filesystem::path list_dialog_folder(const project::ProjectTaskContext& context)
{
    return context.config_dir ? *context.config_dir : std::filesystem::path(".");
}

void import_cuelist_dialog(ControllerWindows* windows, const project::ProjectTaskContext& context)
{
    const auto chosen = wait_for_open_file(
        *context.dialogs,
        {{{"Cuelist files", {"csv", "ods"}}, {"CSV files", {"csv"}}, {"ODS spreadsheet", {"ods"}}},
         list_dialog_folder(context),
         {}});
    if (!chosen) {
        return;
    }
    if (auto imported = project::import_cuelist_file(*context.cue_list, *chosen); !imported) {
        log::logger()->error("Failed to load cuelist from file: {}", imported.error());
        return;
    }
    if (CueListView* window = windows != nullptr ? windows->cue_list_window() : nullptr) {
        build_cuelist_rows(*window, *context.cue_list, rate_of(context));
    }
    if (context.controller) {
        for (std::uint8_t deck = 1; deck <= kDeckCount; ++deck) {
            (void)context.controller->post(app_command::RefreshDeckCues{deck});
        }
    }
}

void export_cuelist_file(std::shared_ptr<const project::ProjectTaskContext> context)
{
    project::FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(
        {{{"ODS spreadsheet", {"ods"}}}, list_dialog_folder(*context), "cuelist.ods"},
        [context](std::optional<std::filesystem::path> chosen) {
            if (!chosen) {
                return;
            }
            chosen->replace_extension("ods");
            std::shared_lock lock(context->cue_list->mutex);
            if (auto saved = project::save_cuelist_sheet(context->cue_list->manager, *chosen); !saved) {
                log::logger()->error("Failed to export cuelist to {}: {}", chosen->string(), saved.error());
            }
        });
}

void save_cuelist_on_close(const project::ProjectTaskContext& context)
{
    std::shared_lock lock(context.cue_list->mutex);
    if (auto saved = project::save_cuelist_sheet(context.cue_list->manager, context.workbook); !saved) {
        log::logger()->error("Failed to save cuelist on close: {}", saved.error());
    }
}

void import_setlist_dialog(ControllerWindows* windows, const project::ProjectTaskContext& context)
{
    const auto chosen = wait_for_open_file(*context.dialogs, {{{"Setlist files", {"csv", "nml", "ods"}},
                                                               {"CSV files", {"csv"}},
                                                               {"Traktor NML", {"nml"}},
                                                               {"ODS spreadsheet", {"ods"}}},
                                                              list_dialog_folder(context),
                                                              {}});
    if (!chosen) {
        return;
    }
    const double rate = rate_of(context);
    if (auto imported = project::import_setlist_file(*context.setlist, *chosen, rate); !imported) {
        // Said, not dropped: the operator otherwise sees an unchanged list and no reason.
        log::logger()->error("Failed to import setlist: {}", imported.error());
    }
    if (SetlistView* window = windows != nullptr ? windows->setlist_window() : nullptr) {
        build_setlist_rows(*window, *context.setlist, rate);
    }
}

void export_setlist_file(std::shared_ptr<const project::ProjectTaskContext> context)
{
    project::FileDialogs& dialogs = *context->dialogs;
    dialogs.save_file(
        {{{"ODS spreadsheet", {"ods"}}, {"CSV files", {"csv"}}}, list_dialog_folder(*context), {}},
        [context](std::optional<std::filesystem::path> chosen) {
            if (!chosen) {
                return;
            }
            const double rate = rate_of(*context);
            std::lock_guard lock(context->setlist->mutex);
            const project::Setlist& setlist = context->setlist->manager;
            auto saved = is_csv(*chosen) ? project::export_setlist_csv(setlist, *chosen, rate)
                                         : project::save_setlist_sheet(setlist, *chosen, rate);
            if (!saved) {
                log::logger()->error("Failed to save setlist: {}", saved.error());
            }
        });
}

void save_setlist_on_close(const project::ProjectTaskContext& context)
{
    const double rate = rate_of(context);
    std::lock_guard lock(context.setlist->mutex);
    if (auto saved = project::save_setlist_sheet(context.setlist->manager, context.workbook, rate); !saved) {
        log::logger()->error("Failed to save setlist on close: {}", saved.error());
    }
}

} // namespace qm::controller
