// DeckPanelActions: what a deck panel asks of the window that shows it.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// The deck panel's actions, called from its QML (`WindowGlobals.deck_actions`) and answered by the
// window that shows the panel: the main window acts on the deck itself, a deck window forwards to the
// main window's actions and zooms its own waveform. Deck numbers are 1-6 as the panel carries them;
// ranges are the answering window's business. This base does nothing.
// Thread-safe: no (UI thread only).
class DeckPanelActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the window that shows the panel")

  public:
    using QObject::QObject;

    // A mediator number from the panel: key 0 selects the live deck (value 0 clears it).
    Q_INVOKABLE virtual void send_mediator_number(int key, double value);
    Q_INVOKABLE virtual void record_cue(int deck, const QString& title);
    Q_INVOKABLE virtual void add_to_setlist(int deck, const QString& title);
    Q_INVOKABLE virtual void deck_filter_changed(int deck, const QString& address);
    Q_INVOKABLE virtual void choose_source_deck(int deck, int source_deck);
    Q_INVOKABLE virtual void reload_deck(int deck);
    Q_INVOKABLE virtual void zoom_deck(int deck, double step);
    Q_INVOKABLE virtual void scroll_zoom_deck(int deck, double factor);
    Q_INVOKABLE virtual void toggle_deck_time_mode(int deck);
    Q_INVOKABLE virtual void pop_out_deck(int deck);
    Q_INVOKABLE virtual void open_deck_in_cue_editor(int deck);
};

} // namespace qm::ui
