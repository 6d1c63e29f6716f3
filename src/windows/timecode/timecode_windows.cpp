// The timecode windows' module: the Timecode B window with the backend its tiles reach, and the overlay
// with its drag and hide and its feed from the display refresh.
#include "windows/timecode/timecode_windows.hpp"

#include "controller/deck_handlers.hpp"
#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QPointer>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <optional>
#include <string>
#include <utility>

namespace qm::windows {

// Creates the Timecode B window and the timecode overlay and ties them to the program. A tile's
// click reaches TimecodeBBackend through a root signal and goes on to the deck handler; in the
// other direction, refresh frames write the live text and flag into the overlay's bridge. Each
// window joins the window set after its signals are connected, so a failed connection returns its
// error with that window not added. Timecode B comes first, and its failure ends the module's
// creation.
TimecodeBBackend::TimecodeBBackend(std::shared_ptr<controller::DeckHandlerContext> decks, QObject* parent)
    : QObject(parent), decks_(std::move(decks))
{
}

void TimecodeBBackend::select_deck(int deck)
{
    if (decks_) {
        controller::on_timecode_b_deck(*decks_, deck);
    }
}

void subscribe_timecode_overlay(ui::DisplayViews& views, ui::AppBridge& overlay)
{
    views.subscribe(ui::guarded(&overlay,
                                [](ui::AppBridge& bridge, const ui::RefreshFrame& frame) {
                                    // While the overlay is not shown its bridge keeps the last
                                    // text and flag; the next frame that shows it brings both up
                                    // to date.
                                    if (frame.shows(ui::kRefreshOverlay)) {
                                        bridge.set_timecode_text(frame.live_text);
                                        bridge.set_on_air_flag(frame.live_flag);
                                    }
                                }),
                    {});
}

namespace {

Result<void> create_timecode_b_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = create_program_window<TimecodeBWindow>(c.ui, "TimecodeWindows/TimecodeBWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    // The window is the backend's QObject parent and deletes it, also on the early return below.
    auto* backend = new TimecodeBBackend(program.decks, made.value().get());
    // SIGNAL and SLOT match by text at run time: a signal renamed in the QML still compiles and
    // fails here.
    if (auto connected = ui::connect_root_signals(made.value()->window(), *backend,
                                                  {{SIGNAL(select_deck(int)), SLOT(select_deck(int))}});
        !connected) {
        return connected;
    }
    c.windows.add_window("timecode B", std::move(made.value()), QSize(640, 260));
    return {};
}

Result<void> create_timecode_overlay(WindowModuleContext& c)
{
    auto made = create_program_window(c.ui, "TimecodeWindows/TimecodeOverlayWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    // Refers to the window itself, not to its owning pointer, so it stays usable after the move
    // into add_window.
    ProgramWindow& window = *made.value();
    // Its transparent background needs an alpha channel, asked for before the native window exists.
    if (QQuickWindow* quick = window.window()) {
        QSurfaceFormat format = quick->format();
        format.setAlphaBufferSize(8);
        quick->setFormat(format);
    }
    auto* backend = new FloatingWindowBackend(window, "Timecode overlay drag unavailable: {}");
    if (auto connected = backend->connect_window(); !connected) {
        return connected;
    }
    subscribe_timecode_overlay(c.windows.views(), window.app_bridge());
    // Opened at 700 x 200, or at its digits' minimum where that is larger.
    c.windows.add_window(
        "timecode overlay", std::move(made.value()), std::nullopt, [guard = QPointer(&window)] {
            // The QPointer turns null if the window is destroyed before this callback runs.
            if (guard && guard->window() != nullptr) {
                // Each dimension is compared by itself: a minimum of 820 x 150 gives 820 x 200.
                const QSize size = QSize(700, 200).expandedTo(guard->window()->minimumSize());
                guard->resize(size.width(), size.height());
            }
        });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_timecode_windows_module(const controller::ProgramContext& program)
{
    // The context is captured by value because the callback outlives this call.
    return window_module("timecode", [program](WindowModuleContext& c) -> Result<void> {
        if (auto made = create_timecode_b_window(program, c); !made) {
            return made;
        }
        return create_timecode_overlay(c);
    });
}

} // namespace qm::windows
