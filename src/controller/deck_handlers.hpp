// Handlers behind the deck panels and deck windows: reload, cue and setlist posts, time mode,
// cue editor, pop-out, zoom, resize, Timecode B deck, and the source routing (state.json).
#pragma once

#include "controller/controller.hpp"
#include "controller/cue_editor_hooks.hpp"
#include "controller/windows.hpp"
#include "state/settings.hpp"

#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qm::controller {

// The program's settings record, its lock and its file: the layout switch stores into it.
struct SettingsFileAccess
{
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<Settings> record;
    std::filesystem::path path;
};

// What the deck handlers borrow; built once at start-up. UI thread only.
struct DeckHandlerContext
{
    ControllerWindows* windows = nullptr;
    std::shared_ptr<const feed::LiveView> live;
    AppCommandSender* controller = nullptr;      // ReloadDeck
    AppCommandSender* display_refresh = nullptr; // ToggleRemainingTime
    MediatorSender* mediator = nullptr;
    WaveformManager* main_waveforms = nullptr;
    WaveformManager* monitor_waveforms = nullptr;
    std::array<WaveformManager*, 6> deck_window_waveforms{};
    RetargetCueEditor retarget_cue_editor;
    RoutingSender* routing = nullptr; // source, mixer and source-deck changes
    // Asks the window system for an interactive resize of deck window `index` from edge `code`.
    std::function<Result<void>(std::size_t index, int code)> start_system_resize;
    NetCommandSender* net = nullptr; // the Control window's deck commands
    SettingsFileAccess settings;     // the main window's layout switch
    // The waveform views' reload requests (zoom and resize reload the window's waveform).
    std::shared_ptr<windows::WaveformReloads> reloads = std::make_shared<windows::WaveformReloads>();
};

// "Local" is 127.0.0.2; otherwise four decimal octets 0-255 and nothing else.
Result<std::uint32_t> parse_source_address(const QString& text);

void on_deck_reload(DeckHandlerContext& context, int deck);
void on_to_setlist(DeckHandlerContext& context, int deck, const QString& text);
void on_rec_cue(DeckHandlerContext& context, int deck, const QString& text);
void on_toggle_remaining_time(DeckHandlerContext& context, int deck);
void on_open_deck_in_cue_editor(DeckHandlerContext& context, int deck);
// The cue editor on the track of viewer deck `index` (0-5) of `main` (the main window's bridge), linked to
// that deck: `title` with the deck's artist and the track key its main waveform manager holds.
void open_deck_track_in_cue_editor(DeckHandlerContext& context, const ui::AppBridge& main, std::size_t index,
                                   const std::string& title);
void on_popout_deck(DeckHandlerContext& context, int deck);
void on_zoom_button(DeckHandlerContext& context, int deck, double direction);
void on_scroll_zoom(DeckHandlerContext& context, int deck, double factor);
void on_deck_window_zoom_button(DeckHandlerContext& context, std::size_t index, double direction);
void on_deck_window_scroll_zoom(DeckHandlerContext& context, std::size_t index, double factor);
void on_deck_window_resize(DeckHandlerContext& context, std::size_t index, int code);
// The Monitor's zoom strip: all six decks together; 0 resets, above 0 zooms in, below 0 (or NaN) out.
void on_monitor_zoom(DeckHandlerContext& context, double step);
// The Monitor's "Static Waveforms": static mode on all its decks.
void on_monitor_static_waveforms(DeckHandlerContext& context, bool on);
void on_timecode_b_deck(DeckHandlerContext& context, int deck);

void on_deck_ip_filter(DeckHandlerContext& context, int deck, const QString& text);
void on_mixer_ip_filter(DeckHandlerContext& context, const QString& text);
void on_deck_source_number(DeckHandlerContext& context, int deck, int number);
void on_mixer_assignment(DeckHandlerContext& context, int value);
void on_deck_select(DeckHandlerContext& context, int key, double value);

} // namespace qm::controller
