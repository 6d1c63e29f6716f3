// The MIDI Mapping window: one learn button per action a MIDI control can be bound to, its learns sent
// to the MIDI thread.
#pragma once

#include "controller/midi_learn_handlers.hpp"
#include "controller/program_context.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

namespace qm::windows {

// The handlers behind MidiMappingWindow.qml's root signals (names exact):
//   start_mapping_learn(kind, value): the MIDI thread learns the action (kind, value) next, replacing
//     the one armed before (see controller::mapping_learn_target);
//   stop_midi_learn(): the armed learn is dropped;
//   close_window(): Escape, and the window manager's close through the window's close request: the
//     root's `pending_kind` and `pending_value` go back to 0 and -1, a learn the window armed is stopped
//     and the window hides.
// Thread-safe: no (UI thread only).
class MidiMappingWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `midi` null: nothing is learned. `window` null: the window that raised a signal is the one reset
    // and hidden.
    MidiMappingWindowBackend(std::shared_ptr<midi::MidiDevices> midi, ProgramWindow* window,
                             QObject* parent = nullptr);

  public slots:
    void start_mapping_learn(int kind, int value);
    void stop_midi_learn();
    void close_window();

  private:
    controller::MidiLearnHandlers learn_;
    QPointer<ProgramWindow> window_;
};

// Ties the window root's three signals to the backend's slots; an error names the signal the root lacks.
Result<void> connect_midi_mapping_window(QObject& root, MidiMappingWindowBackend& backend);

// The window's first height: the content's preferred height, at least 560 and at most the screen's
// available height (when that is known, above 0). Thread-safe: yes.
int midi_mapping_first_height(double content_height, int available_height);

// The module: the window named "midi mapping", first shown 620 wide and as tall as its content asks
// (see midi_mapping_first_height); its deck rows follow the deck layout set at start-up and by Apply.
std::shared_ptr<WindowModule> make_midi_mapping_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
