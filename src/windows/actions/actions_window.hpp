// The Actions window: the export of the tracks played in a period, Clear History and Clear Cache, both
// asked first.
#pragma once

#include "controller/program_context.hpp"
#include "windows/actions/date_time_record.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace qm::windows {

// The window over ActionsWindow.qml. What the QML and the program share (names exact):
//   Root properties the program writes and reads: `export_start`, `export_end` (`dateTimeRecord`s, all 0
//     until the window is first shown).
//   Root signals the backend receives: export_history (start, end: the two records), clear_history (),
//     clear_cache () (both after their question's Yes).
// Thread-safe: no (UI thread only).
class ActionsWindow : public ProgramWindow
{
  public:
    static Result<std::unique_ptr<ActionsWindow>> create(ui::UiEngine& ui);

    void set_export_range(const project::LocalDateTime& start, const project::LocalDateTime& end);
    project::LocalDateTime export_start() const;
    project::LocalDateTime export_end() const;
    // The period from the epoch clock's `now`: four hours before it to it, local in `TZ`'s zone.
    void reset_export_range(std::int64_t now_epoch_seconds);

  private:
    QM_PROGRAM_WINDOW_BASICS(ActionsWindow)
};

// The handlers behind the window's signals. Thread-safe: no (UI thread only).
class ActionsWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // The project context's track log, configuration folder and dialogs (null: every action does nothing).
    explicit ActionsWindowBackend(std::shared_ptr<const project::ProjectTaskContext> project,
                                  QObject* parent = nullptr);

  public slots:
    // Posts the export of the period and returns before its dialog opens.
    void export_history(const QVariant& start, const QVariant& end);
    void clear_history();
    void clear_cache();

  private:
    std::shared_ptr<const project::ProjectTaskContext> project_;
};

// The export period's length before now.
inline constexpr std::int64_t kExportPeriodSeconds = 4 * 3600;

// The module: the window named "actions", 500 x 350, its period reset to the last four hours from the
// windows' clock each time it is shown from hidden.
std::shared_ptr<WindowModule> make_actions_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
