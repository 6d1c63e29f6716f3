// ModelRow: row tracking over model notifications, with change-only value updates.
#include "ui/model_row.hpp"

namespace qm::ui {

// Follows one cell of a model, chosen by row number and role name, and publishes its value.
// Changed settings and model notifications lead to refresh(), which reads the cell again and
// signals only a real change. refresh() relies on role_id_, so resolve_role() has to run first
// whenever the model or the role name changes. The row number stays put when rows are inserted
// above it, so the value then comes from a different record.
ModelRow::ModelRow(QObject* parent) : QObject(parent) {}

void ModelRow::set_model(QAbstractItemModel* model)
{
    if (model == model_) {
        return;
    }
    // A connection left behind would let the former model's destruction clear the new model_.
    for (auto& connection : connections_) {
        disconnect(connection);
    }
    model_ = model;
    if (model_) {
        connections_[0] = connect(model_, &QAbstractItemModel::dataChanged, this, &ModelRow::on_data_changed);
        connections_[1] = connect(model_, &QAbstractItemModel::modelReset, this, [this] {
            resolve_role();
            refresh();
        });
        connections_[2] = connect(model_, &QAbstractItemModel::rowsInserted, this, &ModelRow::refresh);
        connections_[3] = connect(model_, &QAbstractItemModel::rowsRemoved, this, &ModelRow::refresh);
        connections_[4] = connect(model_, &QAbstractItemModel::rowsMoved, this, &ModelRow::refresh);
        connections_[5] = connect(model_, &QObject::destroyed, this, [this] {
            // Cleared before refresh(), which would otherwise query a model already being
            // destroyed.
            model_.clear();
            refresh();
        });
    }
    resolve_role();
    emit model_changed();
    refresh();
}

void ModelRow::set_row(int row)
{
    if (row == row_) {
        return;
    }
    row_ = row;
    emit row_changed();
    refresh();
}

void ModelRow::set_role(const QString& role)
{
    if (role == role_) {
        return;
    }
    role_ = role;
    resolve_role();
    emit role_changed();
    refresh();
}

void ModelRow::set_empty_value(const QVariant& value)
{
    if (value == empty_value_) {
        return;
    }
    empty_value_ = value;
    emit empty_value_changed();
    refresh();
}

void ModelRow::resolve_role()
{
    // -1 means no such role, which refresh() treats like a missing row.
    role_id_ = -1;
    if (!model_) {
        return;
    }
    const QByteArray wanted = role_.toUtf8();
    const auto names = model_->roleNames();
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.value() == wanted) {
            role_id_ = it.key();
            return;
        }
    }
}

void ModelRow::on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                               const QList<int>& roles)
{
    if (row_ < top_left.row() || row_ > bottom_right.row()) {
        return;
    }
    // An empty list means any role may have changed, which is how ListModel reports its writes.
    if (!roles.isEmpty() && !roles.contains(role_id_) && !roles.contains(Qt::DisplayRole)) {
        return;
    }
    refresh();
}

void ModelRow::refresh()
{
    const bool exists = model_ && role_id_ >= 0 && row_ >= 0 && row_ < model_->rowCount();
    const QVariant value = exists ? model_->data(model_->index(row_, 0), role_id_) : empty_value_;
    // An image row always counts as changed when rewritten: comparing pixels would cost more than the update.
    if (exists == exists_ && value.metaType() == value_.metaType() &&
        value.metaType().id() != QMetaType::QImage && value == value_) {
        // The types are compared as well because QVariant finds int 1 equal to double 1.0.
        return;
    }
    // Stored before the signal, so that handlers read the new state.
    exists_ = exists;
    value_ = value;
    emit value_changed();
}

} // namespace qm::ui
