// The cue editor window as its handlers and its frame subscription see it.
#pragma once

#include "util/cue_rows.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qm::windows {

// What the cue editor's handlers use of its window. Thread-safe: no (UI thread only).
class CueEditorView
{
  public:
    virtual ~CueEditorView() = default;
    virtual bool is_visible() const = 0;
    // The linked deck's position in seconds; negative: none.
    virtual float playhead_time() const = 0;
    virtual void set_playhead_time(float seconds) = 0;
    virtual void set_track(const std::string& title, const std::string& artist) = 0;
    // The timecode frame rate of the cue table's texts.
    virtual float frame_rate() const = 0;
    virtual void set_frame_rate(float rate) = 0;
    // 0: no deck, 1-6: the linked deck.
    virtual void set_link_deck(int deck) = 0;
    // -1: none.
    virtual void set_selected_cue_id(int id) = 0;
    // A new track: no duration, no pictures, the view back at its start.
    virtual void reset_view() = 0;
    // The cue markers' rows (label, id, time, beat sync) and the cue table's rows; a list of as many rows
    // as shown changes only the rows that differ, any other replaces the whole model.
    virtual const std::vector<CueTableRow>& marker_rows() const = 0;
    virtual void set_marker_rows(std::vector<CueTableRow> rows) = 0;
    virtual void set_table_rows(std::vector<CueTableRow> rows) = 0;
    // Scrolls the view so that `seconds` is in its middle.
    virtual void center_on_time(double seconds) = 0;
    // Shows the hidden window, or brings the shown one to the front and redraws it.
    virtual void show_or_raise() = 0;
};

// The window, or null before it is made, once it has gone and off the UI thread.
using CueEditorViewRef = std::function<CueEditorView*()>;

} // namespace qm::windows
