// ModelRow: a QML value that follows one row of a list model and changes only when that row does.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// QML: ModelRow { id: address; model: WindowGlobals.app_bridge.source_addresses; row: index }, then
// `text: address.value`. A binding on `value` re-evaluates only when this row's value changes,
// not when another row of the same model is written. A missing row reads as `empty_value`.
// Thread-safe: no (UI thread only).
class ModelRow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE set_model NOTIFY model_changed)
    Q_PROPERTY(int row READ row WRITE set_row NOTIFY row_changed)
    Q_PROPERTY(QString role READ role WRITE set_role NOTIFY role_changed)
    Q_PROPERTY(QVariant empty_value READ empty_value WRITE set_empty_value NOTIFY empty_value_changed)
    Q_PROPERTY(QVariant value READ value NOTIFY value_changed)
    Q_PROPERTY(bool exists READ exists NOTIFY value_changed)

  public:
    explicit ModelRow(QObject* parent = nullptr);

    QAbstractItemModel* model() const { return model_; }
    void set_model(QAbstractItemModel* model);
    int row() const { return row_; }
    void set_row(int row);
    QString role() const { return role_; }
    void set_role(const QString& role);
    QVariant empty_value() const { return empty_value_; }
    void set_empty_value(const QVariant& value);
    QVariant value() const { return value_; }
    bool exists() const { return exists_; }

  signals:
    void model_changed();
    void row_changed();
    void role_changed();
    void empty_value_changed();
    void value_changed();

  private:
    void on_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                         const QList<int>& roles);
    void resolve_role();
    void refresh();

    QPointer<QAbstractItemModel> model_;
    QMetaObject::Connection connections_[6];
    int row_ = -1;
    QString role_ = QStringLiteral("value");
    int role_id_ = -1;
    QVariant empty_value_;
    QVariant value_;
    bool exists_ = false;
};

} // namespace qm::ui
