// The MIDI Mapping window's module: the backend its learn buttons and its close reach, and the making of
// the window.
#include "windows/midi_mapping/midi_mapping_window.hpp"

#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace qm::windows {

// Links the mapping window's QML signals to the MIDI learn handlers and sizes the window the first
// time it is shown. The root's signals reach the backend's slots, which pass learns on to
// `learn_`; Escape and the window manager's close both end in close_window(). The backend is wired
// while the window is still held locally, and only then does the window go to the program's window
// list, so a failed step drops both together.
MidiMappingWindowBackend::MidiMappingWindowBackend(std::shared_ptr<midi::MidiDevices> midi,
                                                   ProgramWindow* window, QObject* parent)
    : QObject(parent), learn_(std::move(midi)), window_(window)
{
}

void MidiMappingWindowBackend::start_mapping_learn(int kind, int value)
{
    learn_.on_midi_mapping_learn_start(kind, value);
}

void MidiMappingWindowBackend::stop_midi_learn()
{
    learn_.on_midi_learn_stop();
}

void MidiMappingWindowBackend::close_window()
{
    // The window forgets its armed button first: the next control touched while it is shown again must
    // not be bound to an action the window no longer shows as armed.
    QObject* root = window_ ? window_->window() : sender();
    // sender() is null outside a slot run by a signal. With no window and a direct call there is
    // nothing to reset, yet the learn below is still stopped.
    if (root != nullptr) {
        root->setProperty("pending_kind", 0);
        root->setProperty("pending_value", -1);
    }
    learn_.on_midi_mapping_window_close();
    if (window_) {
        // `window_` is a QPointer and turns null once the window is destroyed. The sender is then
        // hidden only if it is a QWindow; any other object just has its properties set.
        window_->hide();
    } else if (auto* shown = qobject_cast<QWindow*>(sender())) {
        shown->hide();
    }
}

Result<void> connect_midi_mapping_window(QObject& root, MidiMappingWindowBackend& backend)
{
    // These signatures are matched as text at run time: renaming a slot or changing an argument
    // type still compiles and fails only when the window is made.
    return ui::connect_root_signals(
        &root, backend,
        {
            {SIGNAL(start_mapping_learn(int, int)), SLOT(start_mapping_learn(int, int))},
            {SIGNAL(stop_midi_learn()), SLOT(stop_midi_learn())},
            {SIGNAL(close_window()), SLOT(close_window())},
        });
}

int midi_mapping_first_height(double content_height, int available_height)
{
    constexpr int kMinimum = 560;
    // Rounded up so that a fraction of a pixel doesn't cut the content: 700.2 asks for 701, while
    // 300 becomes 560.
    int height = std::max(kMinimum, static_cast<int>(std::ceil(content_height)));
    if (available_height > 0) {
        // The minimum wins over a small screen: a height of 701 becomes 680 where 680 is
        // available, but 560 where only 500 is.
        height = std::min(height, std::max(kMinimum, available_height));
    }
    return height;
}

namespace {

constexpr std::string_view kName = "midi mapping";
constexpr int kFirstWidth = 620;

Result<void> create_midi_mapping_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = create_program_window<ProgramWindow>(c.ui, "MidiMappingWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    // Moving the unique_ptr into add_window below leaves the object at its address, so the
    // callbacks can keep this pointer.
    ProgramWindow* window = made.value().get();
    // Checked before the root is dereferenced for the signal connections.
    if (window->window() == nullptr) {
        return make_error("the window has no root object");
    }
    // The window is passed twice: as the one to reset and hide, and as the QObject parent that
    // deletes the backend.
    auto* backend = new MidiMappingWindowBackend(program.find<midi::MidiDevices>(), window, window);
    if (auto connected = connect_midi_mapping_window(*window->window(), *backend); !connected) {
        return connected;
    }
    // The window manager's close takes the same path as Escape.
    window->close_requested().set([backend] { backend->close_window(); });
    set_deck_layout_properties(window->app_bridge(), c.initial.two_decks_mode, c.initial.deck_count);
    // Shared, so copies of the callback see one flag; the lambda isn't mutable and couldn't change
    // a bool captured by value.
    auto sized = std::make_shared<bool>(false);
    c.windows.add_window(std::string(kName), std::move(made.value()), std::nullopt, [window, sized] {
        // Later runs leave the size alone, keeping one the user has chosen.
        if (*sized) {
            return;
        }
        *sized = true;
        const QScreen* screen = window->window()->screen();
        // No screen gives 0, which midi_mapping_first_height takes as unknown and so applies no
        // upper limit.
        const int available = screen != nullptr ? screen->availableGeometry().height() : 0;
        const double content = window->root_property("preferred_height").toDouble();
        window->resize(kFirstWidth, midi_mapping_first_height(content, available));
    });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_midi_mapping_window_module(const controller::ProgramContext& program)
{
    // `program` is captured by copy because the lambda can run after this function has returned.
    return window_module(std::string(kName), [program](WindowModuleContext& c) {
        return create_midi_mapping_window(program, c);
    });
}

} // namespace qm::windows
