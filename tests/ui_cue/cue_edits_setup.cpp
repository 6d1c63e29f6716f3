// Qt Quick Test set-up of the cue list window on the program's own cue edit handlers: a rig that keeps
// a cue list behind its lock, shows it in the window's rows as the program does, and takes the window's
// signals into the handlers the window's backend calls.
#include "project/cue_list.hpp"
#include "project/project_transfer.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/list_models.hpp"
#include "windows/cue_list/cue_list_edits.hpp"
#include "windows/cue_list/cue_list_view.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {

// The window as the handlers see it: its rows model, scroll position and focus request.
class QmlCueListView final : public qm::windows::CueListView
{
  public:
    // Keeps the window as a plain pointer without owning it, so the window must outlive the view;
    // the rows model is shared with the rig.
    QmlCueListView(QObject* window, qm::ui::CueRowsPtr rows) : window_(window), rows_(std::move(rows)) {}

    // Properties are read by name, and a window lacking one gives an invalid QVariant: not visible
    // here, 0 for the two positions below.
    bool is_visible() const override { return window_->property("visible").toBool(); }
    void set_cue_list_rows(std::vector<qm::CueTableRow> rows) override
    {
        // Changes the contents of the model the window already holds, so cue_table_rows need not
        // be set again after an edit.
        rows_->replace_rows(std::move(rows));
    }
    void set_busy(bool busy) override { window_->setProperty("busy", busy); }
    double scroll_y() const override { return window_->property("scroll_y").toDouble(); }
    void set_scroll_y(double y) override { window_->setProperty("scroll_y", y); }
    double list_height() const override { return window_->property("list_height").toDouble(); }
    void set_focus_row(int row) override { window_->setProperty("focus_row", row); }
    void focus() override
    {
        // Only a QQuickWindow can be activated; with any other root object the request does
        // nothing.
        if (auto* quick = qobject_cast<QQuickWindow*>(window_)) {
            quick->requestActivate();
        }
    }

  private:
    QObject* window_;
    qm::ui::CueRowsPtr rows_;
};

// Stands between window and handlers: a signal of the window runs the slot of the same name, which
// calls the handler on context_. The handlers that take view_ can answer through it, and a test
// reads the resulting list with cues().
class CueEditRig : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A fresh cue list of `cues` ({track, label, time, id}: ids as a file gives them, repeats kept) shown
    // in `window`, whose edit signals now reach the handlers.
    Q_INVOKABLE bool attach(QObject* window, const QVariantList& cues)
    {
        // Starts from an empty context, so nothing of an earlier attach stays in the list.
        // Connections do add up: attach a window once, or each of its signals runs its slot twice.
        context_ = qm::project::ProjectTaskContext{};
        context_.cue_list = std::make_shared<qm::project::SharedCueList>();
        // The same rate as build_cuelist_rows gets below; change both together.
        context_.frame_rate = [] { return 25.0; };
        for (const QVariant& record : cues) {
            // A key left out of the record reads as an empty text, 0.0 or id 0.
            const QVariantMap map = record.toMap();
            qm::project::Cue cue;
            cue.label = map.value("label").toString().toStdString();
            cue.time = map.value("time").toDouble();
            cue.id = map.value("id").toUInt();
            context_.cue_list->manager.append_loaded(map.value("track").toString().toStdString(), cue);
        }
        context_.cue_list->manager.finish_load();
        rows_ = qm::ui::make_cue_rows();
        view_ = std::make_unique<QmlCueListView>(window, rows_);
        // The variant carries only the pointer; rows_ and the view's copy keep the model alive
        // while the window shows it.
        window->setProperty("cue_table_rows", QVariant::fromValue<QObject*>(rows_.get()));
        qm::windows::build_cuelist_rows(*view_, *context_.cue_list, 25.0);
        // Signals declared in QML have no C++ member to point at, hence the text signatures. They
        // must match the QML parameter types exactly; the first that doesn't makes attach return
        // false and leaves the rest unconnected.
        const bool connected = connect(window, SIGNAL(rename_cue(QString, int, QString, double)), this,
                                       SLOT(rename_cue(QString, int, QString, double))) &&
                               connect(window, SIGNAL(set_cue_time_text(QString, int, QString, double)), this,
                                       SLOT(set_cue_time_text(QString, int, QString, double))) &&
                               connect(window, SIGNAL(delete_cue(QString, int, double)), this,
                                       SLOT(delete_cue(QString, int, double))) &&
                               connect(window, SIGNAL(clear_cues()), this, SLOT(clear_cues()));
        return connected;
    }

    // The cue list in walk order: {track, label, id, time} each.
    Q_INVOKABLE QVariantList cues() const
    {
        QVariantList out;
        // Before the first attach there is no list, and the result is empty.
        if (!context_.cue_list) {
            return out;
        }
        context_.cue_list->manager.for_each_track([&](const std::string& track, const auto& list) {
            for (const qm::project::Cue& cue : list) {
                out.push_back(QVariantMap{{"track", QString::fromStdString(track)},
                                          {"label", QString::fromStdString(cue.label)},
                                          {"id", cue.id},
                                          {"time", cue.time}});
            }
        });
        return out;
    }

  public slots:
    void rename_cue(const QString& track, int id, const QString& label, double key)
    {
        // A negative id names no cue and is dropped here, since the cast would turn -1 into
        // 4294967295. The key goes along because ids may repeat in the list.
        if (id >= 0) {
            // This handler gets no view, unlike the other three.
            qm::windows::cue_list_rename_cue(context_, track.toStdString(), static_cast<std::uint32_t>(id),
                                             label.toStdString(), qm::ui::cue_key_from(key));
        }
    }
    void set_cue_time_text(const QString& track, int id, const QString& text, double key)
    {
        if (id >= 0) {
            qm::windows::cue_list_set_cue_time_text(context_, track.toStdString(),
                                                    static_cast<std::uint32_t>(id), text.toStdString(),
                                                    qm::ui::cue_key_from(key), view_.get());
        }
    }
    void delete_cue(const QString& track, int id, double key)
    {
        if (id >= 0) {
            qm::windows::cue_list_delete_cue(context_, view_.get(), track.toStdString(),
                                             static_cast<std::uint32_t>(id), qm::ui::cue_key_from(key));
        }
    }
    void clear_cues() { qm::windows::cue_list_clear(context_, view_.get()); }

  private:
    qm::project::ProjectTaskContext context_;
    qm::ui::CueRowsPtr rows_;
    // Null until attach, which makes it before connecting the signals whose slots pass it on.
    std::unique_ptr<QmlCueListView> view_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        // The engine owns the rig, and the tests on that engine share it, so each calls attach for
        // a list of its own.
        engine.rootContext()->setContextProperty(QStringLiteral("rig"), new CueEditRig(&engine));
    }
};

} // namespace

// Expands to main(). The moc include after it is needed because CueEditRig declares Q_OBJECT in a
// .cpp file.
QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_cue_edits_qml, Setup)

#include "cue_edits_setup.moc"
