// The setlist window's Add, Sort and Clear and the rows' edits.
#include "windows/setlist/setlist_handlers.hpp"

#include "controller/model_fillers.hpp"
#include "util/text.hpp"
#include "util/timecode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace qm::windows {

namespace {

// The number of entries the rows show: the titles with an offset.
std::size_t entry_count(const project::Setlist& setlist)
{
    return std::min(setlist.titles().size(), setlist.offsets().size());
}

bool is_entry(const project::Setlist& setlist, int entry)
{
    return entry >= 0 && static_cast<std::size_t>(entry) < entry_count(setlist);
}

// Runs `change` on the setlist under its lock; when it changed something and there is a window, the rows
// built under the lock are written to the window after it is released.
template <typename Change>
void change_setlist(project::SharedSetlist& setlist, controller::SetlistView* window, double rate,
                    Change change)
{
    std::vector<controller::SetlistRow> rows;
    {
        std::lock_guard lock(setlist.mutex);
        if (!change(setlist.manager) || window == nullptr) {
            return;
        }
        rows = controller::setlist_rows(setlist.manager, rate);
    }
    window->set_setlist_rows(std::move(rows));
}

std::uint32_t time_field(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc{} && ptr == end ? value : 0;
}

} // namespace

double setlist_offset_of_texts(std::string_view hours, std::string_view minutes, std::string_view seconds,
                               std::string_view frames, double rate)
{
    const std::string text = fmt::format("{}:{}:{}:{}", time_field(hours), time_field(minutes),
                                         time_field(seconds), time_field(frames));
    return parse_timecode_text(text, rate).value_or(0.0);
}

void setlist_rename_entry(project::SharedSetlist& setlist, controller::SetlistView* window, int entry,
                          const std::string& title, double rate)
{
    change_setlist(setlist, window, rate, [&](project::Setlist& list) {
        if (!is_entry(list, entry) || list.titles()[std::size_t(entry)] == title) {
            return false;
        }
        list.titles()[std::size_t(entry)] = title;
        return true;
    });
}

void setlist_set_entry_time(project::SharedSetlist& setlist, controller::SetlistView* window, int entry,
                            std::string_view hours, std::string_view minutes, std::string_view seconds,
                            std::string_view frames, double rate)
{
    const double offset = setlist_offset_of_texts(hours, minutes, seconds, frames, rate);
    change_setlist(setlist, window, rate, [&](project::Setlist& list) {
        if (!is_entry(list, entry) || list.offsets()[std::size_t(entry)] == offset) {
            return false;
        }
        list.offsets()[std::size_t(entry)] = offset;
        return true;
    });
}

void setlist_remove_entry(project::SharedSetlist& setlist, controller::SetlistView* window, int row,
                          const std::string& title, double rate)
{
    change_setlist(setlist, window, rate, [&](project::Setlist& list) {
        auto& titles = list.titles();
        auto& offsets = list.offsets();
        std::size_t at = titles.size();
        if (row >= 0 && static_cast<std::size_t>(row) < titles.size() && titles[std::size_t(row)] == title) {
            at = std::size_t(row);
        } else {
            at = std::size_t(std::find(titles.begin(), titles.end(), title) - titles.begin());
        }
        if (at >= titles.size()) {
            return false;
        }
        titles.erase(titles.begin() + std::ptrdiff_t(at));
        if (at < offsets.size()) {
            offsets.erase(offsets.begin() + std::ptrdiff_t(at));
        }
        return true;
    });
}

std::vector<CueTableRow> setlist_entry_cue_rows(project::SharedSetlist& setlist,
                                                project::SharedCueList& cuelist, int entry, double rate)
{
    std::optional<std::string> title;
    if (entry != -1) {
        std::lock_guard lock(setlist.mutex);
        if (!is_entry(setlist.manager, entry)) {
            return {};
        }
        title = setlist.manager.titles()[std::size_t(entry)];
    }
    std::shared_lock lock(cuelist.mutex);
    if (title) {
        return controller::cue_rows_for_track(cuelist.manager, *title, rate, *title);
    }
    std::vector<CueTableRow> rows;
    cuelist.manager.for_each_track([&](const std::string& track, const std::vector<project::Cue>& cues) {
        for (const auto& cue : cues) {
            rows.push_back(make_cue_table_row(track, cue.label, cue.time, cue.beatgrid, cue.id, cue.beat_sync,
                                              rate, cue.key));
        }
    });
    return rows;
}

void setlist_open_in_cue_editor(controller::DeckHandlerContext& decks, const std::string& title)
{
    if (trim_ascii_space(title).empty()) {
        return;
    }
    if (windows::MainWindowInterface* main =
            decks.windows != nullptr ? decks.windows->main_window() : nullptr) {
        const ui::AppBridge& bridge = main->app_bridge();
        for (int row = 0; row < ui::kDeckRows; ++row) {
            if (strip_fuzzy_mark(bridge.deck_or_empty(row).title().toStdString()) == title) {
                controller::open_deck_track_in_cue_editor(decks, bridge, std::size_t(row), title);
                return;
            }
        }
    }
    if (decks.retarget_cue_editor) {
        decks.retarget_cue_editor(false, 0, title, std::string(), compute_md5_hex(title));
    }
}

bool setlist_offset_before(double a, double b)
{
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

void setlist_add_entry(project::SharedSetlist& setlist, SetlistWindowView* window, double rate)
{
    std::vector<controller::SetlistRow> rows;
    {
        std::lock_guard lock(setlist.mutex);
        setlist.manager.add_track("", 0.0);
        if (window == nullptr) {
            return;
        }
        rows = controller::setlist_rows(setlist.manager, rate);
    }
    const auto empty = std::find_if(rows.begin(), rows.end(),
                                    [](const controller::SetlistRow& row) { return row.title.empty(); });
    const int found = empty != rows.end() ? int(empty - rows.begin()) : -1;
    window->set_setlist_rows(std::move(rows));
    if (found < 0) {
        return;
    }
    // The row into sight: up to it when it is above, down to it when it ends below; else kept.
    const double top = kSetlistRowHeight * found;
    const double y = window->list_scroll_y();
    const double visible = window->list_visible_height();
    if (-y > top) {
        window->set_list_scroll_y(-top);
    } else if (top + kSetlistRowHeight > visible - y) {
        window->set_list_scroll_y(-(top + kSetlistRowHeight - visible));
    }
    window->set_editing_row(found);
}

void setlist_sort_entries(project::SharedSetlist& setlist, SetlistWindowView* window, double rate)
{
    std::vector<controller::SetlistRow> rows;
    {
        std::lock_guard lock(setlist.mutex);
        auto& titles = setlist.manager.titles();
        auto& offsets = setlist.manager.offsets();
        const std::size_t count = std::min(titles.size(), offsets.size());
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return setlist_offset_before(offsets[a], offsets[b]);
        });
        std::vector<std::string> sorted_titles;
        std::vector<double> sorted_offsets;
        sorted_titles.reserve(titles.size());
        sorted_offsets.reserve(offsets.size());
        for (std::size_t i : order) {
            sorted_titles.push_back(std::move(titles[i]));
            sorted_offsets.push_back(offsets[i]);
        }
        // Whatever one list holds beyond the other stays after the pairs.
        for (std::size_t i = count; i < titles.size(); ++i) {
            sorted_titles.push_back(std::move(titles[i]));
        }
        for (std::size_t i = count; i < offsets.size(); ++i) {
            sorted_offsets.push_back(offsets[i]);
        }
        titles = std::move(sorted_titles);
        offsets = std::move(sorted_offsets);
        if (window == nullptr) {
            return;
        }
        rows = controller::setlist_rows(setlist.manager, rate);
    }
    window->set_setlist_rows(std::move(rows));
}

void setlist_clear(project::SharedSetlist& setlist, SetlistWindowView* window)
{
    {
        std::lock_guard lock(setlist.mutex);
        setlist.manager.clear();
    }
    if (window != nullptr) {
        window->set_setlist_rows({});
    }
}

void setlist_refill(project::SharedSetlist& setlist, controller::SetlistView& window, double rate)
{
    controller::build_setlist_rows(window, setlist, rate);
}

} // namespace qm::windows
