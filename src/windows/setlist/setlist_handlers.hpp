// The setlist window's Add, Sort and Clear, and its rows refilled before it shows.
#pragma once

#include "project/setlist.hpp"
#include "windows/setlist/setlist_view.hpp"

namespace qm::windows {

// Each runs on the UI thread with the window or null (the setlist changes, no rows are written). The
// setlist's lock is held while the entries change and the rows are built, never while the window is
// written.

// An entry with an empty title at offset 0 (none when one exists already); the rows again, the first
// entry with an empty title scrolled into sight and its title made the one to edit.
void setlist_add_entry(project::SharedSetlist& setlist, SetlistWindowView* window, double rate);
// The entries by offset, ascending; equal offsets keep their order and an offset that is not a number
// goes last.
void setlist_sort_entries(project::SharedSetlist& setlist, SetlistWindowView* window, double rate);
// Every entry out, and the rows with them.
void setlist_clear(project::SharedSetlist& setlist, SetlistWindowView* window);
// The rows from the setlist, as the window opens.
void setlist_refill(project::SharedSetlist& setlist, controller::SetlistView& window, double rate);

// The order the sort uses: by offset, every NaN after every number (a total order, so a stable sort
// keeps equal offsets as they were). Thread-safe: yes.
bool setlist_offset_before(double a, double b);

} // namespace qm::windows
