// BridgeRecorder: a recording fake of the program's side of AppBridge and of a window's deck panel
// actions, for window and widget tests.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/deck_panel_actions.hpp"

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
    // Keeps one call; a test's QML host forwards a window's signals here too.
    Q_INVOKABLE void record(const QString& name, const QVariantList& arguments);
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

    template <class... Args> void record_slot(CallbackSlot<void(Args...)>& slot, const char* name)
    {
        slot.set([this, name](Args... args) {
            record(QString::fromLatin1(name), QVariantList{QVariant::fromValue(args)...});
        });
    }

    std::vector<Call> calls_;
};

// Deck panel actions that write each call into `recorder` under the action's name (a test sets it as
// the window's "deck_actions" context property). Thread-safe: no (UI thread only).
class RecordingDeckPanelActions final : public DeckPanelActions
{
  public:
    explicit RecordingDeckPanelActions(BridgeRecorder& recorder, QObject* parent = nullptr);

    void send_mediator_number(int key, double value) override;
    void record_cue(int deck, const QString& title) override;
    void add_to_setlist(int deck, const QString& title) override;
    void deck_filter_changed(int deck, const QString& address) override;
    void choose_source_deck(int deck, int source_deck) override;
    void reload_deck(int deck) override;
    void zoom_deck(int deck, double step) override;
    void scroll_zoom_deck(int deck, double factor) override;
    void toggle_deck_time_mode(int deck) override;
    void pop_out_deck(int deck) override;
    void open_deck_in_cue_editor(int deck) override;

  private:
    BridgeRecorder& recorder_;
};

} // namespace qm::ui
