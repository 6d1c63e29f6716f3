// Qt Quick Test set-up of the settings window tests: one window's globals, the settings form holder,
// a recorder of the bridge callbacks, and what only C++ can do (locale, frame counts, form resets).
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace {

// TEMPORARY stand-in of the form holder until the real one lands.
class Holder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap form READ form WRITE set_form NOTIFY form_changed)
    Q_PROPERTY(bool pending_changes MEMBER pending_ NOTIFY pending_changed)
    Q_PROPERTY(bool form_loaded MEMBER loaded_ NOTIFY loaded_changed)
  public:
    explicit Holder(QObject* parent) : QObject(parent) { reset(); }
    void reset()
    {
        map_ = QVariantMap{{"ip", ""},
                           {"ip_index", 0},
                           {"port", ""},
                           {"multicast_mode", 0},
                           {"encryption_key", ""},
                           {"global_timecode_offset", 0.0},
                           {"fps", 0},
                           {"ltc_enabled", false}};
    }
    QVariantMap form() const { return map_; }
    void set_form(const QVariantMap& m)
    {
        QVariantMap next = map_;
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (next.contains(it.key())) {
                QVariant v = it.value();
                v.convert(next.value(it.key()).metaType());
                next[it.key()] = v;
            }
        }
        if (next == map_) {
            return;
        }
        map_ = next;
        emit form_changed();
        if (loaded_) {
            pending_ = true;
            emit pending_changed();
        } else {
            loaded_ = true;
            emit loaded_changed();
        }
    }
    Q_INVOKABLE void set_field(const QString& name, const QVariant& value)
    {
        set_form(QVariantMap{{name, value}});
    }
    bool pending_ = false;
    bool loaded_ = false;
  signals:
    void form_changed();
    void pending_changed();
    void loaded_changed();

  private:
    QVariantMap map_;
};

class SettingsFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int frames READ frames NOTIFY frames_changed)

  public:
    SettingsFixture(Holder* holder, QObject* parent) : QObject(parent), holder_(holder) {}

    // The empty form, neither loaded nor pending, as a newly built window holds it.
    Q_INVOKABLE void reset_form()
    {
        holder_->reset();
        holder_->setProperty("form_loaded", false);
        holder_->setProperty("pending_changes", false);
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

    Q_INVOKABLE QString output_path(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("QM_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        return QDir(dir).filePath(name);
    }

  signals:
    void frames_changed();

  private:
    Holder* holder_;
    QPointer<QQuickWindow> watched_;
    int frames_ = 0;
};

class Setup : public qm::test::QmlTestSetup
{
  protected:
    void add_extras(QQmlEngine& engine, qm::ui::AppBridge& bridge) override
    {
        auto* holder = new Holder(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("settings_form"), holder);
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"),
                                                 new qm::ui::BridgeRecorder(bridge, &engine));
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"),
                                                 new SettingsFixture(holder, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_settings_qml, Setup)

#include "settings_qml_setup.moc"
