// The cue window's module: the window and the backend its two root signals reach.
#include "windows/cue/cue_window.hpp"

#include "windows/windows.hpp"

#include <QQuickWindow>

#include <string>
#include <string_view>

namespace qm::windows {

// Builds the cue window and links it to its backend, whose behaviour comes from
// FloatingWindowBackend. Creation makes the window, connects its signals and only then adds it to
// the program's windows, so a failed connection returns its error with no window added.
CueWindowBackend::CueWindowBackend(ProgramWindow& window)
    : FloatingWindowBackend(window, "Cue window drag unavailable: {}")
{
}

namespace {

constexpr std::string_view kName = "cue";

Result<void> create_cue_window(WindowModuleContext& c)
{
    auto made = create_program_window(c.ui, "CueWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    // The backend's reference stays valid when the unique_ptr is moved below, as the window itself
    // stays put.
    ProgramWindow& window = *made.value();
    auto* backend = new CueWindowBackend(window);
    if (auto connected = backend->connect_window(); !connected) {
        return connected;
    }
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(400, 400));
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_cue_window_module()
{
    return window_module(std::string(kName), [](WindowModuleContext& c) { return create_cue_window(c); });
}

} // namespace qm::windows
