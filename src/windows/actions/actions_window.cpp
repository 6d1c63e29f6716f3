// The Actions window's module: the window, its period and the backend its signals reach.
#include "windows/actions/actions_window.hpp"

#include "logging/log.hpp"
#include "ui/root_signals.hpp"
#include "windows/actions/actions_handlers.hpp"
#include "windows/windows.hpp"

#include <string>
#include <string_view>

namespace qm::windows {

Result<std::unique_ptr<ActionsWindow>> ActionsWindow::create(ui::UiEngine& ui)
{
    return create_program_window<ActionsWindow>(ui, "ActionsWindow.qml", true);
}

void ActionsWindow::set_export_range(const project::LocalDateTime& start, const project::LocalDateTime& end)
{
    // Wrapped in DateTimeRecord because local_date_time_from accepts exactly that type and reads
    // anything else as all 0.
    set_root_property("export_start", QVariant::fromValue(DateTimeRecord(start)));
    set_root_property("export_end", QVariant::fromValue(DateTimeRecord(end)));
}

project::LocalDateTime ActionsWindow::export_start() const
{
    // Read from the QML root each time, so it gives what was typed last, unchecked.
    return local_date_time_from(root_property("export_start"));
}

project::LocalDateTime ActionsWindow::export_end() const
{
    return local_date_time_from(root_property("export_end"));
}

void ActionsWindow::reset_export_range(std::int64_t now_epoch_seconds)
{
    // Both ends from instants: four real hours, whatever daylight saving did in between.
    const date::time_zone* zone = project::local_time_zone();
    // The period set before stays as it is.
    if (zone == nullptr) {
        log::logger()->warn("Actions: no time zone for the export period");
        return;
    }
    // With clocks put forward from 02:00 to 03:00, a `now` of 05:00 local gives a start of 00:00:
    // two hours before the jump and two after it.
    const auto start = local_date_time_at(now_epoch_seconds - kExportPeriodSeconds, *zone);
    const auto end = local_date_time_at(now_epoch_seconds, *zone);
    // Both ends or neither, so a new start is not paired with an old end.
    if (start && end) {
        set_export_range(*start, *end);
    }
}

ActionsWindowBackend::ActionsWindowBackend(std::shared_ptr<const project::ProjectTaskContext> project,
                                           QObject* parent)
    : QObject(parent), project_(std::move(project))
{
}

// The variants come from QML: one that holds no record becomes all 0 and is passed on to the
// export like that.
void ActionsWindowBackend::export_history(const QVariant& start, const QVariant& end)
{
    if (project_) {
        start_track_history_export(project_, local_date_time_from(start), local_date_time_from(end));
    }
}

void ActionsWindowBackend::clear_history()
{
    if (project_) {
        clear_track_history(*project_);
    }
}

void ActionsWindowBackend::clear_cache()
{
    if (project_) {
        // The qualification is needed: inside the class the plain name finds this slot, which
        // hides the free function. The counts are not used here; clear_cache has logged them.
        windows::clear_cache(project_->config_dir);
    }
}

namespace {

constexpr std::string_view kName = "actions";

} // namespace

std::shared_ptr<WindowModule> make_actions_window_module(const controller::ProgramContext& program)
{
    // Captures the project pointer alone, so the stored function does not refer to `program` after
    // this call returns.
    return window_module(
        std::string(kName), [project = program.project](WindowModuleContext& c) -> Result<void> {
            auto made = ActionsWindow::create(c.ui);
            if (!made) {
                return Error{made.error()};
            }
            // Taken before the unique_ptr is moved into add_window below; the move leaves the
            // object where it is.
            ActionsWindow* window = made.value().get();
            // The window is the backend's parent and deletes it. On the early return below `made`
            // still owns the window, so both go together.
            auto* backend = new ActionsWindowBackend(project, window);
            // SIGNAL and SLOT make text of the signatures: a name or parameter changed in the QML
            // or in the backend still compiles and shows only when the window is created.
            if (auto connected =
                    ui::connect_root_signals(window->window(), *backend,
                                             {
                                                 {SIGNAL(export_history(QVariant, QVariant)),
                                                  SLOT(export_history(QVariant, QVariant))},
                                                 {SIGNAL(clear_history()), SLOT(clear_history())},
                                                 {SIGNAL(clear_cache()), SLOT(clear_cache())},
                                             });
                !connected) {
                return connected;
            }
            // The show callback outlives this call, so it holds the Windows object itself and not
            // the context `c`.
            Windows& windows = c.windows;
            c.windows.add_window(std::string(kName), std::move(made.value()), QSize(500, 350),
                                 [window, &windows] { window->reset_export_range(windows.now()); });
            return {};
        });
}

} // namespace qm::windows
