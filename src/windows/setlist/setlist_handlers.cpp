// The setlist window's Add, Sort and Clear.
#include "windows/setlist/setlist_handlers.hpp"

#include "controller/model_fillers.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

namespace qm::windows {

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
