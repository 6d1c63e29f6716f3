// The cue window's module: the window and the backend its two root signals reach.
#include "windows/cue/cue_window.hpp"

#include "ui/root_signals.hpp"
#include "windows/windows.hpp"

#include <QQuickWindow>

#include <string>
#include <string_view>

namespace qm::windows {

CueWindowBackend::CueWindowBackend(ProgramWindow& window) : QObject(&window), window_(&window) {}

void CueWindowBackend::start_window_drag()
{
    if (window_) {
        window_->start_drag_or_log("Cue window drag unavailable: {}");
    }
}

void CueWindowBackend::hide_window()
{
    if (window_) {
        window_->hide();
    }
}

namespace {

constexpr std::string_view kName = "cue";

Result<void> create_cue_window(WindowModuleContext& c)
{
    auto made = create_program_window(c.ui, "CueWindow.qml", true);
    if (!made) {
        return Error{made.error()};
    }
    ProgramWindow& window = *made.value();
    auto* backend = new CueWindowBackend(window);
    if (auto connected =
            ui::connect_root_signals(window.window(), *backend,
                                     {
                                         {SIGNAL(start_window_drag()), SLOT(start_window_drag())},
                                         {SIGNAL(hide_window()), SLOT(hide_window())},
                                     });
        !connected) {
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
