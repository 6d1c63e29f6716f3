// The setlist window's module: the window, its rows model and the backend its signals reach.
#include "windows/setlist/setlist_window.hpp"

#include "controller/list_file_actions.hpp"
#include "ui/root_signals.hpp"
#include "windows/setlist/setlist_handlers.hpp"
#include "windows/windows.hpp"

#include <QMetaObject>
#include <QVariant>
#include <QVariantMap>

#include <string>
#include <string_view>

namespace qm::ui {

namespace {

enum SetlistRole
{
    kTitleRole = RowListModel::kValueRole + 1,
    kHoursRole,
    kMinutesRole,
    kSecondsRole,
    kFramesRole,
    kIndexRole,
};

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

QVariant RowTraits<controller::SetlistRow>::to_variant(const controller::SetlistRow& value)
{
    return QVariantMap{{"title", text(value.title)},     {"hours", text(value.hours)},
                       {"minutes", text(value.minutes)}, {"seconds", text(value.seconds)},
                       {"frames", text(value.frames)},   {"index", value.index}};
}

bool RowTraits<controller::SetlistRow>::from_variant(const QVariant& v, controller::SetlistRow& out)
{
    const QVariantMap map = v.toMap();
    if (map.isEmpty()) {
        return false;
    }
    out.title = map.value("title").toString().toStdString();
    out.hours = map.value("hours").toString().toStdString();
    out.minutes = map.value("minutes").toString().toStdString();
    out.seconds = map.value("seconds").toString().toStdString();
    out.frames = map.value("frames").toString().toStdString();
    out.index = map.value("index").toInt();
    return true;
}

QHash<int, QByteArray> RowTraits<controller::SetlistRow>::roles()
{
    return {{kTitleRole, "title"},     {kHoursRole, "hours"},   {kMinutesRole, "minutes"},
            {kSecondsRole, "seconds"}, {kFramesRole, "frames"}, {kIndexRole, "index"}};
}

QVariant RowTraits<controller::SetlistRow>::role(const controller::SetlistRow& value, int role)
{
    switch (role) {
    case kTitleRole:
        return text(value.title);
    case kHoursRole:
        return text(value.hours);
    case kMinutesRole:
        return text(value.minutes);
    case kSecondsRole:
        return text(value.seconds);
    case kFramesRole:
        return text(value.frames);
    case kIndexRole:
        return value.index;
    default:
        return {};
    }
}

} // namespace qm::ui

namespace qm::windows {

Result<std::unique_ptr<SetlistWindow>> SetlistWindow::create(ui::UiEngine& ui)
{
    auto made = create_program_window<SetlistWindow>(ui, "SetlistWindow.qml", true);
    if (!made) {
        return made;
    }
    std::unique_ptr<SetlistWindow>& window = made.value();
    window->set_root_property("setlist_rows", QVariant::fromValue<QObject*>(window->rows_.get()));
    return made;
}

void SetlistWindow::set_setlist_rows(std::vector<controller::SetlistRow> rows)
{
    rows_->replace_rows(std::move(rows));
}

SetlistWindowBackend::SetlistWindowBackend(std::shared_ptr<project::SharedSetlist> setlist,
                                           std::function<double()> rate,
                                           std::shared_ptr<const project::ProjectTaskContext> project,
                                           std::shared_ptr<project::FileTaskRunner> files,
                                           controller::ControllerWindows* windows, QObject* parent)
    : QObject(parent), setlist_(std::move(setlist)), rate_(std::move(rate)), project_(std::move(project)),
      files_(std::move(files)), windows_(windows)
{
}

void SetlistWindowBackend::add_entry()
{
    if (setlist_) {
        setlist_add_entry(*setlist_, window_.data(), rate());
    }
}

void SetlistWindowBackend::sort_entries()
{
    if (setlist_) {
        setlist_sort_entries(*setlist_, window_.data(), rate());
    }
}

void SetlistWindowBackend::clear_setlist()
{
    if (setlist_) {
        setlist_clear(*setlist_, window_.data());
    }
}

// The file dialogs wait in a nested event loop: they start once the signal's QML handler has returned.
void SetlistWindowBackend::import_setlist()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (project_ && files_) {
                controller::import_setlist_dialog(windows_, project_, files_);
            }
        },
        Qt::QueuedConnection);
}

void SetlistWindowBackend::export_setlist()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (project_ && files_) {
                controller::export_setlist_file(project_, files_);
            }
        },
        Qt::QueuedConnection);
}

void SetlistWindowBackend::filter_cues_to_entry(int entry)
{
    if (setlist_ && cue_list_ && cue_list_window_) {
        cue_list_window_->show_rows(setlist_entry_cue_rows(*setlist_, *cue_list_, entry, rate()));
    }
}

void SetlistWindowBackend::rename_setlist_entry(int entry, const QString& title)
{
    if (setlist_) {
        setlist_rename_entry(*setlist_, window_.data(), entry, title.toStdString(), rate());
    }
}

void SetlistWindowBackend::set_setlist_entry_time(const QString& hours, const QString& minutes,
                                                  const QString& seconds, int entry, const QString& frames)
{
    if (setlist_) {
        setlist_set_entry_time(*setlist_, window_.data(), entry, hours.toStdString(), minutes.toStdString(),
                               seconds.toStdString(), frames.toStdString(), rate());
    }
}

void SetlistWindowBackend::remove_entry(int row, const QString& title)
{
    if (setlist_) {
        setlist_remove_entry(*setlist_, window_.data(), row, title.toStdString(), rate());
    }
}

void SetlistWindowBackend::open_in_cue_editor(const QString& title)
{
    if (decks_) {
        setlist_open_in_cue_editor(*decks_, title.toStdString());
    }
}

void SetlistWindowBackend::save_on_close()
{
    if (project_ && project_->setlist) {
        controller::save_setlist_on_close(*project_);
    }
}

void SetlistWindowBackend::refill()
{
    if (setlist_ && window_) {
        setlist_refill(*setlist_, *window_, rate());
    }
}

namespace {

constexpr std::string_view kName = "setlist";

Result<void> create_setlist_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = SetlistWindow::create(c.ui);
    if (!made) {
        return Error{made.error()};
    }
    SetlistWindow* window = made.value().get();
    std::shared_ptr<project::FileTaskRunner> files;
    if (auto work = program.find<controller::FileWork>()) {
        files = {work, &work->setlist};
        files->set_busy_listener([guard = QPointer<SetlistWindow>(window)](bool busy) {
            if (guard) {
                guard->set_busy(busy);
            }
        });
    }
    std::function<double()> rate = [live = program.live, project = program.project] {
        if (project && project->frame_rate) {
            return project->frame_rate();
        }
        return live ? live->configuration().frame_rate : 25.0;
    };
    auto* backend =
        new SetlistWindowBackend(program.setlist, std::move(rate), program.project, std::move(files),
                                 program.decks ? program.decks->windows : nullptr, window);
    backend->set_window(window);
    // The cue list the cue list window shows.
    auto cue_list =
        program.project && program.project->cue_list ? program.project->cue_list : program.cue_list;
    backend->set_row_targets(std::move(cue_list), program.find<controller::CueListChanges>(), program.decks);
    if (auto connected = ui::connect_root_signals(
            window->window(), *backend,
            {
                {SIGNAL(add_entry()), SLOT(add_entry())},
                {SIGNAL(sort_entries()), SLOT(sort_entries())},
                {SIGNAL(clear_setlist()), SLOT(clear_setlist())},
                {SIGNAL(import_setlist()), SLOT(import_setlist())},
                {SIGNAL(export_setlist()), SLOT(export_setlist())},
                {SIGNAL(filter_cues_to_entry(int)), SLOT(filter_cues_to_entry(int))},
                {SIGNAL(rename_setlist_entry(int, QString)), SLOT(rename_setlist_entry(int, QString))},
                {SIGNAL(set_setlist_entry_time(QString, QString, QString, int, QString)),
                 SLOT(set_setlist_entry_time(QString, QString, QString, int, QString))},
                {SIGNAL(remove_entry(int, QString)), SLOT(remove_entry(int, QString))},
                {SIGNAL(open_in_cue_editor(QString)), SLOT(open_in_cue_editor(QString))},
            });
        !connected) {
        return connected;
    }
    window->close_requested().set(ui::guarded(backend, [](SetlistWindowBackend& b) { b.save_on_close(); }));
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(600, 400),
                         [backend] { backend->refill(); });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_setlist_window_module(const controller::ProgramContext& program)
{
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_setlist_window(program, c); });
}

} // namespace qm::windows
