// The controller's per-command handlers, shared between its source files (not a public surface).
#pragma once

#include "controller/controller.hpp"

#include <cstddef>
#include <string>

namespace qm::controller::detail {

void on_track_changed(ControllerContext& c, ui::AppBridge& main, const app_command::TrackChanged& m);
void on_loop_changed(ControllerContext& c, const app_command::LoopChanged& m);
void on_waveform_arrived(ControllerContext& c, ui::AppBridge& main, const std::string& key, bool is_waveform);
void on_cues_arrived(ControllerContext& c, ui::AppBridge& main, const std::string& key);
void on_reload_deck(ControllerContext& c, ui::AppBridge& main, std::uint8_t deck);

// Shows the newest source list of the live deck state's slot; nothing when it is the one shown.
void on_source_list(ControllerContext& c, ui::AppBridge& main);
void on_copy_deck(ControllerContext& c, ui::AppBridge& main, const app_command::CopyDeck& m);
void on_swap_decks(ControllerContext& c, ui::AppBridge& main, const app_command::SwapDecks& m);

// The track key of the deck's shown title without the fuzzy mark.
std::string shown_track_key(ui::AppBridge& main, std::size_t deck);

// Loads into pop-out deck window `deck`'s manager, logging its own failure.
void load_deck_window_waveform(ControllerContext& c, std::size_t deck, const std::string& key);
void reload_deck_window_waveform(ControllerContext& c, std::size_t deck);

inline bool is_deck_number(int deck)
{
    return deck >= 1 && deck <= 6;
}

} // namespace qm::controller::detail
