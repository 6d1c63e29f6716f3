// The deck layout Apply pushes into the program's windows.
#include "controller/settings_window_wiring.hpp"

namespace qm::controller {

namespace {

// The two-deck flag and deck count are written on each call; the cue markers flag only when
// with_cues is true, so otherwise the bridge keeps the value it had.
void set_layout(ui::AppBridge& bridge, const DeckLayoutValues& v, bool with_cues)
{
    bridge.set_two_decks_mode(v.two_decks_mode);
    bridge.set_deck_count(v.deck_count);
    if (with_cues) {
        bridge.set_waveform_cues(v.waveform_cues);
    }
}

} // namespace

void push_deck_layout(windows::WindowSet& set, const DeckLayoutValues& values)
{
    if (set.main) {
        set.main->set_float_on_top(values.float_on_top);
        set_layout(set.main->app_bridge(), values, true);
    }
    if (windows::ProgramWindow* monitor = set.find("monitor")) {
        set_layout(monitor->app_bridge(), values, true);
    }
    // A null slot is passed over, so the deck windows after it still get the values.
    for (auto& deck : set.decks) {
        if (deck) {
            set_layout(deck->app_bridge(), values, true);
        }
    }
    for (auto& named : set.named) {
        set_layout(named.window->app_bridge(), values, false);
    }
}

} // namespace qm::controller
