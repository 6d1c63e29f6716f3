// Qt Quick Test set-up of the settings window tests: one window's globals, the settings form holder,
// a recorder of the bridge callbacks and of the settings backend's actions, and what only C++ can do
// (locale, frame counts, form resets, what assistive technology sees and asks).
#include "state/settings_form.hpp"
#include "support/component_tree.hpp"
#include "support/qml_test_setup.hpp"
#include "ui/app_bridge.hpp"
#include "ui/bridge_recorder.hpp"
#include "windows/settings/settings_form_holder.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest/quicktest.h>

namespace {

// The settings window's backend as the tests see it: each action written into the recorder under its
// own name.
class RecordingSettingsBackend final : public qm::windows::SettingsWindowBackend
{
  public:
    RecordingSettingsBackend(qm::ui::BridgeRecorder& recorder, qm::windows::SettingsFormHolder* holder,
                             QObject* parent)
        : SettingsWindowBackend(parent), recorder_(recorder), holder_(holder)
    {
    }

    // With `stores` set, Apply also does what the program's does to the form: it stores the form as
    // settings and shows what was stored.
    bool stores = false;

    void apply_settings() override
    {
        recorder_.record(QStringLiteral("apply_settings"), {});
        if (stores) {
            const qm::SettingsForm applied = holder_->record();
            holder_->set_record(qm::form_after_apply(applied, qm::collect_settings_from_ui(applied)));
        }
    }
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
    qm::windows::SettingsFormHolder* holder_;
};

class SettingsFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int frames READ frames NOTIFY frames_changed)

  public:
    SettingsFixture(qm::windows::SettingsFormHolder* holder, RecordingSettingsBackend* backend,
                    QObject* parent)
        : QObject(parent), holder_(holder), backend_(backend)
    {
    }

    // Whether Apply stores the form and shows what was stored, as the program's Apply does (off: Apply
    // is only recorded).
    Q_INVOKABLE void store_on_apply(bool on) { backend_->stores = on; }

    // The empty form, neither loaded nor pending, as a newly built window holds it.
    Q_INVOKABLE void reset_form()
    {
        holder_->set_record(qm::SettingsForm{});
        holder_->set_form_loaded(false);
        holder_->set_pending_changes(false);
    }

    // The form as the program shows it for a fresh settings.json, with `addresses` as the interface
    // addresses the opener found; loaded, nothing pending.
    Q_INVOKABLE void fill_default_form(const QStringList& addresses)
    {
        qm::SettingsChoices choices;
        for (const QString& address : addresses) {
            choices.interface_addresses.push_back(address.toStdString());
        }
        holder_->set_form_loaded(false);
        holder_->set_record(qm::build_settings_form(qm::default_settings(), choices));
        holder_->set_form_loaded(true);
        holder_->set_pending_changes(false);
    }

    // The form as the program shows it for a settings.json that holds the fresh settings with `keys`
    // changed (read by the program's reader), with `addresses` as the interface addresses the opener
    // found; loaded, nothing pending. False, and the form left alone, when the reader refuses the text.
    Q_INVOKABLE bool fill_form_from_settings(const QVariantMap& keys, const QStringList& addresses)
    {
        QJsonObject file =
            QJsonDocument::fromJson(QByteArray::fromStdString(qm::serialize_settings(qm::default_settings())))
                .object();
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            file.insert(it.key(), QJsonValue::fromVariant(it.value()));
        }
        const QByteArray text = QJsonDocument(file).toJson();
        auto read = qm::deserialize_settings(std::string_view(text.constData(), std::size_t(text.size())));
        if (!read) {
            return false;
        }
        qm::SettingsChoices choices;
        for (const QString& address : addresses) {
            choices.interface_addresses.push_back(address.toStdString());
        }
        holder_->set_form_loaded(false);
        holder_->set_record(qm::build_settings_form(*read, choices));
        holder_->set_form_loaded(true);
        holder_->set_pending_changes(false);
        return true;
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

    // The elements that assistive technology sees inside `root`, in the order of its tree from the
    // window down: each as {role, name, value, description, actions, object} (role: QAccessible::Role,
    // which QML's Accessible role enumeration equals).
    Q_INVOKABLE QVariantList accessible_elements(QQuickItem* root) const
    {
        QVariantList found;
        if (root == nullptr) {
            return found;
        }
        for (const qm::test::AccessibleElement& element : qm::test::accessible_elements(*root)) {
            found.push_back(QVariantMap{
                {QStringLiteral("role"), element.role},
                {QStringLiteral("name"), element.name},
                {QStringLiteral("value"), element.value},
                {QStringLiteral("description"), element.description},
                {QStringLiteral("actions"), element.actions},
                {QStringLiteral("object"), QVariant::fromValue<QObject*>(element.item.data())},
            });
        }
        return found;
    }

    // A set-value request on `item`'s accessible element, as a screen reader makes it; false when
    // assistive technology sees no element for it.
    Q_INVOKABLE bool set_accessible_value(QQuickItem* item, const QString& text) const
    {
        return qm::test::set_accessible_value(item, text);
    }

    // The document a Markdown text item shows, as Qt's Markdown reader builds it for the item: one
    // entry per paragraph, each a list of its runs {text, bold, code, link} (code: drawn in a fixed
    // pitch font; link: the run's link target, empty outside a link).
    Q_INVOKABLE QVariantList markdown_paragraphs(const QString& markdown) const
    {
        QTextDocument document;
        document.setMarkdown(markdown);
        return paragraphs_of(document);
    }

    // The same for a rich text (HTML) item.
    Q_INVOKABLE QVariantList rich_text_paragraphs(const QString& html) const
    {
        QTextDocument document;
        document.setHtml(html);
        return paragraphs_of(document);
    }

    // What Apply saves for the form as it stands: settings.json's keys as a map.
    Q_INVOKABLE QVariantMap collected_settings() const
    {
        const std::string text = qm::serialize_settings(qm::collect_settings_from_ui(holder_->record()));
        return QJsonDocument::fromJson(QByteArray::fromStdString(text)).toVariant().toMap();
    }

  signals:
    void frames_changed();

  private:
    static QVariantList paragraphs_of(const QTextDocument& document)
    {
        QVariantList paragraphs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            QVariantList runs;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                runs.push_back(QVariantMap{{QStringLiteral("text"), fragment.text()},
                                           {QStringLiteral("bold"), format.fontWeight() >= QFont::Bold},
                                           {QStringLiteral("code"),
                                            format.fontFixedPitch() || QFontInfo(format.font()).fixedPitch()},
                                           {QStringLiteral("link"), format.anchorHref()}});
            }
            paragraphs.push_back(runs);
        }
        return paragraphs;
    }

    qm::windows::SettingsFormHolder* holder_;
    RecordingSettingsBackend* backend_;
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
        auto* backend = new RecordingSettingsBackend(*recorder, holder, &engine);
        engine.rootContext()->setContextProperty(QStringLiteral("settings_backend"), backend);
        engine.rootContext()->setContextProperty(QStringLiteral("fixture"),
                                                 new SettingsFixture(holder, backend, &engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillmarsh_settings_qml, Setup)

#include "settings_qml_setup.moc"
