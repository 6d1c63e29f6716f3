// The main window's On Air and layout switches.
#include "controller/transport_handlers.hpp"

#include <spdlog/spdlog.h>

namespace qm::controller {

void on_live_toggled(DeckHandlerContext& c, bool on)
{
    const mediator_message::Numeric message{kMediatorKeyLive, 0, on ? 1.0 : 0.0};
    if (c.mediator == nullptr || c.mediator->post(message).has_value()) {
        spdlog::error("Error handling UI event: {}", "the mediator has shut down");
    }
}

void on_layout_toggled(DeckHandlerContext& c, bool stacked)
{
    SettingsFileAccess& s = c.settings;
    if (!s.mutex || !s.record) {
        return;
    }
    std::lock_guard lock(*s.mutex);
    s.record->stacked_layout = stacked;
    if (auto saved = save_settings(*s.record, s.path); !saved) {
        spdlog::error("Failed to save layout setting to {}: {}", s.path.string(), saved.error());
    }
}

} // namespace qm::controller
