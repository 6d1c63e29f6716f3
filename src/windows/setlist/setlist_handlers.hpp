// The setlist window's Add, Sort and Clear, its rows refilled before it shows, and the rows' edits: a title,
// a start time, Delete, the cue filter and Open in Cue Editor.
#pragma once

#include "controller/deck_handlers.hpp"
#include "project/cue_list.hpp"
#include "project/setlist.hpp"
#include "util/cue_rows.hpp"
#include "windows/setlist/setlist_view.hpp"

#include <string>
#include <string_view>
#include <vector>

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

// Entry `entry`'s title becomes `title`, and the rows again. An entry at or past the count, or the title it
// has already, changes nothing and writes no rows.
void setlist_rename_entry(project::SharedSetlist& setlist, controller::SetlistView* window, int entry,
                          const std::string& title, double rate);
// Entry `entry`'s offset becomes the four texts' (setlist_offset_of_texts), and the rows again, whose texts
// then show it within each field's range (minutes 75 as one more hour and 15). An entry at or past the
// count, or the offset it has already, changes nothing and writes no rows.
void setlist_set_entry_time(project::SharedSetlist& setlist, controller::SetlistView* window, int entry,
                            std::string_view hours, std::string_view minutes, std::string_view seconds,
                            std::string_view frames, double rate);
// Delete on row `row` showing `title`: the entry at that row goes while its title is still `title`, else the
// first entry of exactly that title (none: nothing changes); the rows again.
void setlist_remove_entry(project::SharedSetlist& setlist, controller::SetlistView* window, int row,
                          const std::string& title, double rate);

// The offset in seconds of four time texts at the rate: each an unsigned decimal, a leading '+' allowed,
// any other text (or one past 32 bits) counting as 0; hours, minutes and seconds at the rate's label base
// of frames to the second, in 64 bits. Thread-safe: yes.
double setlist_offset_of_texts(std::string_view hours, std::string_view minutes, std::string_view seconds,
                               std::string_view frames, double rate);

// The cue list window's rows for entry `entry`: the cues of its title, in stored order; -1 every track's
// cues (the list's own order); any other index none. The title is copied under the setlist's lock, which is
// released before the cue list is read.
std::vector<CueTableRow> setlist_entry_cue_rows(project::SharedSetlist& setlist,
                                                project::SharedCueList& cuelist, int entry, double rate);

// Open in Cue Editor on a row titled `title`: nothing for a blank title; else the cue editor on the first
// viewer deck (1-6) whose title in the main window (less the fuzzy mark) is exactly `title`, linked to
// it; with none (or no main window), unlinked on the track keyed by the lower-case hex MD5 of the title.
void setlist_open_in_cue_editor(controller::DeckHandlerContext& decks, const std::string& title);

// The order the sort uses: by offset, every NaN after every number (a total order, so a stable sort
// keeps equal offsets as they were). Thread-safe: yes.
bool setlist_offset_before(double a, double b);

} // namespace qm::windows
