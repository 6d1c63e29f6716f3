// The 30 ms display refresh: reads the live deck state and the faders' levels once a tick into one frame
// and hands it to the views the windows subscribed, which write their bridges change-only.
#pragma once

#include "controller/cue_editor_hooks.hpp"
#include "controller/fader_levels.hpp"
#include "controller/windows.hpp"
#include "feed/live/live_view.hpp"
#include "messages/command_queue.hpp"
#include "windows/display_state.hpp"

#include <QString>

#include <array>
#include <memory>
#include <string>

namespace qm::controller {

// The display's timecode text: whole hours, minutes and seconds (floored, each saturated to
// 0-255), frames = the fraction of a second times the rate, rounded. A fraction that rounds up
// to the label base (30 at 29.97) carries into the next second, so no frame label reaches it.
// Thread-safe: yes.
std::string display_timecode_text(double seconds, double rate);

// max(length - position, 0); NaN gives 0.
double remaining_seconds(double position, double length);

// position / length within 0..1 when the position is finite and the length above 0, else 0.
float played_fraction(double position, double length);

// What the refresh reads and writes; built once at start-up.
struct DisplayRefreshContext
{
    // The windows; each tick's frame goes to their views.
    ControllerWindows* windows = nullptr;
    std::shared_ptr<const feed::LiveView> live;
    // The changes the windows show, counted; none: every tick counts as busy.
    std::shared_ptr<windows::DisplayChanges> display;
    // The display refresh's own queue: only ToggleRemainingTime acts here.
    std::shared_ptr<CommandQueue<AppCommand>> queue;
    WaveformManager* main_waveforms = nullptr;
    // The controller's latest fader levels; none: no levels are shown.
    std::shared_ptr<FaderLevels> fader_levels;
};

// Owns the per-deck time modes and the caches of what the main window was last given (the frame's
// shown texts and its change marks).
// Thread-safe: no (UI thread only).
class DisplayRefresh
{
  public:
    static constexpr int kOverviewWidth = 1024;
    static constexpr int kOverviewHeight = 64;

    explicit DisplayRefresh(DisplayRefreshContext context);

    // One tick of the 30 ms timer. True when something it shows may have changed since the last
    // tick (the live state moved, a command ran, a fader level arrived, a window was shown or hidden,
    // an overview was drawn); false lets the timer slow down until the live state wakes it.
    bool tick();

    bool shows_remaining(std::size_t deck) const { return deck < remaining_.size() && remaining_[deck]; }

  private:
    bool take_one_command();
    std::uint32_t visible_windows() const;

    DisplayRefreshContext context_;
    std::array<bool, 6> remaining_{};
    QString last_live_text_;
    std::array<QString, 6> last_deck_texts_{};
    std::array<double, 6> last_bpms_{};
    std::uint64_t last_changes_ = ~std::uint64_t{0};
    std::uint32_t last_visible_ = 0;
};

} // namespace qm::controller
