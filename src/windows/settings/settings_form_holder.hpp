// The settings window's form as QML sees it (one map property with the pending-changes rule) and its
// backend object.
#pragma once

#include "state/settings_form.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm::windows {

// The form as a map keyed by the field names of SettingsForm: texts as strings, indices, choices
// and masks as ints (a mask's 32 bits as a signed int), floats as numbers, flags as bools, `fps` as
// an int 0-3 (24, 25, 29.97, 30), `hsv` as a map {h, s, v}, `routing` as a list of ints.
QVariantMap settings_form_to_map(const SettingsForm& form);

// `base` with every field the map names replaced by its value; keys the form does not have, and
// values that do not convert, leave the field as it was.
SettingsForm settings_form_from_map(const QVariantMap& map, SettingsForm base);

// The settings window's context property "settings_form". Writing `form` stores the new record only
// when it differs from the held one (a NaN float differs from everything); then `form` notifies once
// and the pending rule runs: with `form_loaded` set the change is an edit and sets `pending_changes`,
// otherwise it is the program's fill and sets `form_loaded`. Thread-safe: no (UI thread only).
class SettingsFormHolder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the settings window")
    Q_PROPERTY(QVariantMap form READ form WRITE set_form NOTIFY form_changed)
    Q_PROPERTY(
        bool pending_changes READ pending_changes WRITE set_pending_changes NOTIFY pending_changes_changed)
    Q_PROPERTY(bool form_loaded READ form_loaded WRITE set_form_loaded NOTIFY form_loaded_changed)

  public:
    explicit SettingsFormHolder(QObject* parent = nullptr);

    QVariantMap form() const { return map_; }
    void set_form(const QVariantMap& map);
    const SettingsForm& record() const { return record_; }
    void set_record(const SettingsForm& record);

    // One field changed through the same rule as a whole write (read, change one field, write back).
    Q_INVOKABLE void set_field(const QString& name, const QVariant& value);

    bool pending_changes() const { return pending_changes_; }
    void set_pending_changes(bool on);
    bool form_loaded() const { return form_loaded_; }
    void set_form_loaded(bool on);

  signals:
    void form_changed();
    void pending_changes_changed();
    void form_loaded_changed();

  private:
    SettingsForm record_;
    QVariantMap map_;
    bool pending_changes_ = false;
    bool form_loaded_ = false;
};

// The settings window's backend object: what its pages ask of the program. The program's backend
// answers (settings_window.hpp); this base does nothing, and a test's recording one writes the calls
// down. Thread-safe: no (UI thread only).
class SettingsWindowBackend : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the settings window")

  public:
    using QObject::QObject;

    Q_INVOKABLE virtual void apply_settings();
    Q_INVOKABLE virtual void check_for_update();
    Q_INVOKABLE virtual void regenerate_room_code();
    Q_INVOKABLE virtual void open_link(const QString& url);
    // Learning a MIDI control that selects deck `target` as the live deck, and its stop.
    Q_INVOKABLE virtual void start_midi_learn(int target);
    Q_INVOKABLE virtual void stop_midi_learn();
    // The Audio page's device pick.
    Q_INVOKABLE virtual void audio_device_selected(const QString& name);
};

// The attached object of SettingsWindowGlobals: the holder and the backend of the settings window an
// object lives in, as the window's context holds them ("settings_form", "settings_backend"). Resolved on
// first read.
class SettingsWindowGlobalsAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qm::windows::SettingsFormHolder* settings_form READ settings_form CONSTANT)
    Q_PROPERTY(qm::windows::SettingsWindowBackend* backend READ backend CONSTANT)
    // The sharing service's domain (sharing/sharing_domain.hpp): a room's page is https://<code>.<domain>.
    Q_PROPERTY(QString sharing_domain READ sharing_domain CONSTANT)

  public:
    explicit SettingsWindowGlobalsAttached(QObject* attachee);

    SettingsFormHolder* settings_form() const;
    SettingsWindowBackend* backend() const;
    static QString sharing_domain();

  private:
    mutable SettingsFormHolder* settings_form_ = nullptr;
    mutable SettingsWindowBackend* backend_ = nullptr;
};

// QML: `SettingsWindowGlobals.settings_form.form`, `SettingsWindowGlobals.settings_form.set_field(...)`,
// `SettingsWindowGlobals.backend.apply_settings()`, `SettingsWindowGlobals.sharing_domain`.
class SettingsWindowGlobals : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SettingsWindowGlobals only carries attached properties")
    QML_ATTACHED(qm::windows::SettingsWindowGlobalsAttached)

  public:
    static SettingsWindowGlobalsAttached* qmlAttachedProperties(QObject* object);
};

} // namespace qm::windows
