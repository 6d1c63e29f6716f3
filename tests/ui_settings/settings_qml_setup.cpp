// Qt Quick Test set-up of the settings window tests: one window's globals, the settings form holder,
// a recorder of the bridge callbacks and of the settings backend's actions, and what only C++ can do
// (locale, frame counts, form resets).
#include "state/settings_form.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"
#include "windows/settings/settings_form_holder.hpp"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace {

// The settings window's backend as the tests see it: each action written into the recorder under its
// own name.
class RecordingSettingsBackend final : public qm::windows::SettingsWindowBackend
{
  public:
    RecordingSettingsBackend(qm::ui::BridgeRecorder& recorder, QObject* parent)
        : SettingsWindowBackend(parent), recorder_(recorder)
    {
    }

    void apply_settings() override { recorder_.record(QStringLiteral("apply_settings"), {}); }
    void check_for_update() override { recorder_.record(QStringLiteral("check_for_update"), {}); }
    void regenerate_room_code() override { recorder_.record(QStringLiteral("regenerate_room_code"), {}); }
    void open_link(const QString& url) override { recorder_.record(QStringLiteral("open_link"), {url}); }
    void start_midi_learn(int target) override
    {
        recorder_.record(QStringLiteral("start_midi_learn"), {target});
    }
    void stop_midi_learn() override { recorder_.record(QStringLiteral("stop_midi_learn"), {}); }
    void audio_device_selected(const QString& name) override
    {
        recorder_.record(QStringLiteral("audio_device_selected"), {name});
    }

  private:
    qm::ui::BridgeRecorder& recorder_;
};

class SettingsFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int frames READ frames NOTIFY frames_changed)

  public:
    SettingsFixture(qm::windows::SettingsFormHolder* holder, QObject* parent)
        : QObject(parent), holder_(holder)
    {
    }

    // The empty form, neither loaded nor pending, as a newly built window holds it.
    Q_INVOKABLE void reset_form()
    {
        holder_->set_record(qm::SettingsForm{});
        holder_->set_form_loaded(false);
        holder_->set_pending_changes(false);
    }

    // The default locale the input types and the float text follow ("en_US", "de_DE").
    Q_INVOKABLE void set_locale(const QString& name) { QLocale::setDefault(QLocale(name)); }

    // Counts the frames the window shows from now on.
    Q_INVOKABLE void count_frames(QObject* window)
    {
        if (watched_) {
            disconnect(watched_, nullptr, this, nullptr);
        }
        frames_ = 0;
        watched_ = qobject_cast<QQuickWindow*>(window);
        if (watched_) {
            connect(watched_, &QQuickWindow::frameSwapped, this, [this] {
                ++frames_;
                emit frames_changed();
            });
        }
    }
    int frames() const { return frames_; }

    Q_INVOKABLE QString output_path(const QString& name) const { return qm::test::test_output_path(name); }

  signals:
    void frames_changed();

  private:
    qm::windows::SettingsFormHolder* holder_;
    QPointer<QQuickWindow> watched_;
    int frames_ = 0;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        auto* holder = new qm::windows::SettingsFormHolder(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("settings_form"), holder);
        auto* recorder = new qm::ui::BridgeRecorder(bridge, &engine);
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"), recorder);
        engine.rootContext()->setContextProperty(QStringLiteral("settings_backend"),
                                                 new RecordingSettingsBackend(*recorder, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"),
                                                 new SettingsFixture(holder, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_settings_qml, Setup)

#include "settings_qml_setup.moc"
