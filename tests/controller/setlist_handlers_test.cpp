// The setlist window's Add, Sort and Clear and its rows' edits on a real shared setlist and cue list, with
// a window stand-in that records what it is told and checks that the setlist's lock is free whenever the
// window is written.
#include "windows/setlist/setlist_handlers.hpp"

#include "support/gui_app.hpp"
#include "util/text.hpp"
#include "windows/main_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

class WindowStandIn final : public SetlistWindowView
{
  public:
    // The default height of 400 is what the scroll positions expected below are worked out from.
    explicit WindowStandIn(project::SharedSetlist& setlist, double visible = 400.0)
        : setlist_(setlist), visible_(visible)
    {
    }

    bool is_visible() const override { return true; }
    void set_setlist_rows(std::vector<controller::SetlistRow> rows) override
    {
        expect_unlocked();
        this->rows = std::move(rows);
        // Counts replacements of the rows alone. Scrolling and choosing the edited row do not add
        // to it, so tests can use it to show that a refused edit left the list alone.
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
    // Zero is the top of the list, and the value falls as the list scrolls down: -440 means that
    // the first 440 units are above the view.
    double scroll_y = 0.0;
    int editing_row = -1;
    int writes = 0;

  private:
    void expect_unlocked() const
    {
        // A try is used so that a held lock is reported as a failure and not waited for.
        const bool free = setlist_.mutex.try_lock();
        EXPECT_TRUE(free) << "the window is written while the setlist is locked";
        if (free) {
            // Given back at once, or the handler's next lock of the setlist would block.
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
        // The offsets run from 0 to 190. The new entry at 0 still lands last, at index 20, because
        // Add appends and does not sort.
        setlist.manager.add_track("Track " + std::to_string(i), i * 10.0);
    }
    WindowStandIn window(setlist);
    setlist_add_entry(setlist, &window, 25.0);
    ASSERT_EQ(window.rows.size(), 21U);
    EXPECT_EQ(window.rows[20].title, "");
    // The four time fields are joined, so one comparison shows that each of them is "00".
    EXPECT_EQ(window.rows[20].hours + window.rows[20].minutes + window.rows[20].seconds +
                  window.rows[20].frames,
              "00000000");
    EXPECT_EQ(window.rows[20].index, 20);
    // Rows are 40 high, so row 20 covers 800 to 840. Bringing its lower edge to the bottom of a
    // 400 high view needs 840 - 400 = 440, the smallest scroll that shows it whole.
    EXPECT_DOUBLE_EQ(window.scroll_y, -440.0);
    EXPECT_EQ(window.editing_row, 20);

    // A second Add names no second entry: it scrolls back to the one there is and edits it again.
    window.scroll_y = 0.0;
    window.editing_row = -1;
    setlist_add_entry(setlist, &window, 25.0);
    // The untitled entry at zero is taken as the one Add would make, so pressing Add repeatedly
    // does not fill the list with blanks.
    EXPECT_EQ(setlist.manager.titles().size(), 21U);
    EXPECT_EQ(window.rows.size(), 21U);
    EXPECT_DOUBLE_EQ(window.scroll_y, -440.0);
    EXPECT_EQ(window.editing_row, 20);

    // Scrolled past it: up to its top.
    window.scroll_y = -900.0;
    setlist_add_entry(setlist, &window, 25.0);
    // At -900 the view starts below row 20, whose top is at 800, so the list moves back just far
    // enough to put that top at the upper edge.
    EXPECT_DOUBLE_EQ(window.scroll_y, -800.0);
}

TEST(SetlistHandlers, AddKeepsAScrollThatShowsTheEntry)
{
    project::SharedSetlist setlist;
    setlist.manager.add_track("A", 1.0);
    WindowStandIn window(setlist);
    window.scroll_y = 0.0;
    setlist_add_entry(setlist, &window, 25.0);
    // The new row 1 covers 40 to 80, already inside the view from 0 to 400, so the scroll must not
    // move.
    EXPECT_DOUBLE_EQ(window.scroll_y, 0.0);
    EXPECT_EQ(window.editing_row, 1);
}

TEST(SetlistHandlers, SortIsStableWithNanLast)
{
    // Each < comparison with NaN is false, so a sort on plain < would have no consistent order to
    // follow. The handler's ordering has to give NaN a place of its own.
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
            // The title keeps the starting position, which makes stability visible. For 30, 10,
            // NaN, 10, 20 the tens stay as e1, e3, then come e4, e0 and the NaN entry e2.
            titles.push_back("e" + std::to_string(i));
        }
        setlist.manager.replace_entries(titles, c.offsets);
        WindowStandIn window(setlist);
        setlist_sort_entries(setlist, &window, 25.0);
        EXPECT_EQ(setlist.manager.titles(), c.expected);
        EXPECT_EQ(titles_of(window.rows), c.expected);
        // The window is written once per sort, even for an empty list or one that is already in
        // order.
        EXPECT_EQ(window.writes, 1);
        // Starting at 1 and looking back keeps the loop from running on an empty list, where
        // size() - 1 would wrap round to a huge number.
        for (std::size_t i = 1; i < setlist.manager.offsets().size(); ++i) {
            const double a = setlist.manager.offsets()[i - 1];
            const double b = setlist.manager.offsets()[i];
            // Asks that no entry belongs before its predecessor. Testing the other way round would
            // fail on equal offsets, for which neither comes first.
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
    // NaN is not equal to itself, so comparing the whole vector would fail even when it is right.
    // The four numbers are compared here and the last offset is tested with isnan.
    EXPECT_EQ(std::vector<double>(offsets.begin(), offsets.begin() + 4),
              (std::vector<double>{10, 10, 20, 30}));
    EXPECT_TRUE(std::isnan(offsets[4]));
    // Titles and offsets are held in two lists, so this shows that each title moved together with
    // its offset.
    EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"b", "d", "e", "a", "c"}));
}

TEST(SetlistHandlers, ClearThenAddLeavesOneEntryAtZero)
{
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"a", "b"}, {1, 2});
    WindowStandIn window(setlist);
    // Clear takes no frame rate, since no row is left whose time would have to be formatted.
    setlist_clear(setlist, &window);
    EXPECT_TRUE(setlist.manager.titles().empty());
    EXPECT_TRUE(window.rows.empty());
    setlist_add_entry(setlist, &window, 25.0);
    ASSERT_EQ(window.rows.size(), 1U);
    EXPECT_EQ(window.rows[0].title, "");
    EXPECT_EQ(window.rows[0].index, 0);
    // at() throws if the new title came without an offset, where operator[] would read past the
    // end.
    EXPECT_DOUBLE_EQ(setlist.manager.offsets().at(0), 0.0);
    EXPECT_EQ(window.editing_row, 0);
}

TEST(SetlistHandlers, WithoutAWindowOnlyTheSetlistChanges)
{
    project::SharedSetlist setlist;
    // A null window is allowed in all three actions: the setlist changes, and the steps that write
    // rows, scroll or start editing fall away.
    setlist_add_entry(setlist, nullptr, 25.0);
    setlist_sort_entries(setlist, nullptr, 25.0);
    EXPECT_EQ(setlist.manager.titles().size(), 1U);
    setlist_clear(setlist, nullptr);
    EXPECT_TRUE(setlist.manager.titles().empty());
}

TEST(SetlistHandlers, RefillShowsEveryEntry)
{
    project::SharedSetlist setlist;
    // 3661.4 s is 3600 + 60 + 1 + 0.4, and 0.4 s at 25 frames a second is 10 frames: 01:01:01:10.
    setlist.manager.replace_entries({"a", "b"}, {0, 3661.4});
    WindowStandIn window(setlist);
    setlist_refill(setlist, window, 25.0);
    ASSERT_EQ(window.rows.size(), 2U);
    EXPECT_EQ(window.rows[1].hours, "01");
    EXPECT_EQ(window.rows[1].minutes, "01");
    EXPECT_EQ(window.rows[1].seconds, "01");
    EXPECT_EQ(window.rows[1].frames, "10");
}

std::vector<std::string> times_of(const std::vector<controller::SetlistRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.hours + ":" + row.minutes + ":" + row.seconds + ":" + row.frames);
    }
    return out;
}

TEST(SetlistRowEdits, TimeTextsBecomeTheOffset)
{
    struct Case
    {
        const char* what;
        std::array<const char*, 4> texts; // hours, minutes, seconds, frames
        double rate;
        double seconds;
        // Null where the text shown in the row is not compared.
        const char* shown;
    };
    // At 29.97 a minute holds 60 x 30 = 1800 frame labels, so it lasts 1800 / 29.97, about 60.06
    // s. 4294967296 is one more than 32 bits hold and counts as 0, leaving the 1 s; 4294967295
    // hours is accepted, and its product with 3600 needs a wider type.
    const Case cases[] = {
        {"an hour and 12 frames at 25", {"01", "00", "00", "12"}, 25.0, 3600.48, "01:00:00:12"},
        {"a minute at 29.97 counts 30 labels a second",
         {"00", "01", "00", "00"},
         29.97,
         1800.0 / 29.97,
         "00:01:00:00"},
        {"minutes past the hour carry into it", {"00", "75", "00", "00"}, 25.0, 4500.0, "01:15:00:00"},
        {"not a number counts 0", {"00", "abc", "07", "00"}, 25.0, 7.0, "00:00:07:00"},
        {"a leading plus is read", {"00", "+5", "00", "00"}, 25.0, 300.0, "00:05:00:00"},
        {"empty counts 0", {"", "", "", "03"}, 25.0, 0.12, "00:00:00:03"},
        {"a sign other than plus counts 0", {"-1", "00", "02", "00"}, 25.0, 2.0, "00:00:02:00"},
        {"past 32 bits counts 0", {"00", "4294967296", "01", "00"}, 24.0, 1.0, "00:00:01:00"},
        {"32-bit fields do not wrap", {"4294967295", "00", "00", "00"}, 25.0, 4294967295.0 * 3600.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tolerance is 1e-9 up to one second and grows with the value above that, because a
        // double cannot keep 1e-9 on the largest case, about 1.5e13 s.
        EXPECT_NEAR(setlist_offset_of_texts(c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.rate),
                    c.seconds, 1e-9 * std::max(1.0, c.seconds));
        project::SharedSetlist setlist;
        setlist.manager.replace_entries({"a", "b"}, {5.0, 9.0});
        WindowStandIn window(setlist);
        // The same texts now go through the handler. The second entry is edited, so the check that
        // the first stays at 5.0 catches a wrong index.
        setlist_set_entry_time(setlist, &window, 1, c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.rate);
        EXPECT_NEAR(setlist.manager.offsets()[1], c.seconds, 1e-9 * std::max(1.0, c.seconds));
        EXPECT_DOUBLE_EQ(setlist.manager.offsets()[0], 5.0);
        ASSERT_EQ(window.rows.size(), 2U);
        if (c.shown != nullptr) {
            EXPECT_EQ(times_of(window.rows)[1], c.shown);
        }
    }
}

TEST(SetlistRowEdits, RenameAndRetimeOnlyAnEntryThatExists)
{
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"a", "b", "c", "d", "e"}, {1, 2, 3, 4, 5});
    WindowStandIn window(setlist);
    setlist_refill(setlist, window, 25.0);
    const auto before = window.rows;
    const int writes = window.writes;
    // With five entries, 5 is the first index past the end, 7 lies further out and -1 is before
    // the start. Each must be refused by both edits.
    for (int entry : {7, 5, -1}) {
        SCOPED_TRACE(entry);
        setlist_rename_entry(setlist, &window, entry, "New", 25.0);
        setlist_set_entry_time(setlist, &window, entry, "01", "00", "00", "00", 25.0);
    }
    // The title and the offset it has already are no change either.
    setlist_rename_entry(setlist, &window, 2, "c", 25.0);
    // Three seconds is the offset entry 2 already has. An unchanged value must not rewrite the
    // rows.
    setlist_set_entry_time(setlist, &window, 2, "00", "00", "03", "00", 25.0);
    EXPECT_EQ(window.writes, writes);
    EXPECT_EQ(window.rows, before);
    EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(setlist.manager.offsets(), (std::vector<double>{1, 2, 3, 4, 5}));

    setlist_rename_entry(setlist, &window, 4, "Opener", 25.0);
    EXPECT_EQ(titles_of(window.rows), (std::vector<std::string>{"a", "b", "c", "d", "Opener"}));
    // An empty title is a title.
    setlist_rename_entry(setlist, &window, 0, "", 25.0);
    EXPECT_EQ(setlist.manager.titles().front(), "");
    EXPECT_EQ(window.rows.front().title, "");
    // Two writes for the two renames that changed something; the refused and unchanged edits
    // before them added none.
    EXPECT_EQ(window.writes, writes + 2);

    // A title without an offset is no entry of the rows.
    setlist.manager.titles().push_back("orphan");
    // Index 5 is inside the six titles but outside the five offsets, so the bound has to come from
    // both lists.
    setlist_rename_entry(setlist, &window, 5, "x", 25.0);
    EXPECT_EQ(setlist.manager.titles().back(), "orphan");
}

TEST(SetlistRowEdits, DeleteTakesTheClickedRowWhileItStillShowsTheTitle)
{
    struct Case
    {
        const char* what;
        int row;
        const char* title;
        std::vector<std::string> left;
        // The offsets show which of the equal titles was removed: 1, 2, 3 means the second "dup"
        // (4) went, and 1, 3, 4 means the first (2).
        std::vector<double> offsets;
    };
    const Case cases[] = {
        {"the second of two equal titles", 3, "dup", {"a", "dup", "b"}, {1, 2, 3}},
        {"the first of two equal titles", 1, "dup", {"a", "b", "dup"}, {1, 3, 4}},
        {"a row that shows another title now: the first equal one", 0, "dup", {"a", "b", "dup"}, {1, 3, 4}},
        {"a row past the end: the first equal one", 9, "b", {"a", "dup", "dup"}, {1, 2, 4}},
        {"a title not listed", 1, "zzz", {"a", "dup", "b", "dup"}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project::SharedSetlist setlist;
        setlist.manager.replace_entries({"a", "dup", "b", "dup"}, {1, 2, 3, 4});
        WindowStandIn window(setlist);
        // The row counts if it still holds the clicked title, and otherwise the first equal title
        // is taken. Row 0 holds "a", so deleting "dup" there removes row 1, whose offset is 2.
        setlist_remove_entry(setlist, &window, c.row, c.title, 25.0);
        EXPECT_EQ(setlist.manager.titles(), c.left);
        EXPECT_EQ(setlist.manager.offsets(), c.offsets);
        if (c.left.size() < 4) {
            EXPECT_EQ(titles_of(window.rows), c.left);
        } else {
            // With nothing removed, the rows must not be written at all.
            EXPECT_EQ(window.writes, 0);
        }
    }
}

TEST(SetlistRowEdits, FilterRowsAreThatTracksCues)
{
    project::SharedSetlist setlist;
    setlist.manager.replace_entries({"Opener", "Quiet", "Closer"}, {0, 60, 120});
    project::SharedCueList cues;
    cues.set_cues("Opener", {{"Intro", 1.0, 0.0, 1}, {"Drop", 30.0, 0.0, 2}});
    cues.set_cues("Closer", {{"Outro", 5.0, 0.0, 3}});
    // These cues belong to a track that is not in the setlist, so no entry's filter can reach
    // them; they appear just when all cues are asked for.
    cues.set_cues("Not listed", {{"Elsewhere", 2.0, 0.0, 4}});
    const auto labels = [](const std::vector<CueTableRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            out.push_back(row.track + "/" + row.label);
        }
        return out;
    };
    EXPECT_EQ(labels(setlist_entry_cue_rows(setlist, cues, 0, 25.0)),
              (std::vector<std::string>{"Opener/Intro", "Opener/Drop"}));
    EXPECT_EQ(setlist_entry_cue_rows(setlist, cues, 0, 25.0).at(1).timecode, "00:00:30:00");
    EXPECT_TRUE(setlist_entry_cue_rows(setlist, cues, 1, 25.0).empty()) << "an entry without cues";
    EXPECT_TRUE(setlist_entry_cue_rows(setlist, cues, 3, 25.0).empty()) << "past the entries";
    // Of the negative indexes tried, -1 asks for all cues and -2 gives none, so a stray negative
    // number does not open the whole list.
    EXPECT_TRUE(setlist_entry_cue_rows(setlist, cues, -2, 25.0).empty());
    auto all = labels(setlist_entry_cue_rows(setlist, cues, -1, 25.0));
    // Sorted before comparing, so that the test does not depend on the order in which the tracks
    // come.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Closer/Outro", "Not listed/Elsewhere", "Opener/Drop",
                                             "Opener/Intro"}));
    EXPECT_EQ(labels(setlist_entry_cue_rows(setlist, cues, 2, 25.0)),
              (std::vector<std::string>{"Closer/Outro"}));
}

// The main window's deck titles, artists and the main waveform manager's keys the cue editor's retarget
// takes; the retargets recorded.
class OpenInCueEditor : public ::testing::Test
{
  protected:
    class Windows final : public controller::ControllerWindows
    {
      public:
        // Clearing has_main makes the main window vanish in the middle of a test, without building
        // another fixture.
        MainWindowInterface* main_window() override { return has_main ? &main : nullptr; }
        FakeMainWindow main;
        bool has_main = true;
    };

    class Keys final : public waveform::WaveformManager
    {
      public:
        Result<void> load_waveform_file(std::size_t, const std::string&) override { return {}; }
        Result<void> reload_deck_waveform(std::size_t) override { return {}; }
        void load_beatgrid(std::size_t) override {}
        void set_loop_region(std::size_t, waveform::LoopRegion) override {}
        // The deck number is part of the key, so a recorded retarget shows which deck was asked.
        // The other overrides do nothing.
        std::string deck_track_key(std::size_t deck) const override { return "key" + std::to_string(deck); }
        void zoom_by(std::size_t, double) override {}
        void zoom_in(std::size_t) override {}
        void zoom_out(std::size_t) override {}
        void reset_zoom(std::size_t) override {}
        void set_static_mode(bool) override {}
        std::optional<QImage> render_overview_image(std::size_t, int, int) override { return std::nullopt; }
    };

    OpenInCueEditor()
    {
        (void)qm::test::gui_app();
        decks.windows = &windows;
        decks.main_waveforms = &keys;
        // Each call is flattened to five strings so that whole lists can be compared. For an
        // unlinked call the deck is recorded as "-", since its number does not matter then.
        decks.retarget_cue_editor = [this](bool linked, std::size_t deck, const std::string& title,
                                           const std::string& artist, const std::string& key) {
            retargets.push_back(
                {linked ? "linked" : "unlinked", linked ? std::to_string(deck) : "-", title, artist, key});
        };
    }

    void show(int row, const QString& title, const QString& artist)
    {
        windows.main.app_bridge().deck(row)->set_title(title);
        windows.main.app_bridge().deck(row)->set_artist(artist);
    }

    Windows windows;
    Keys keys;
    controller::DeckHandlerContext decks;
    std::vector<std::vector<std::string>> retargets;
};

TEST_F(OpenInCueEditor, TheFirstDeckShowingTheTitleElseTheTitlesKey)
{
    show(1, "Opener", "First");
    show(4, "Opener", "Second");
    show(2, "(fuz) Fuzzy", "Band");
    show(3, "Opener ", "Spaced");
    // Decks 1 and 4 both show "Opener", and the lower one wins with its own artist and key.
    setlist_open_in_cue_editor(decks, "Opener");
    // Deck 2 shows "(fuz) Fuzzy", so the prefix has to be ignored in the match. The title passed
    // on is the setlist's "Fuzzy", not the deck's text.
    setlist_open_in_cue_editor(decks, "Fuzzy");
    setlist_open_in_cue_editor(decks, "Nowhere");
    // Letter case counts: "opener" matches no deck, so it opens unlinked under the MD5 of its own
    // spelling.
    setlist_open_in_cue_editor(decks, "opener");
    windows.has_main = false;
    // Without a main window there are no deck titles to compare, so a title that was linked a
    // moment ago now opens by its MD5 key, with no artist.
    setlist_open_in_cue_editor(decks, "Opener");
    const std::vector<std::vector<std::string>> expected = {
        {"linked", "1", "Opener", "First", "key1"},
        {"linked", "2", "Fuzzy", "Band", "key2"},
        {"unlinked", "-", "Nowhere", "", compute_md5_hex("Nowhere")},
        {"unlinked", "-", "opener", "", compute_md5_hex("opener")},
        {"unlinked", "-", "Opener", "", compute_md5_hex("Opener")},
    };
    EXPECT_EQ(retargets, expected);
    EXPECT_EQ(compute_md5_hex("Nowhere").size(), 32U);
}

TEST_F(OpenInCueEditor, ABlankTitleOpensNothing)
{
    // Deck 0 shows an empty title, which would equal the blank one. The blank test therefore has
    // to come before the search through the decks.
    show(0, "", "");
    for (const char* blank : {"", " ", " \t "}) {
        setlist_open_in_cue_editor(decks, blank);
    }
    EXPECT_TRUE(retargets.empty());
}

} // namespace
} // namespace qm::windows
