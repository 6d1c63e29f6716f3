// Qt Quick Test set-up of the script editor window tests: one window's globals, and the window's own
// backend tied to its root signals as the module ties it, over a real script manager on a temporary
// project.ods that the tests read back, break and fill.
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "scripting/scripting_engine.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/files.hpp"
#include "support/qml_test_setup.hpp"
#include "windows/script_editor/script_editor_window.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

struct ManagerRig
{
    ManagerRig()
    {
        qm::scripting::LuaEngineParts parts;
        parts.network = std::make_shared<qm::testing::RecordingNetSender>();
        parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
        parts.live = std::make_shared<qm::feed::LiveDeckState>();
        parts.project_path = project();
        auto created = qm::scripting::create_lua_engine(std::move(parts));
        if (created) {
            handle = std::move(created).value();
        }
    }
    std::filesystem::path project() const { return dir.path() / "project.ods"; }

    qm::test::TempDir dir;
    std::shared_ptr<qm::scripting::ScriptingHandle> handle;
};

class ScriptEditorFixture : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;

    // A fresh script manager on an empty project folder, and the module's backend on the window's signals.
    Q_INVOKABLE bool attach_backend(QObject* window)
    {
        if (window == nullptr) {
            return false;
        }
        backend_ = nullptr;
        rig_ = std::make_unique<ManagerRig>();
        if (!rig_->handle) {
            return false;
        }
        backend_ = new qm::windows::ScriptEditorBackend({rig_->handle->commands, rig_->handle->state}, window,
                                                        nullptr, window);
        return bool(qm::windows::connect_script_editor(*window, *backend_));
    }

    // The program's opener: the id as the window keeps it (-1 the global script).
    Q_INVOKABLE void open(int id, const QString& name, const QString& context, const QString& script_template)
    {
        if (backend_) {
            qm::windows::show_script_editor_window(backend_->context(), backend_->view(),
                                                   {static_cast<std::uint32_t>(id), name.toStdString(),
                                                    context.toStdString(), 700, 500,
                                                    script_template.toStdString()});
        }
    }
    Q_INVOKABLE bool close() { return backend_ && backend_->close(); }

    // The script stored in project.ods under the id; null when none.
    Q_INVOKABLE QVariant stored(int id) const
    {
        if (!rig_) {
            return {};
        }
        auto scripts = qm::scripting::read_scripts_sheet(rig_->project());
        if (!scripts) {
            return QStringLiteral("unreadable: ") + QString::fromStdString(scripts.error());
        }
        auto found = scripts->find(static_cast<std::uint32_t>(id));
        return found == scripts->end() ? QVariant() : QVariant(QString::fromStdString(found->second));
    }
    Q_INVOKABLE bool save(int id, const QString& source)
    {
        return rig_ && bool(qm::scripting::request_script_save(
                           *rig_->handle->commands, static_cast<std::uint32_t>(id), source.toStdString()));
    }
    // project.ods replaced by a folder: no save can succeed.
    Q_INVOKABLE QString break_project()
    {
        if (!rig_) {
            return {};
        }
        std::error_code ignored;
        std::filesystem::remove(rig_->project(), ignored);
        std::filesystem::create_directory(rig_->project(), ignored);
        return QString::fromStdString(rig_->project().string());
    }
    // A status line through the program's sink, which hands it to the UI loop and on to the window
    // while the window edits that id.
    Q_INVOKABLE void status_line(int id, const QString& line)
    {
        if (!sink_) {
            sink_ = qm::controller::make_script_status_sink(
                [](std::function<void()> closure) -> qm::Result<void> {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(closure),
                                              Qt::QueuedConnection);
                    return {};
                },
                [this]() -> qm::controller::ScriptStatusView* {
                    return backend_ ? &backend_->view() : nullptr;
                });
        }
        sink_(static_cast<std::uint32_t>(id), line.toStdString());
    }
    // Milliseconds `text_edited` takes on the window until its compile state is written.
    Q_INVOKABLE double time_edit(QObject* window, const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(window, "text_edited", Q_ARG(QString, text),
                                  Q_ARG(int, window->property("script_id").toInt()),
                                  Q_ARG(QString, window->property("script_name").toString()));
        return double(timer.nsecsElapsed()) / 1e6;
    }
    Q_INVOKABLE bool set_accessible_value(QQuickItem* item, const QString& text)
    {
        return qm::test::set_accessible_value(item, text);
    }
    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

  private:
    std::unique_ptr<ManagerRig> rig_;
    std::function<void(std::uint32_t, std::string)> sink_;
    QPointer<qm::windows::ScriptEditorBackend> backend_;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge&) override
    {
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"), new ScriptEditorFixture(&engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_script_editor_qml, Setup)

#include "script_editor_qml_setup.moc"
