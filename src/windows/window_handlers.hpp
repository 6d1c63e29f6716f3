// The program's handlers of the window callbacks, with a recording stand-in.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qm::windows {

struct WindowSet;

// One entry per handler several windows reach: X(name, parameter list, argument
// list). Deck numbers are 1-6 as the callback carries them; ranges are the handler's business. Handlers
// the window layer does itself (openers, drag, hide, resize, maximise, full screen) are not here. A
// window that becomes a module takes its entries out: its backend object answers them.
#define QM_WINDOW_HANDLERS(X)                                                                                \
    /* The Monitor's deck selection. */                                                                      \
    X(send_mediator_number, (int key, double value), (key, value))                                           \
    /* The script editor, from the main window's More menu. */                                               \
    X(show_script_editor,                                                                                    \
      (int cue_id, const QString& title, const QString& second_text, int width, int height,                  \
       const QString& empty_script),                                                                         \
      (cue_id, title, second_text, width, height, empty_script))                                             \
    /* Monitor window. */                                                                                    \
    X(set_monitor_static_waveforms, (bool on), (on))                                                         \
    X(zoom_monitor_waveforms, (double step), (step))

#define QM_DECLARE_WINDOW_HANDLER(name, params, args)                                                        \
    virtual void name params                                                                                 \
    {                                                                                                        \
        (void)std::forward_as_tuple args;                                                                    \
    }

// The program's handlers of the window callbacks, one virtual per callback; each does nothing until
// overridden. Every call arrives on the UI thread, from the window that raised it, and only while
// that window exists. Thread-safe: no (UI thread only).
class WindowHandlers
{
  public:
    virtual ~WindowHandlers() = default;

    // Called once, after every window exists and before any callback can be raised: the windows a
    // handler acts on. The windows outlive every call but not the program's run.
    virtual void windows_created(WindowSet& windows) { (void)windows; }

    QM_WINDOW_HANDLERS(QM_DECLARE_WINDOW_HANDLER)
};

#undef QM_DECLARE_WINDOW_HANDLER

// The text a cue's script starts from when it has none: an example of every host function.
extern const char* const kCueScriptTemplate;

// The script button of the cue list and the cue editor: the script editor on the cue, 700 x 500, named
// by the cue's label with its track as the second text. A negative id names no cue.
void open_cue_script_editor(WindowHandlers& handlers, const QString& track, int cue_id, const QString& label);

// Text of a call as the recorders write it: "name(arg,arg)".
std::string call_text(const char* name, const std::vector<std::string>& args);
std::string arg_text(int value);
std::string arg_text(double value);
std::string arg_text(bool value);
std::string arg_text(const QString& value);

#define QM_RECORD_WINDOW_HANDLER(name, params, args) void name params override;

// Writes every call into `calls`, for the tests of the wiring. Thread-safe: no (UI thread only).
class RecordingWindowHandlers : public WindowHandlers
{
  public:
    std::vector<std::string> calls;
    WindowSet* windows = nullptr;

    void windows_created(WindowSet& set) override { windows = &set; }

    QM_WINDOW_HANDLERS(QM_RECORD_WINDOW_HANDLER)
};

#undef QM_RECORD_WINDOW_HANDLER

} // namespace qm::windows
