// The settings form as a QML map, and the holder with its pending-changes rule.
#include "windows/settings/settings_form_holder.hpp"

#include "sharing/sharing_domain.hpp"
#include "ui/window_context.hpp"

#include <QVariantList>

#include <cmath>
#include <optional>
#include <type_traits>

namespace qm::windows {

namespace {

// Translates the settings record to and from a QML map, and holds the live copy that QML edits.
// Both directions walk settings_form_fields(), whose entries pair a name with a member pointer;
// std::visit hands over the typed member and overload resolution picks the matching to_variant or
// assign. Form writes, whether a whole map, one field or a C++ record, end in set_record, which
// compares, stores, notifies and then runs the pending rule. The attached object finds the holder
// and the backend through the window's context and keeps the pointers.
QString key_of(std::string_view name)
{
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// An integer from a number of any kind: whole-valued doubles too, wrapped to 32 bits (masks).
std::optional<std::int32_t> to_int32(const QVariant& value)
{
    bool ok = false;
    const qlonglong whole = value.toLongLong(&ok);
    if (ok) {
        // Going through the unsigned type keeps the low 32 bits: 4294967295, a mask with every bit
        // set, comes out as -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
    }
    const double d = value.toDouble(&ok);
    // The cast below is undefined for NaN, infinity or a value outside the qlonglong range, so
    // those are refused first. The bound lies just under 2^53, up to which a double holds whole
    // numbers exactly.
    if (!ok || !std::isfinite(d) || std::abs(d) > 9.0e15) {
        return std::nullopt;
    }
    // Reached when the direct integer conversion fails, as for the text "2.5", which gives 2
    // because the cast drops the fraction.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<qlonglong>(d)));
}

std::optional<float> to_float(const QVariant& value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<float>(d);
}

QVariant to_variant(const std::string& v)
{
    return QString::fromStdString(v);
}
QVariant to_variant(std::int32_t v)
{
    return v;
}
QVariant to_variant(float v)
{
    // Widening a float to double is exact, so a value that goes out to QML and returns unchanged
    // through to_float compares equal in set_record.
    return static_cast<double>(v);
}
QVariant to_variant(bool v)
{
    return v;
}
QVariant to_variant(FrameRate v)
{
    return static_cast<int>(v);
}
QVariant to_variant(const Hsv& v)
{
    return QVariantMap{{QStringLiteral("h"), static_cast<double>(v.h)},
                       {QStringLiteral("s"), static_cast<double>(v.s)},
                       {QStringLiteral("v"), static_cast<double>(v.v)}};
}
QVariant to_variant(const std::vector<std::int32_t>& rows)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const std::int32_t row : rows) {
        list.push_back(row);
    }
    return list;
}

void assign(std::string& field, const QVariant& value)
{
    field = value.toString().toStdString();
}
void assign(std::int32_t& field, const QVariant& value)
{
    if (const auto v = to_int32(value)) {
        field = *v;
    }
}
void assign(float& field, const QVariant& value)
{
    if (const auto v = to_float(value)) {
        field = *v;
    }
}
void assign(bool& field, const QVariant& value)
{
    field = value.toBool();
}
void assign(FrameRate& field, const QVariant& value)
{
    // The range is tested before the cast, so a 4 or a -1 leaves the frame rate as it was. A new
    // enumerator needs this bound raised too.
    if (const auto v = to_int32(value); v && *v >= 0 && *v <= 3) {
        field = static_cast<FrameRate>(*v);
    }
}
void assign(Hsv& field, const QVariant& value)
{
    const QVariantMap map = value.toMap();
    const auto take = [&map](const char* key, float& target) {
        // Each component is taken on its own: a map with just "h" changes the hue and keeps the
        // held s and v.
        if (const auto it = map.find(QLatin1String(key)); it != map.end()) {
            if (const auto v = to_float(*it)) {
                target = *v;
            }
        }
    };
    take("h", field.h);
    take("s", field.s);
    take("v", field.v);
}
void assign(std::vector<std::int32_t>& field, const QVariant& value)
{
    const QVariantList list = value.toList();
    std::vector<std::int32_t> rows;
    rows.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& row : list) {
        // An entry that does not convert becomes 0 instead of being dropped, so the later entries
        // keep their positions: 1, "x", 3 gives 1, 0, 3.
        rows.push_back(to_int32(row).value_or(0));
    }
    field = std::move(rows);
}

} // namespace

QVariantMap settings_form_to_map(const SettingsForm& form)
{
    QVariantMap map;
    for (const SettingsFormField& field : settings_form_fields()) {
        // `member` has a different pointer-to-member type for each alternative, so the lambda is
        // compiled once per field type. A new type in the variant needs its own to_variant and
        // assign overloads.
        std::visit([&](auto member) { map.insert(key_of(field.name), to_variant(form.*member)); },
                   field.member);
    }
    return map;
}

SettingsForm settings_form_from_map(const QVariantMap& map, SettingsForm base)
{
    for (const SettingsFormField& field : settings_form_fields()) {
        const auto it = map.find(key_of(field.name));
        if (it == map.end()) {
            continue;
        }
        std::visit([&](auto member) { assign(base.*member, *it); }, field.member);
    }
    return base;
}

// map_ is built from record_, which works because the class declares record_ first; members are
// initialised in declaration order.
SettingsFormHolder::SettingsFormHolder(QObject* parent) : QObject(parent), map_(settings_form_to_map(record_))
{
}

void SettingsFormHolder::set_form(const QVariantMap& map)
{
    // record_ is passed by value as the base, so the held record is still untouched when
    // set_record compares the two.
    set_record(settings_form_from_map(map, record_));
}

void SettingsFormHolder::set_field(const QString& name, const QVariant& value)
{
    // A one-entry map changes at most one field. A name no field has gives back an unchanged copy
    // of the record, which the comparison in set_record then drops.
    set_record(settings_form_from_map(QVariantMap{{name, value}}, record_));
}

void SettingsFormHolder::set_record(const SettingsForm& record)
{
    // An equal record stops here, so filling the form with what it already holds neither notifies
    // nor sets form_loaded.
    if (record == record_) {
        return;
    }
    record_ = record;
    // Record and map are both current before the signal goes out, so a handler that reads `form`
    // or record() sees the new state.
    map_ = settings_form_to_map(record_);
    emit form_changed();
    // The flag is read after form_changed has run its direct handlers, so one that changes
    // form_loaded also decides this branch. From a new holder, the first differing record sets
    // form_loaded and the second sets pending_changes.
    if (form_loaded_) {
        set_pending_changes(true);
    } else {
        set_form_loaded(true);
    }
}

void SettingsFormHolder::set_pending_changes(bool on)
{
    if (pending_changes_ != on) {
        pending_changes_ = on;
        emit pending_changes_changed();
    }
}

void SettingsFormHolder::set_form_loaded(bool on)
{
    if (form_loaded_ != on) {
        form_loaded_ = on;
        emit form_loaded_changed();
    }
}

SettingsWindowGlobalsAttached::SettingsWindowGlobalsAttached(QObject* attachee) : QObject(attachee) {}

SettingsFormHolder* SettingsWindowGlobalsAttached::settings_form() const
{
    // Just a found pointer is kept: while the lookup gives null, the next read tries again.
    // parent() is the attachee, from which the context is searched.
    if (settings_form_ == nullptr) {
        settings_form_ =
            ui::window_context_property<SettingsFormHolder>(parent(), QStringLiteral("settings_form"));
    }
    return settings_form_;
}

SettingsWindowBackend* SettingsWindowGlobalsAttached::backend() const
{
    if (backend_ == nullptr) {
        backend_ =
            ui::window_context_property<SettingsWindowBackend>(parent(), QStringLiteral("settings_backend"));
    }
    return backend_;
}

QString SettingsWindowGlobalsAttached::sharing_domain()
{
    return QString::fromUtf8(sharing::kSharingDomain.data(), qsizetype(sharing::kSharingDomain.size()));
}

void SettingsWindowBackend::apply_settings() {}
void SettingsWindowBackend::check_for_update() {}
void SettingsWindowBackend::regenerate_room_code() {}
void SettingsWindowBackend::open_link(const QString&) {}
void SettingsWindowBackend::start_midi_learn(int) {}
void SettingsWindowBackend::stop_midi_learn() {}
void SettingsWindowBackend::audio_device_selected(const QString&) {}

SettingsWindowGlobalsAttached* SettingsWindowGlobals::qmlAttachedProperties(QObject* object)
{
    // The attached object becomes a child of `object`, so it is deleted together with it.
    return new SettingsWindowGlobalsAttached(object);
}

} // namespace qm::windows
