// The cue list window as its handlers see it, its rows, and how it follows the program's cue list.
#pragma once

#include "controller/cue_list_changes.hpp"
#include "project/cue_list.hpp"
#include "project/file_task.hpp"
#include "util/cue_rows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm::windows {

// What the cue list window's handlers use of it. Thread-safe: no (UI thread only).
class CueListView
{
  public:
    virtual ~CueListView() = default;
    virtual bool is_visible() const = 0;
    virtual void set_cue_list_rows(std::vector<CueTableRow> rows) = 0;
    // True while an import or export of the list runs.
    virtual void set_busy(bool busy) = 0;
    // The list's scroll position: 0 at the top, negative when scrolled down.
    virtual double scroll_y() const = 0;
    virtual void set_scroll_y(double y) = 0;
    // The height the rows are shown in.
    virtual double list_height() const = 0;
    // The row whose label is to take the keyboard focus.
    virtual void set_focus_row(int row) = 0;
    // Brings the window to the front with the keyboard focus.
    virtual void focus() = 0;
};

// The window, or null once it has gone.
using CueListViewRef = std::function<CueListView*()>;

// The height of a cue table row.
inline constexpr double kCueRowHeight = 40.0;

// The window's rows: every cue of every track (track map order). Thread-safe: yes.
std::vector<CueTableRow> cuelist_rows(const project::CueList& cues, double rate);
// Replaces the window's rows with cuelist_rows, read under the list's lock and shown after it is
// released, through the cue edit gate (`controller::ui_cue_edit_gate`).
void build_cuelist_rows(CueListView& window, project::SharedCueList& cuelist, double rate);

// A change the controller tells (`controller::CueListChanges`): nothing while the window is hidden; else
// its rows again and, for a recorded cue (`recorded`) among them, the window focused, the cue's row
// scrolled into sight and its label given the keyboard focus.
void show_cue_list_change(CueListView& window, project::SharedCueList& cuelist, double rate,
                          std::optional<std::uint32_t> recorded);

// Keeps `window` following the program's list: the changes `changes`
// tells (show_cue_list_change on `cuelist` at the frame rate `rate` gives), the rows it tells in place of the
// whole list (shown hidden or not; the refill before showing brings the whole list back) and whether the work
// of `files` runs (its busy flag). Either may be null. Subscribes once; UI thread only.
void follow_cue_list(CueListViewRef window, controller::CueListChanges* changes,
                     project::FileTaskRunner* files, std::shared_ptr<project::SharedCueList> cuelist,
                     std::function<double()> rate);

} // namespace qm::windows
