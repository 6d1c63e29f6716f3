// BridgeRecorder: a recording fake of the program's side of AppBridge, for window and widget tests.
#pragma once

#include "ui/app_bridge.hpp"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace qm::ui {

// Installs a recording handler on every callback of one bridge copy: each raise is kept as its
// callback name and arguments. QML tests reach it as a context property and ask
// `count("reload_deck")`, `last("reload_deck")` (the argument list) or `calls` (every name in order).
// Thread-safe: no (UI thread only).
class BridgeRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY recorded)

  public:
    explicit BridgeRecorder(AppBridge& bridge, QObject* parent = nullptr);

    QStringList calls() const;
    Q_INVOKABLE int count(const QString& name) const;
    Q_INVOKABLE QVariantList last(const QString& name) const;
    Q_INVOKABLE void clear();

  signals:
    void recorded();

  private:
    struct Call
    {
        QString name;
        QVariantList arguments;
    };

    template <class... Args> void record(CallbackSlot<void(Args...)>& slot, const char* name)
    {
        slot.set([this, name](Args... args) {
            calls_.push_back({QString::fromLatin1(name), QVariantList{QVariant::fromValue(args)...}});
            emit recorded();
        });
    }

    std::vector<Call> calls_;
};

} // namespace qm::ui
