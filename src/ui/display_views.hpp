// What the display refresh and the track handlers show, handed to the views that subscribed at start-up:
// each tick's frame and each track shown on a deck.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QImage;

namespace qm::ui {

// One deck's values of one display-refresh tick, all of one publish of the deck.
struct RefreshDeck
{
    QString time_text; // the deck's time (or its remaining time) as a timecode text
    double bpm = 0.0;
    int beat = 0;
    double fraction = 0.0;  // the played part, 0..1
    double position = 0.0;  // seconds
    std::string title;      // the title the numbers go with, as the feed has it (no fuzzy mark)
    bool remaining = false; // the time text shows the remaining time
    // The deck's overview, when one was drawn this tick (only while the main window is there); valid
    // during the call only.
    const QImage* overview = nullptr;
};

// Which windows a frame found there and visible (bits 0-5: deck windows 1-6).
enum RefreshWindow : std::uint32_t
{
    kRefreshOverlay = 6,
    kRefreshTimecodeB = 7,
    kRefreshMain = 9, // the main window is there (shown or not)
};

// One tick of the display refresh as its views see it, valid during the call only.
struct RefreshFrame
{
    const std::array<RefreshDeck, 6>& decks;
    // Each deck's time text as the main window was last given it (it changes only while the main
    // window is there).
    const std::array<QString, 6>& shown_time_texts;
    // Each deck row's fader level, and the rows whose level arrived since the last tick (bit 0: deck 1).
    const std::array<double, 6>& levels;
    std::uint8_t levels_changed = 0;
    bool has_levels = false; // the levels are the faders' (none are shown without them)
    // The rows whose shown time text or BPM changed this tick.
    std::uint8_t time_texts_changed = 0;
    std::uint8_t bpms_changed = 0;
    // The live timecode as the main window was last given it, and whether it changed this tick.
    QString live_text{};
    bool live_text_changed = false;
    bool live_flag = false;    // on air
    std::uint32_t windows = 0; // RefreshWindow bits

    bool level_changed(int row) const { return ((levels_changed >> row) & 1U) != 0; }
    bool time_text_changed(int row) const { return ((time_texts_changed >> row) & 1U) != 0; }
    bool bpm_changed(int row) const { return ((bpms_changed >> row) & 1U) != 0; }
    bool shows(std::uint32_t window) const { return ((windows >> window) & 1U) != 0; }
    bool deck_window_visible(int row) const { return shows(static_cast<std::uint32_t>(row)); }
    bool main_window_there() const { return shows(kRefreshMain); }
};

// A track the track handlers have just shown on a deck, with the texts every window shows for it.
struct TrackShown
{
    int row = 0;          // deck row 0-5
    const QString& title; // as shown: with the fuzzy mark when the setlist matched it loosely
    const QString& artist;
    const QString& album;
    const QString& setlist_offset;
    const std::string& key; // the track's cache key (of the title without the fuzzy mark)
};

// The views subscribed to the refresh's frames and the shown tracks: filled once at start-up (a window's
// module subscribes as it makes its window), raised in the order of subscription. Raising allocates
// nothing. Thread-safe: no (UI thread only).
class DisplayViews
{
  public:
    using FrameView = std::function<void(const RefreshFrame&)>;
    using TrackView = std::function<void(const TrackShown&)>;

    void subscribe(FrameView on_frame, TrackView on_track)
    {
        if (on_frame) {
            frame_views_.push_back(std::move(on_frame));
        }
        if (on_track) {
            track_views_.push_back(std::move(on_track));
        }
    }
    void show_frame(const RefreshFrame& frame) const
    {
        for (const FrameView& view : frame_views_) {
            view(frame);
        }
    }
    void show_track(const TrackShown& track) const
    {
        for (const TrackView& view : track_views_) {
            view(track);
        }
    }

  private:
    std::vector<FrameView> frame_views_;
    std::vector<TrackView> track_views_;
};

} // namespace qm::ui
