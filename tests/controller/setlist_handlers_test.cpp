// The setlist window's Add, Sort and Clear on a real shared setlist, with a window stand-in that records
// what it is told and checks that the setlist's lock is free whenever the window is written.
#include "windows/setlist/setlist_handlers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

class WindowStandIn final : public SetlistWindowView
{
  public:
    explicit WindowStandIn(project::SharedSetlist& setlist, double visible = 400.0)
        : setlist_(setlist), visible_(visible)
    {
    }

    bool is_visible() const override { return true; }
    void set_setlist_rows(std::vector<controller::SetlistRow> rows) override
    {
        expect_unlocked();
        this->rows = std::move(rows);
        ++writes;
    }
    double list_scroll_y() const override { return scroll_y; }
    void set_list_scroll_y(double y) override
    {
        expect_unlocked();
        scroll_y = y;
    }
    double list_visible_height() const override { return visible_; }
    void set_editing_row(int row) override
    {
        expect_unlocked();
        editing_row = row;
    }

    std::vector<controller::SetlistRow> rows;
    double scroll_y = 0.0;
    int editing_row = -1;
    int writes = 0;

  private:
    void expect_unlocked() const
    {
        const bool free = setlist_.mutex.try_lock();
        EXPECT_TRUE(free) << "the window is written while the setlist is locked";
        if (free) {
            setlist_.mutex.unlock();
        }
    }

    project::SharedSetlist& setlist_;
    double visible_;
};

std::vector<std::string> titles_of(const std::vector<controller::SetlistRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.title);
    }
    return out;
}

TEST(SetlistHandlers, AddScrollsTheNewEntryIntoSightAndEditsIt)
{
    project::SharedSetlist setlist;
    for (int i = 0; i < 20; ++i) {
        setlist.manager.add_track("Track " + std::to_string(i), i * 10.0);
    }
    WindowStandIn window(setlist);
    setlist_add_entry(setlist, &window, 25.0);
    ASSERT_EQ(window.rows.size(), 21U);
    EXPECT_EQ(window.rows[20].title, "");
    EXPECT_EQ(window.rows[20].hours + window.rows[20].minutes + window.rows[20].seconds +
                  window.rows[20].frames,
              "00000000");
    EXPECT_EQ(window.rows[20].index, 20);
    EXPECT_DOUBLE_EQ(window.scroll_y, -440.0);
    EXPECT_EQ(window.editing_row, 20);

    // A second Add names no second entry: it scrolls back to the one there is and edits it again.
    window.scroll_y = 0.0;
    window.editing_row = -1;
    setlist_add_entry(setlist, &window, 25.0);
    EXPECT_EQ(setlist.manager.titles().size(), 21U);
    EXPECT_EQ(window.rows.size(), 21U);
    EXPECT_DOUBLE_EQ(window.scroll_y, -440.0);
    EXPECT_EQ(window.editing_row, 20);

    // Scrolled past it: up to its top.
    window.scroll_y = -900.0;
    setlist_add_entry(setlist, &window, 25.0);
    EXPECT_DOUBLE_EQ(window.scroll_y, -800.0);
}

TEST(SetlistHandlers, AddKeepsAScrollThatShowsTheEntry)
{
    project::SharedSetlist setlist;
    setlist.manager.add_track("A", 1.0);
    WindowStandIn window(setlist);
    window.scroll_y = 0.0;
    setlist_add_entry(setlist, &window, 25.0);
    EXPECT_DOUBLE_EQ(window.scroll_y, 0.0);
    EXPECT_EQ(window.editing_row, 1);
}

TEST(SetlistHandlers, SortIsStableWithNanLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<double> offsets;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"equal offsets keep their order", {30, 10, 10, 20}, {"e1", "e2", "e3", "e0"}},
        {"NaN goes last", {30, 10, nan, 10, 20}, {"e1", "e3", "e4", "e0", "e2"}},
        {"NaNs keep their order", {nan, 5, nan, 1}, {"e3", "e1", "e0", "e2"}},
        {"empty", {}, {}},
        {"one", {7}, {"e0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project::SharedSetlist setlist;
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            titles.push_back("e" + std::to_string(i));
        }
        setlist.manager.replace_entries(titles, c.offsets);
        WindowStandIn window(setlist);
        setlist_sort_entries(setlist, &window, 25.0);
        EXPECT_EQ(setlist.manager.titles(), c.expected);
        EXPECT_EQ(titles_of(window.rows), c.expected);
        EXPECT_EQ(window.writes, 1);
        for (std::size_t i = 1; i < setlist.manager.offsets().size(); ++i) {
            const double a = setlist.manager.offsets()[i - 1];
            const double b = setlist.manager.offsets()[i];
            EXPECT_FALSE(setlist_offset_before(b, a)) << i;
        }
    }
}

TEST(SetlistHandlers, SortedOffsetsReadBackInOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"a", "b", "c", "d", "e"}, {30, 10, nan, 10, 20});
    setlist_sort_entries(setlist, nullptr, 25.0);
    const auto& offsets = setlist.manager.offsets();
    ASSERT_EQ(offsets.size(), 5U);
    EXPECT_EQ(std::vector<double>(offsets.begin(), offsets.begin() + 4),
              (std::vector<double>{10, 10, 20, 30}));
    EXPECT_TRUE(std::isnan(offsets[4]));
    EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"b", "d", "e", "a", "c"}));
}

TEST(SetlistHandlers, ClearThenAddLeavesOneEntryAtZero)
{
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"a", "b"}, {1, 2});
    WindowStandIn window(setlist);
    setlist_clear(setlist, &window);
    EXPECT_TRUE(setlist.manager.titles().empty());
    EXPECT_TRUE(window.rows.empty());
    setlist_add_entry(setlist, &window, 25.0);
    ASSERT_EQ(window.rows.size(), 1U);
    EXPECT_EQ(window.rows[0].title, "");
    EXPECT_EQ(window.rows[0].index, 0);
    EXPECT_DOUBLE_EQ(setlist.manager.offsets().at(0), 0.0);
    EXPECT_EQ(window.editing_row, 0);
}

TEST(SetlistHandlers, WithoutAWindowOnlyTheSetlistChanges)
{
    project::SharedSetlist setlist;
    setlist_add_entry(setlist, nullptr, 25.0);
    setlist_sort_entries(setlist, nullptr, 25.0);
    EXPECT_EQ(setlist.manager.titles().size(), 1U);
    setlist_clear(setlist, nullptr);
    EXPECT_TRUE(setlist.manager.titles().empty());
}

TEST(SetlistHandlers, RefillShowsEveryEntry)
{
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"a", "b"}, {0, 3661.4});
    WindowStandIn window(setlist);
    setlist_refill(setlist, window, 25.0);
    ASSERT_EQ(window.rows.size(), 2U);
    EXPECT_EQ(window.rows[1].hours, "01");
    EXPECT_EQ(window.rows[1].minutes, "01");
    EXPECT_EQ(window.rows[1].seconds, "01");
    EXPECT_EQ(window.rows[1].frames, "10");
}

} // namespace
} // namespace qm::windows
