// Recording windows, waveform managers and log capture for the controller's tests.
#pragma once

#include "controller/cue_editor_hooks.hpp"
#include "controller/cue_list_changes.hpp"
#include "controller/windows.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/service_command.hpp"
#include "net/brv/brv_commands.hpp"
#include "support/gui_app.hpp"
#include "windows/cue_editor/cue_editor_view.hpp"
#include "windows/cue_list/cue_list_view.hpp"
#include "windows/deck/deck_windows.hpp"
#include "windows/main/main_window_module.hpp"
#include "windows/main_window.hpp"
#include "windows/timecode/timecode_windows.hpp"
#include "windows/windows.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace qm::controller::test {

// The datagram a posted command sends through the feed group's senders (as a droppable send); null for
// any other command.
inline const brv::SendUdp* feed_group_udp(const NetCommand& command)
{
    // Both facts about the route are checked as well as the datagram: the command must go to the
    // feed group and must be droppable. A datagram posted with another admission therefore gives
    // null, and a test asserting on the result fails for it.
    const auto* to = std::get_if<net_command::ToService>(&command);
    if (to == nullptr || to->service != brv::kFeedGroupService ||
        to->admission != QueueAdmission::droppable) {
        return nullptr;
    }
    return service_command_alternative<brv::FeedGroupCommand, brv::SendUdp>(command);
}

// Holds a real bridge without a window behind it, so tests read what the controller wrote straight
// from `bridge`. It starts hidden; the controller's fixture makes the deck windows visible itself.
class FakeBridgeWindow final : public BridgeWindow
{
  public:
    ui::AppBridge& app_bridge() override { return bridge; }
    bool is_visible() const override { return visible; }
    Result<void> show() override
    {
        // The call is counted before the error is looked at, so a show that fails still counts
        // while `visible` stays as it was.
        ++show_count;
        // The error is copied and not cleared, so every later show fails too until the test resets
        // `show_error`.
        if (show_error) {
            return make_error(*show_error);
        }
        visible = true;
        return {};
    }
    void focus() override { ++focus_count; }
    void request_redraw() override { ++redraw_count; }

    ui::AppBridge bridge;
    bool visible = false;
    std::optional<std::string> show_error;
    int show_count = 0;
    int focus_count = 0;
    int redraw_count = 0;
};

// Every setter adds one to `writes`, even when the value is the one already held, so a test can
// tell a repeated write from none.
class FakeTimecodeB final : public TimecodeBView
{
  public:
    bool is_visible() const override { return visible; }
    QString timecode_b_text() const override { return text; }
    void set_timecode_b_text(const QString& value) override
    {
        text = value;
        ++writes;
    }
    int timecode_b_deck() const override { return deck; }
    void set_timecode_b_deck(int value) override
    {
        deck = value;
        ++writes;
    }
    int timecode_b_deck_count() const override { return deck_count; }
    void set_timecode_b_deck_count(int value) override
    {
        deck_count = value;
        ++writes;
    }
    bool timecode_b_live() const override { return live; }
    void set_timecode_b_live(bool value) override
    {
        live = value;
        ++writes;
    }

    bool visible = true;
    QString text;
    int deck = 0;
    int deck_count = 0;
    bool live = false;
    int writes = 0;
};

// Keeps the last value of each setter and counts the calls whose repetition matters, such as
// playhead writes and view resets. Unlike the bridge windows it starts visible.
class FakeCueEditor final : public windows::CueEditorView
{
  public:
    bool is_visible() const override { return visible; }
    float playhead_time() const override { return playhead; }
    void set_playhead_time(float seconds) override
    {
        // The start value of -1 lets a first write of 0 be seen, and the counter shows a write
        // that repeats the same time.
        playhead = seconds;
        ++playhead_writes;
    }

    void set_track(const std::string& t, const std::string& a) override
    {
        title = t;
        artist = a;
    }
    float frame_rate() const override { return rate; }
    void set_frame_rate(float value) override { rate = value; }
    void set_link_deck(int deck) override { link_deck = deck; }
    void set_selected_cue_id(int id) override { selected = id; }
    void reset_view() override { ++view_resets; }
    const std::vector<CueTableRow>& marker_rows() const override { return markers; }
    // As the window does: as many rows as shown change in place, any other count is a new model.
    void set_marker_rows(std::vector<CueTableRow> rows) override
    {
        // The sizes must be compared before the move below, which takes the old count away. Going
        // from 3 rows to 3 adds nothing; going from 3 to 4 adds one.
        markers_replaced += rows.size() != markers.size() ? 1 : 0;
        markers = std::move(rows);
    }
    void set_table_rows(std::vector<CueTableRow> rows) override
    {
        // Counted in the same way as for the markers, but apart from them, so a test can see which
        // of the two tables got a new model.
        table_replaced += rows.size() != table.size() ? 1 : 0;
        table = std::move(rows);
    }
    void center_on_time(double seconds) override { centred_at = seconds; }
    void show_or_raise() override
    {
        // Raising a window that is already visible counts as well, so `shows` is the number of
        // calls and not of changes from hidden to visible.
        visible = true;
        ++shows;
    }

    bool visible = true;
    float playhead = -1.0F;
    int playhead_writes = 0;
    std::string title;
    std::string artist;
    float rate = 30.0F;
    int link_deck = 0;
    int selected = -1;
    int view_resets = 0;
    std::vector<CueTableRow> markers;
    std::vector<CueTableRow> table;
    int markers_replaced = 0;
    int table_replaced = 0;
    double centred_at = -1.0;
    int shows = 0;
};

// Stands for the cue list window. The controller does not get it from `FakeWindows` through an
// accessor; rows come through the notification that follows the shared cue list.
class FakeCueList final : public windows::CueListView
{
  public:
    bool is_visible() const override { return visible; }
    void set_cue_list_rows(std::vector<CueTableRow> value) override
    {
        rows = std::move(value);
        ++fills;
    }
    // States are appended and not overwritten, so that a busy period which began and ended within
    // one call can still be seen as true followed by false.
    void set_busy(bool value) override { busy.push_back(value); }
    double scroll_y() const override { return scroll; }
    void set_scroll_y(double y) override
    {
        scroll = y;
        ++scrolls;
    }
    double list_height() const override { return height; }
    void set_focus_row(int row) override { focus_row = row; }
    void focus() override { ++focused; }
    bool visible = true;
    std::vector<CueTableRow> rows;
    int fills = 0;
    std::vector<bool> busy; // every busy state set, in order
    double scroll = 0.0;
    int scrolls = 0;
    // A fixed height for code that works out which rows are in view; nothing in the fake changes
    // it, so a test sets another one directly.
    double height = 400.0;
    int focus_row = -1;
    int focused = 0;
};

// `set_busy` is no override here, unlike in the cue list's fake: the setlist view has no such
// call, and a test hands it to whatever reports the work.
class FakeSetlist final : public SetlistView
{
  public:
    bool is_visible() const override { return visible; }
    void set_setlist_rows(std::vector<SetlistRow> value) override
    {
        rows = std::move(value);
        ++fills;
    }
    // What the setlist window's module shows of its runner's work.
    void set_busy(bool value) { busy.push_back(value); }
    bool visible = true;
    std::vector<SetlistRow> rows;
    int fills = 0;
    std::vector<bool> busy; // every busy state set, in order
};

// A notification the cue list window's fake follows as the window's module makes the window follow the
// program's, on `cuelist` at the live frame rate; it shows no busy flag. Needs qm_window_cue_list.
inline std::shared_ptr<CueListChanges>
followed_cue_list_changes(FakeCueList& window, std::shared_ptr<project::SharedCueList> cuelist,
                          const feed::LiveDeckState& live)
{
    // The returned object keeps `window` and `live` by reference through the two lambdas, so both
    // must outlive it. The cue list is shared and needs no such care.
    auto changes = std::make_shared<CueListChanges>();
    windows::follow_cue_list([&window] { return &window; }, changes.get(), nullptr, std::move(cuelist),
                             [&live] { return live.configuration().frame_rate; });
    // The frame rate is read through the lambda when it is asked for, so a configuration published
    // after this call is seen without following the list anew.
    return changes;
}

// Every window of the program; a test removes one by setting its `has_` flag false; the cue list window's
// fake is reached through the notification it follows (`followed_cue_list_changes`).
class FakeWindows final : public ControllerWindows
{
  public:
    FakeWindows() { (void)qm::test::gui_app(); }

    // The flag is read at each call, so a test can take the main window away between two commands
    // and bring it back with its bridge contents intact.
    windows::MainWindowInterface* main_window() override { return has_main ? &main : nullptr; }
    void request_main_redraw() override { ++main_redraws; }
    BridgeWindow* monitor_window() override { return has_monitor ? &monitor : nullptr; }
    // Indexes of 6 and above give null before the array is touched. `has_decks` removes all six
    // windows together; a single one can only be hidden through its `visible`.
    BridgeWindow* deck_window(std::size_t i) override { return i < 6 && has_decks ? &decks[i] : nullptr; }
    BridgeWindow* cue_window() override { return has_cue ? &cue : nullptr; }
    // The overlay, the timecode window and the setlist have no flag and are never null; tests for
    // a closed one clear its `visible`.
    BridgeWindow* timecode_overlay_window() override { return &overlay; }
    TimecodeBView* timecode_b_window() override { return &timecode_b; }
    SetlistView* setlist_window() override { return &setlist; }

    ui::AppBridge& main_bridge() { return main.app_bridge(); }
    // The cue editor as its module gives it to the editor's context.
    windows::CueEditorViewRef cue_editor_ref()
    {
        // The lambda asks for the flag on each call, so a reference handed out earlier gives null
        // as soon as the editor is removed. It holds `this` and must not outlive the fake.
        return [this]() -> windows::CueEditorView* { return has_cue_editor ? &cue_editor : nullptr; };
    }

    windows::FakeMainWindow main;
    FakeBridgeWindow monitor;
    std::array<FakeBridgeWindow, 6> decks;
    FakeBridgeWindow cue;
    FakeBridgeWindow overlay;
    FakeTimecodeB timecode_b;
    FakeCueEditor cue_editor;
    FakeCueList cue_list;
    FakeSetlist setlist;
    bool has_main = true;
    bool has_monitor = true;
    bool has_decks = true;
    bool has_cue = true;
    bool has_cue_editor = true;
    int main_redraws = 0;
};

// The main window's and the deck windows' views and the timecode overlay's, subscribed on the fakes' bridges
// as the windows' modules subscribe theirs. Needs qm_window_main and qm_window_deck.
inline void subscribe_window_views(FakeWindows& windows)
{
    // Without these subscriptions a track published through the views would reach no bridge, and
    // the tests would read empty titles.
    windows::subscribe_main_window(windows.views(), windows.main_bridge());
    for (int row = 0; row < windows::kDeckWindowCount; ++row) {
        // Each deck window takes one row only and on its own bridge, which is why tests read row 1
        // from `decks[1].bridge` and not from another deck's.
        windows::subscribe_deck_window(windows.views(), row, windows.decks[std::size_t(row)].bridge);
    }
    windows::subscribe_timecode_overlay(windows.views(), windows.overlay.bridge);
}

// The zoom each deck would have: 1 at first and after a reset, never below the floor.
struct RecordedZoom
{
    void zoom_by(std::size_t deck, double factor)
    {
        // A deck outside the array is ignored, so callers may pass an index they have not checked.
        if (deck < zooms.size()) {
            // Only the lower end is held. A factor of 0 therefore leaves the floor and not 0, from
            // which no later multiplication could bring the zoom back.
            zooms[deck] = std::max(zooms[deck] * factor, waveform::kMinZoom);
        }
    }
    void zoom_in(std::size_t deck) { zoom_by(deck, waveform::kZoomStep); }
    // Multiplying by the inverse step undoes one `zoom_in` up to rounding, unless the floor
    // stopped the zoom in between.
    void zoom_out(std::size_t deck) { zoom_by(deck, 1.0 / waveform::kZoomStep); }
    void reset_zoom(std::size_t deck)
    {
        if (deck < zooms.size()) {
            zooms[deck] = 1.0;
        }
    }
    // A deck out of range reads as unzoomed, the same value a fresh deck has.
    double zoom(std::size_t deck) const { return deck < zooms.size() ? zooms[deck] : 1.0; }

    std::array<double, 6> zooms{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

// Records every call; loads fail for keys listed in `missing`.
class RecordingWaveforms final : public WaveformManager
{
  public:
    Result<void> load_waveform_file(std::size_t deck, const std::string& key) override
    {
        // The entry is the verb, the zero-based deck and the key, so deck 2 of a command shows up
        // as "load 1 " and its key. Tests compare these strings whole, including their order.
        calls.push_back("load " + std::to_string(deck) + " " + key);
        if (deck < 6) {
            // The key is kept before the failure check, so `deck_track_key` answers with it even
            // for a track whose load then fails.
            keys[deck] = key;
        }
        for (const auto& m : missing) {
            // A listed key stands for a track that is not in the cache: the error is what leads
            // the controller to ask the source for the waveform.
            if (m == key) {
                return make_error("missing " + key);
            }
        }
        return {};
    }
    Result<void> reload_deck_waveform(std::size_t deck) override
    {
        // Does not look at `missing`: a reload succeeds here whatever the deck's key is.
        calls.push_back("reload " + std::to_string(deck));
        return {};
    }
    void load_beatgrid(std::size_t deck) override { calls.push_back("beatgrid " + std::to_string(deck)); }
    void set_loop_region(std::size_t deck, LoopRegion region) override
    {
        calls.push_back("loop " + std::to_string(deck));
        // An empty region overwrites the last one, so a test that wants to see a loop being
        // cleared first puts a made-up region here.
        last_region = region;
    }
    std::string deck_track_key(std::size_t deck) const override
    {
        return deck < 6 ? keys[deck] : std::string();
    }
    // Zoom calls go to `zoom` and leave no entry in `calls`, so they do not disturb the
    // comparisons of the call list.
    void zoom_by(std::size_t deck, double factor) override { zoom.zoom_by(deck, factor); }
    void zoom_in(std::size_t deck) override { zoom.zoom_in(deck); }
    void zoom_out(std::size_t deck) override { zoom.zoom_out(deck); }
    void reset_zoom(std::size_t deck) override { zoom.reset_zoom(deck); }
    void set_static_mode(bool on) override { calls.push_back(on ? "static on" : "static off"); }
    std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) override
    {
        if (deck < 6 && new_overview[deck]) {
            // The flag is cleared when the picture is handed out, so one new overview is given
            // once and the next request gets nothing until a test sets the flag again.
            new_overview[deck] = false;
            QImage image(width, height, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            return image;
        }
        return std::nullopt;
    }

    std::vector<std::string> calls;
    std::vector<std::string> missing;
    std::array<std::string, 6> keys{};
    std::array<bool, 6> new_overview{};
    std::optional<std::pair<double, double>> last_region;
    RecordedZoom zoom;
};

// Captures spdlog output while alive.
class LogCapture
{
  public:
    // Replaces the process's default logger, so code that logs through spdlog's free functions is
    // captured without being told of the test.
    LogCapture()
    {
        // The sink keeps a reference to `stream_` and not a copy, so the stream must live as long
        // as anything can log through it.
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        // Level and message alone, with no time, so tests can search for text such as "warning Not
        // requesting waveform".
        sink->set_pattern("%l %v");
        // Must be read before the new logger is set, or the destructor would put the capture
        // itself back.
        previous_ = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        // The lowest level, so that no message is filtered out and an empty text really means
        // nothing was logged.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    // Runs before the members are destroyed, so the default logger no longer writes to `stream_`
    // when that goes. Captures that overlap must end in reverse order, as locals of one scope do.
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    std::string text() const { return stream_.str(); }

  private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace qm::controller::test
