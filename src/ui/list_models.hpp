// List models of the bridge: a QML-facing base and typed row models with change-only row writes.
#pragma once

#include "ui/row_types.hpp"

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace qm::ui {

// What QML sees of every row model: `count`, `get(row)`, `set(row, value)` and the role "value"
// (plus named roles for record rows). Rows are numbered from 0; a read beyond the rows yields the
// row type's empty value and a write beyond them is ignored.
// Thread-safe: no (UI thread only).
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the bridge")
    Q_PROPERTY(int count READ count NOTIFY count_changed)

  public:
    static constexpr int kValueRole = Qt::UserRole + 1;

    explicit RowListModel(QObject* parent = nullptr);

    int count() const { return rowCount(); }
    Q_INVOKABLE QVariant get(int row) const;
    // Writes a row from QML; returns false when the row does not exist or the value does not convert.
    Q_INVOKABLE bool set(int row, const QVariant& value);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void count_changed();

  protected:
    virtual int row_count() const = 0;
    virtual QVariant row_variant(int row) const = 0;
    virtual QVariant row_role(int row, int role) const;
    virtual QHash<int, QByteArray> record_roles() const { return {}; }
    virtual bool assign_variant(int row, const QVariant& value) = 0;
};

// How a row type compares, converts and exposes roles.
template <class T> struct RowTraits
{
    static bool same(const T& a, const T& b) { return a == b; }
    static QVariant to_variant(const T& value) { return QVariant::fromValue(value); }
    static bool from_variant(const QVariant& v, T& out)
    {
        if (!v.canConvert<T>()) {
            return false;
        }
        out = v.value<T>();
        return true;
    }
    static QHash<int, QByteArray> roles() { return {}; }
    static QVariant role(const T&, int) { return {}; }
};

// An image row counts as unchanged only when it is the very same image data.
template <> struct RowTraits<QImage>
{
    static bool same(const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }
    static QVariant to_variant(const QImage& value) { return QVariant::fromValue(value); }
    static bool from_variant(const QVariant& v, QImage& out)
    {
        if (v.metaType() != QMetaType::fromType<QImage>()) {
            return false;
        }
        out = v.value<QImage>();
        return true;
    }
    static QHash<int, QByteArray> roles() { return {}; }
    static QVariant role(const QImage&, int) { return {}; }
};

// A picture row counts as unchanged only when it is the very same image data or the same frame; QML
// sees the image, or the frame record.
template <> struct RowTraits<WaveformPicture>
{
    static bool same(const WaveformPicture& a, const WaveformPicture& b)
    {
        return a.frame == b.frame && a.image.cacheKey() == b.image.cacheKey();
    }
    static QVariant to_variant(const WaveformPicture& value)
    {
        return value.is_frame() ? QVariant::fromValue(value.frame) : QVariant::fromValue(value.image);
    }
    static bool from_variant(const QVariant& v, WaveformPicture& out)
    {
        if (v.metaType() == QMetaType::fromType<TextureFrame>()) {
            out = v.value<TextureFrame>();
            return true;
        }
        QImage image;
        if (!RowTraits<QImage>::from_variant(v, image)) {
            return false;
        }
        out = std::move(image);
        return true;
    }
    static QHash<int, QByteArray> roles() { return {}; }
    static QVariant role(const WaveformPicture&, int) { return {}; }
};

template <> struct RowTraits<WaveformViewSize>
{
    static bool same(const WaveformViewSize& a, const WaveformViewSize& b) { return a == b; }
    static QVariant to_variant(const WaveformViewSize& value) { return QVariant::fromValue(value); }
    static bool from_variant(const QVariant& v, WaveformViewSize& out);
    static QHash<int, QByteArray> roles();
    static QVariant role(const WaveformViewSize& value, int role);
};

template <> struct RowTraits<WaveformViewRange>
{
    static bool same(const WaveformViewRange& a, const WaveformViewRange& b) { return a == b; }
    static QVariant to_variant(const WaveformViewRange& value) { return QVariant::fromValue(value); }
    static bool from_variant(const QVariant& v, WaveformViewRange& out);
    static QHash<int, QByteArray> roles();
    static QVariant role(const WaveformViewRange& value, int role);
};

// A cue row's record key as QML hands it back (a number; keys stay far below 2^53): 0 for anything that
// is no whole positive number.
std::uint64_t cue_key_from(double value);

template <> struct RowTraits<CueTableRow>
{
    static bool same(const CueTableRow& a, const CueTableRow& b) { return a == b; }
    static QVariant to_variant(const CueTableRow& value);
    static bool from_variant(const QVariant& v, CueTableRow& out);
    static QHash<int, QByteArray> roles();
    static QVariant role(const CueTableRow& value, int role);
};

template <class T> class ListModel : public RowListModel
{
  public:
    explicit ListModel(std::vector<T> rows = {}, T empty = T{}, QObject* parent = nullptr)
        : RowListModel(parent), rows_(std::move(rows)), empty_(std::move(empty))
    {
    }

    int size() const { return static_cast<int>(rows_.size()); }
    const std::vector<T>& rows() const { return rows_; }

    // The row, or the row type's empty value for a row that does not exist.
    const T& value(int row) const { return exists(row) ? rows_[std::size_t(row)] : empty_; }

    // Stores the row and notifies the views of that row; false when the row does not exist.
    bool set_row(int row, T value)
    {
        if (!exists(row)) {
            return false;
        }
        rows_[std::size_t(row)] = std::move(value);
        emit dataChanged(index(row), index(row));
        return true;
    }

    // Writes only a row that holds another value, so an unchanged row costs no UI work; true when written.
    bool set_row_if_changed(int row, const T& value)
    {
        if (!exists(row) || RowTraits<T>::same(rows_[std::size_t(row)], value)) {
            return false;
        }
        return set_row(row, value);
    }

    // Updates in place, as a difference: the rows equal at the start and at the end stay as they are;
    // in between, rows that differ are changed (one dataChanged over the changed span) and the rest
    // inserted or removed there. A row added or removed anywhere (a cue recorded into a sorted list) is
    // one rowsInserted or rowsRemoved, not a change to every row after it; views keep their delegates,
    // so a list rewritten many times a second costs what changed, not a rebuild of every delegate.
    // The comparison itself is linear in the rows.
    void replace_rows(std::vector<T> rows)
    {
        const std::size_t old_size = rows_.size();
        const std::size_t new_size = rows.size();
        const std::size_t shorter = std::min(old_size, new_size);
        std::size_t head = 0;
        while (head < shorter && RowTraits<T>::same(rows_[head], rows[head])) {
            ++head;
        }
        std::size_t tail = 0;
        while (tail < shorter - head &&
               RowTraits<T>::same(rows_[old_size - 1 - tail], rows[new_size - 1 - tail])) {
            ++tail;
        }
        const std::size_t old_middle = old_size - head - tail;
        const std::size_t new_middle = new_size - head - tail;
        const std::size_t common_end = head + std::min(old_middle, new_middle);
        std::size_t first = common_end;
        std::size_t last = 0;
        for (std::size_t i = head; i < common_end; ++i) {
            if (!RowTraits<T>::same(rows_[i], rows[i])) {
                rows_[i] = std::move(rows[i]);
                first = std::min(first, i);
                last = i;
            }
        }
        if (first < common_end) {
            emit dataChanged(index(int(first)), index(int(last)));
        }
        if (new_middle > old_middle) {
            const auto added = std::ptrdiff_t(new_middle - old_middle);
            beginInsertRows(QModelIndex(), int(common_end), int(common_end) + int(added) - 1);
            const auto from = rows.begin() + std::ptrdiff_t(common_end);
            rows_.insert(rows_.begin() + std::ptrdiff_t(common_end), std::make_move_iterator(from),
                         std::make_move_iterator(from + added));
            endInsertRows();
        } else if (old_middle > new_middle) {
            const auto removed = std::ptrdiff_t(old_middle - new_middle);
            beginRemoveRows(QModelIndex(), int(common_end), int(common_end) + int(removed) - 1);
            const auto from = rows_.begin() + std::ptrdiff_t(common_end);
            rows_.erase(from, from + removed);
            endRemoveRows();
        }
        if (new_size != old_size) {
            emit count_changed();
        }
    }

    void append(T value)
    {
        beginInsertRows(QModelIndex(), size(), size());
        rows_.push_back(std::move(value));
        endInsertRows();
        emit count_changed();
    }

    // Appends `values` as one rowsInserted.
    void append_rows(std::vector<T> values)
    {
        if (values.empty()) {
            return;
        }
        beginInsertRows(QModelIndex(), size(), size() + int(values.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(values.begin()),
                     std::make_move_iterator(values.end()));
        endInsertRows();
        emit count_changed();
    }

    // Removes the first `count` rows (all when there are fewer) as one rowsRemoved.
    void remove_front(std::size_t count)
    {
        count = std::min(count, rows_.size());
        if (count == 0) {
            return;
        }
        beginRemoveRows(QModelIndex(), 0, int(count) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + std::ptrdiff_t(count));
        endRemoveRows();
        emit count_changed();
    }

  protected:
    int row_count() const override { return size(); }
    QVariant row_variant(int row) const override { return RowTraits<T>::to_variant(value(row)); }
    QVariant row_role(int row, int role) const override { return RowTraits<T>::role(value(row), role); }
    QHash<int, QByteArray> record_roles() const override { return RowTraits<T>::roles(); }
    bool assign_variant(int row, const QVariant& v) override
    {
        T converted;
        if (!exists(row) || !RowTraits<T>::from_variant(v, converted)) {
            return false;
        }
        set_row_if_changed(row, converted);
        return true;
    }

  private:
    bool exists(int row) const { return row >= 0 && row < size(); }

    std::vector<T> rows_;
    T empty_;
};

using TextListModel = ListModel<QString>;
using IntListModel = ListModel<int>;
using FloatListModel = ListModel<double>;
using ImageListModel = ListModel<QImage>;
using PictureListModel = ListModel<WaveformPicture>;
using ViewSizeListModel = ListModel<WaveformViewSize>;
using ViewRangeListModel = ListModel<WaveformViewRange>;
using CueRowsModel = ListModel<CueTableRow>;
using CueRowsPtr = std::shared_ptr<CueRowsModel>;

// Inner cue models are shared by identity between windows; a row compares by the object it holds.
template <> struct RowTraits<CueRowsPtr>
{
    static bool same(const CueRowsPtr& a, const CueRowsPtr& b) { return a == b; }
    static QVariant to_variant(const CueRowsPtr& value) { return QVariant::fromValue<QObject*>(value.get()); }
    static bool from_variant(const QVariant&, CueRowsPtr&) { return false; } // QML never replaces them
    static QHash<int, QByteArray> roles() { return {}; }
    static QVariant role(const CueRowsPtr&, int) { return {}; }
};

using CueModelsListModel = ListModel<CueRowsPtr>;

// A new empty cue model, owned by C++ whatever QML does with it.
CueRowsPtr make_cue_rows(std::vector<CueTableRow> rows = {});

} // namespace qm::ui
