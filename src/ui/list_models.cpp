// Row models: QML access to rows and the record types' roles and conversions.
#include "ui/list_models.hpp"

#include <QJSValue>
#include <QQmlEngine>
#include <QVariantMap>

#include <cmath>

namespace qm::ui {
namespace {

// Converts rows between C++ and QML. RowListModel answers Qt's model calls through virtual hooks
// that ListModel<T> implements, and ListModel<T> passes each value to the RowTraits of its row
// type, whose record versions are defined here. A read runs from data() to row_variant() or
// row_role(); a write runs from set() through assign_variant() to from_variant(). The names in
// roles() and the keys that from_variant() reads must stay the same words, so a new field has to
// be added in each of these places.
enum RecordRole
{
    // Starts one past kValueRole because data() tests that role first: a record role with the same
    // number would never reach row_role().
    kFirstRecordRole = RowListModel::kValueRole + 1,
    kHeightRole = kFirstRecordRole,
    kWidthRole,
    kCentreRole,
    kSpanRole,
    kBeatTextRole,
    kLabelRole,
    kTimecodeRole,
    kExtraTextRole,
    kIdRole,
    kTimeRole,
    kBeatSyncRole,
    kKeyRole,
};

// QML hands records over as JS objects; read them as a map of named fields.
QVariantMap as_map(const QVariant& v)
{
    if (v.canConvert<QJSValue>()) {
        return v.value<QJSValue>().toVariant().toMap();
    }
    // A value that is no map becomes an empty map, which each from_variant() below turns into a
    // refusal.
    return v.toMap();
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

bool read_double(const QVariantMap& map, const char* key, double& out)
{
    // A missing key leaves `out` as it was, while a value that does not convert sets it to 0; both
    // return false.
    const auto it = map.find(QString::fromLatin1(key));
    if (it == map.end()) {
        return false;
    }
    bool ok = false;
    out = it->toDouble(&ok);
    return ok;
}

} // namespace

RowListModel::RowListModel(QObject* parent) : QAbstractListModel(parent)
{
    // Models reach QML through properties and rows; QML must never collect one the program holds.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QVariant RowListModel::get(int row) const
{
    return row_variant(row);
}

bool RowListModel::set(int row, const QVariant& value)
{
    // Also true when the row already holds an equal value; the row is then left alone and no
    // dataChanged is sent.
    return assign_variant(row, value);
}

int RowListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : row_count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    // Yields an invalid QVariant beyond the rows, where get() yields the row type's empty value.
    if (!index.isValid() || index.row() >= row_count()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == kValueRole) {
        return row_variant(index.row());
    }
    return row_role(index.row(), role);
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names = record_roles();
    names.insert(Qt::DisplayRole, "display");
    names.insert(kValueRole, "value");
    return names;
}

QVariant RowListModel::row_role(int, int) const
{
    return {};
}

bool RowTraits<WaveformViewSize>::from_variant(const QVariant& v, WaveformViewSize& out)
{
    // A record that came from to_variant() is copied whole; other values are read by field name.
    if (v.metaType() == QMetaType::fromType<WaveformViewSize>()) {
        out = v.value<WaveformViewSize>();
        return true;
    }
    const QVariantMap map = as_map(v);
    // Can leave `out` half written: {height: 80} stores 80, then fails on the width.
    // assign_variant() converts into a temporary, so the row itself stays intact.
    return read_double(map, "height", out.height) && read_double(map, "width", out.width);
}

QHash<int, QByteArray> RowTraits<WaveformViewSize>::roles()
{
    return {{kHeightRole, "height"}, {kWidthRole, "width"}};
}

QVariant RowTraits<WaveformViewSize>::role(const WaveformViewSize& value, int role)
{
    switch (role) {
    case kHeightRole:
        return value.height;
    case kWidthRole:
        return value.width;
    default:
        return {};
    }
}

bool RowTraits<WaveformViewRange>::from_variant(const QVariant& v, WaveformViewRange& out)
{
    if (v.metaType() == QMetaType::fromType<WaveformViewRange>()) {
        out = v.value<WaveformViewRange>();
        return true;
    }
    const QVariantMap map = as_map(v);
    return read_double(map, "centre", out.centre) && read_double(map, "span", out.span);
}

QHash<int, QByteArray> RowTraits<WaveformViewRange>::roles()
{
    return {{kCentreRole, "centre"}, {kSpanRole, "span"}};
}

QVariant RowTraits<WaveformViewRange>::role(const WaveformViewRange& value, int role)
{
    switch (role) {
    case kCentreRole:
        return value.centre;
    case kSpanRole:
        return value.span;
    default:
        return {};
    }
}

std::uint64_t cue_key_from(double value)
{
    constexpr double kLargest = 9007199254740992.0; // 2^53
    // Written as a negated range so that NaN, which fails every comparison, gives 0 too. The range
    // also keeps the cast below defined. 7.0 gives 7; 0.5, 7.5 and -1 give 0.
    if (!(value >= 1.0 && value < kLargest) || value != std::floor(value)) {
        return 0;
    }
    return static_cast<std::uint64_t>(value);
}

QVariant RowTraits<CueTableRow>::to_variant(const CueTableRow& value)
{
    // The key travels as a double, which holds whole numbers below 2^53 exactly.
    return QVariantMap{{"beat_text", text(value.beat_text)},
                       {"label", text(value.label)},
                       {"timecode", text(value.timecode)},
                       {"extra_text", text(value.track)},
                       {"id", value.id},
                       {"time", double(value.time)},
                       {"beat_sync", value.beat_sync},
                       {"key", double(value.key)}};
}

bool RowTraits<CueTableRow>::from_variant(const QVariant& v, CueTableRow& out)
{
    const QVariantMap map = as_map(v);
    // Only a map without fields is refused. A missing field takes its default instead of keeping
    // the row's present value: {label: "A"} gives id 0, time 0, key 0 and empty texts, so QML must
    // hand over the complete record.
    if (map.isEmpty()) {
        return false;
    }
    out.beat_text = map.value("beat_text").toString().toStdString();
    out.label = map.value("label").toString().toStdString();
    out.timecode = map.value("timecode").toString().toStdString();
    out.track = map.value("extra_text").toString().toStdString();
    out.id = map.value("id").toInt();
    out.time = map.value("time").toFloat();
    out.beat_sync = map.value("beat_sync").toBool();
    out.key = cue_key_from(map.value("key").toDouble());
    return true;
}

QHash<int, QByteArray> RowTraits<CueTableRow>::roles()
{
    return {{kBeatTextRole, "beat_text"},   {kLabelRole, "label"}, {kTimecodeRole, "timecode"},
            {kExtraTextRole, "extra_text"}, {kIdRole, "id"},       {kTimeRole, "time"},
            {kBeatSyncRole, "beat_sync"},   {kKeyRole, "key"}};
}

QVariant RowTraits<CueTableRow>::role(const CueTableRow& value, int role)
{
    switch (role) {
    case kBeatTextRole:
        return text(value.beat_text);
    case kLabelRole:
        return text(value.label);
    case kTimecodeRole:
        return text(value.timecode);
    case kExtraTextRole:
        return text(value.track); // shown as the canonical role name
    case kIdRole:
        return value.id;
    case kTimeRole:
        return double(value.time);
    case kBeatSyncRole:
        return value.beat_sync;
    case kKeyRole:
        return double(value.key);
    default:
        return {};
    }
}

CueRowsPtr make_cue_rows(std::vector<CueTableRow> rows)
{
    // The model gets no parent, so the shared_ptr alone deletes it.
    return std::make_shared<CueRowsModel>(std::move(rows));
}

} // namespace qm::ui
