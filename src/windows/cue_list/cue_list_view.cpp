// The cue list window's rows and the changes it follows.
#include "windows/cue_list/cue_list_view.hpp"

#include "controller/cue_edit_gate.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace qm::windows {

std::vector<CueTableRow> cuelist_rows(const project::CueList& cues, double rate)
{
    std::vector<CueTableRow> rows;
    cues.for_each_track([&](const std::string& title, const std::vector<project::Cue>& track) {
        for (const auto& cue : track) {
            rows.push_back(make_cue_table_row(title, cue.label, cue.time, cue.beatgrid, cue.id, cue.beat_sync,
                                              rate, cue.key));
        }
    });
    return rows;
}

namespace {

std::vector<CueTableRow> locked_cuelist_rows(project::SharedCueList& cuelist, double rate)
{
    std::shared_lock lock(cuelist.mutex);
    return cuelist_rows(cuelist.manager, rate);
}

} // namespace

void build_cuelist_rows(CueListView& window, project::SharedCueList& cuelist, double rate)
{
    controller::ui_cue_edit_gate().change_window(
        [&] { window.set_cue_list_rows(locked_cuelist_rows(cuelist, rate)); });
}

void show_cue_list_change(CueListView& window, project::SharedCueList& cuelist, double rate,
                          std::optional<std::uint32_t> recorded)
{
    if (!window.is_visible()) {
        return;
    }
    // A label committed as the rows or the focus change is edited after them; the rows are read again
    // for the look that shows it.
    controller::ui_cue_edit_gate().change_window([&] {
        std::vector<CueTableRow> rows = locked_cuelist_rows(cuelist, rate);
        const auto found =
            recorded ? std::find_if(rows.begin(), rows.end(),
                                    [&](const CueTableRow& row) { return row.id == std::int64_t(*recorded); })
                     : rows.end();
        const std::optional<int> row =
            found != rows.end() ? std::optional<int>(int(found - rows.begin())) : std::nullopt;
        window.set_cue_list_rows(std::move(rows));
        if (!row) {
            return;
        }
        window.focus();
        // The row into sight: scrolled up to when it is above, down to when it ends below; else kept.
        const double top = kCueRowHeight * *row;
        const double y = window.scroll_y();
        if (-y > top) {
            window.set_scroll_y(-top);
        } else if (top + kCueRowHeight > window.list_height() - y) {
            window.set_scroll_y(-(top + kCueRowHeight - window.list_height()));
        }
        window.set_focus_row(*row);
    });
}

void follow_cue_list(CueListViewRef window, controller::CueListChanges* changes,
                     project::FileTaskRunner* files, std::shared_ptr<project::SharedCueList> cuelist,
                     std::function<double()> rate)
{
    if (changes != nullptr && cuelist) {
        changes->subscribe([window, cuelist = std::move(cuelist),
                            rate = std::move(rate)](std::optional<std::uint32_t> recorded) {
            if (CueListView* shown = window()) {
                show_cue_list_change(*shown, *cuelist, rate ? rate() : 25.0, recorded);
            }
        });
    }
    if (changes != nullptr) {
        changes->subscribe_rows([window](std::vector<CueTableRow> rows) {
            if (CueListView* shown = window()) {
                // A copy each time: the gate runs the change again after an edit it held back.
                controller::ui_cue_edit_gate().change_window([&] { shown->set_cue_list_rows(rows); });
            }
        });
    }
    if (files != nullptr) {
        files->set_busy_listener([window](bool busy) {
            if (CueListView* shown = window()) {
                shown->set_busy(busy);
            }
        });
    }
}

} // namespace qm::windows
