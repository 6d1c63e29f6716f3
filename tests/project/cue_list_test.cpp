// The cue list's order, ids and by-id edits.
#include "project/cue_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::project {
namespace {

// Gives a track's ids in stored order, so a test can check the sort without spelling out whole
// cues. The result of cues_for_track is dereferenced unchecked and is null for an unknown title,
// so the track has to exist.
std::vector<std::uint32_t> ids_of(const CueList& list, const std::string& title)
{
    std::vector<std::uint32_t> ids;
    for (const Cue& cue : *list.cues_for_track(title)) {
        ids.push_back(cue.id);
    }
    return ids;
}

TEST(CueList, AddsSortStablyAndHandOutIdsInOrderOfCreation)
{
    CueList list;
    EXPECT_EQ(list.add_cue("T", 10, 1), 0u);
    EXPECT_EQ(list.add_cue("T", 5, 2), 1u);
    EXPECT_EQ(list.add_cue("T", 5, 3), 2u);
    // Id 0 at time 10 falls behind the two cues at 5, and of those two the one added first, id 1,
    // stays ahead of id 2.
    EXPECT_EQ(ids_of(list, "T"), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(list.cues_for_track("T")->front(), (Cue{"", 5, 2, 1, false}));

    // The moved cue stood last, so it stays last among the equal times.
    list.set_cue_time("T", 0, 5);
    EXPECT_EQ(ids_of(list, "T"), (std::vector<std::uint32_t>{1, 2, 0}));
    // A cue moved from first place keeps its place ahead of its new equals.
    list.set_cue_time("T", 1, 7);
    // The move to 7 has already put id 1 last, giving 2, 0, 1. The sort starts from that order, so
    // back at 5 the cue stays behind its equals; its earlier first place is not remembered.
    list.set_cue_time("T", 1, 5);
    EXPECT_EQ(ids_of(list, "T"), (std::vector<std::uint32_t>{2, 0, 1}));
}

// A plain less-than cannot order these values: NaN compares false with everything and -0.0 equals
// 0.0. The expected order runs from negative NaN through -inf, the negatives, -0.0, +0.0 and the
// positives to +inf and then NaN.
TEST(CueList, SortsByTheTotalOrderOfTimes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<double> added;
        std::vector<std::uint32_t> expected_ids; // ids are the order of adding
    };
    const std::vector<Case> cases = {
        {"-0 before +0", {0.0, -0.0}, {1, 0}},
        {"NaN after +inf", {nan, inf, 1.0}, {2, 1, 0}},
        {"negative NaN before -inf", {-inf, -nan, -1.0}, {1, 0, 2}},
        {"negatives ascending", {-1.0, -2.0, -1.5}, {1, 2, 0}},
        {"equal times keep their order", {3.0, 3.0, 3.0, 2.0}, {3, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        CueList list;
        for (double time : c.added) {
            list.add_cue("T", time, 0);
        }
        EXPECT_EQ(ids_of(list, "T"), c.expected_ids) << c.name;
    }
    // Past 20 cues the same order: every time equal but two, the first added cue moved to the end.
    CueList list;
    // A sort that is not stable can still leave equals in order when the list is short, so a
    // longer list is needed to tell the difference.
    for (int i = 0; i < 40; ++i) {
        // Id 0 gets NaN, the 19 even ids from 2 to 38 get -0.0 and the 20 odd ids get +0.0.
        list.add_cue("T", i == 0 ? nan : (i % 2 == 0 ? -0.0 : 0.0), 0);
    }
    const auto ids = ids_of(list, "T");
    EXPECT_EQ(ids.front(), 2u);
    // The 19 cues at -0.0 fill places 0 to 18, so place 19 holds the first cue at +0.0, which is
    // id 1.
    EXPECT_EQ(ids[19], 1u);
    EXPECT_EQ(ids.back(), 0u);
}

TEST(CueList, ByIdEditsHitTheFirstCueWithThatId)
{
    const auto two_with_id_4 = [] {
        CueList list;
        // add_cue counts upwards, so the repeated id 4 has to come in through set_cues, which
        // keeps the ids it is given.
        list.set_cues("T", {{"a", 1, 10, 4, false}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}});
        return list;
    };
    struct Case
    {
        const char* name;
        void (*edit)(CueList&);
        // The whole track is compared, so an edit that also reached "b", the second cue with id 4,
        // would fail the case.
        std::vector<Cue> expected;
    };
    const std::vector<Case> cases = {
        {"remove",
         [](CueList& l) { l.remove_cue("T", 4); },
         {{"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
        {"label",
         [](CueList& l) { l.set_cue_label("T", 4, "x"); },
         {{"x", 1, 10, 4, false}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
        {"time",
         [](CueList& l) { l.set_cue_time("T", 4, 9); },
         {{"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}, {"a", 9, 10, 4, false}}},
        {"beatgrid, no re-sort",
         [](CueList& l) { l.set_cue_beatgrid("T", 4, -1); },
         {{"a", 1, -1, 4, false}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
        {"beat sync",
         [](CueList& l) { l.set_cue_beat_sync("T", 4, true); },
         {{"a", 1, 10, 4, true}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
        {"unknown id",
         [](CueList& l) { l.set_cue_label("T", 99, "x"); },
         {{"a", 1, 10, 4, false}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
        {"unknown track",
         [](CueList& l) {
             l.remove_cue("U", 4);
             l.set_cue_label("U", 4, "x");
             l.set_cue_time("U", 4, 0);
         },
         {{"a", 1, 10, 4, false}, {"b", 2, 20, 4, false}, {"c", 3, 30, 5, false}}},
    };
    for (const auto& c : cases) {
        CueList list = two_with_id_4();
        c.edit(list);
        EXPECT_EQ(*list.cues_for_track("T"), c.expected) << c.name;
        // Null means the title is unknown, so an edit aimed at "U" must not have created that
        // track.
        EXPECT_EQ(list.cues_for_track("U"), nullptr) << c.name;
    }
}

TEST(CueList, IdsAreNeverReusedUntilClear)
{
    CueList list;
    list.add_cue("A", 1, 0);
    const std::uint32_t last = list.add_cue("B", 2, 0);
    list.remove_cue("B", last);
    // The emptied track stays, with an empty list, in its place.
    ASSERT_NE(list.cues_for_track("B"), nullptr);
    EXPECT_TRUE(list.cues_for_track("B")->empty());
    EXPECT_EQ(list.track_order(), (std::vector<std::string>{"A", "B"}));
    // Id 1 was the highest and is free again, yet the new cue gets 2: removing a cue does not turn
    // the counter back, so an id still held elsewhere cannot come to name another cue.
    EXPECT_EQ(list.add_cue("B", 3, 0), 2u);

    list.clear();
    EXPECT_TRUE(list.track_order().empty());
    EXPECT_EQ(list.cues_for_track("A"), nullptr);
    EXPECT_EQ(list.add_cue("", 0, 0), 0u); // the empty title is an ordinary key
    EXPECT_EQ(list.cue_ids(), (std::vector<std::uint32_t>{0}));
}

TEST(CueList, TitlesAreExactBytesAndWalksFollowArrival)
{
    CueList list;
    // These titles differ by case, by a trailing space, or by a composed é against an e with a
    // combining accent (the bytes cc 81). Any folding, trimming or normalising would merge some of
    // them.
    for (const char* title : {"zeta", "Zeta", "alpha", "zeta ", "café", "cafe\xcc\x81"}) {
        list.add_cue(title, 0, 0);
    }
    list.add_cue("alpha", -1, 0);
    EXPECT_EQ(list.track_order(),
              (std::vector<std::string>{"zeta", "Zeta", "alpha", "zeta ", "café", "cafe\xcc\x81"}));
    // Id 6 has time -1 and so stands ahead of id 2 within "alpha", while the track itself keeps
    // its third place.
    EXPECT_EQ(list.cue_ids(), (std::vector<std::uint32_t>{0, 1, 6, 2, 3, 4, 5}));
}

TEST(CueList, LoadedCuesKeepIdsAndSetTheCounterPastTheLargest)
{
    CueList list;
    list.append_loaded("T", {"", 2, 0, 3, false});
    list.append_loaded("U", {"", 0, 0, 7, false});
    list.append_loaded("T", {"", 1, 0, 5, false});
    list.append_loaded("T", {"", 1, 0, 3, false});
    list.finish_load();
    // In file order the cues are id 3 at time 2, id 5 at time 1 and id 3 at time 1. Sorting moves
    // the first to the end, and the repeated id 3 is kept.
    EXPECT_EQ(ids_of(list, "T"), (std::vector<std::uint32_t>{5, 3, 3}));
    // The largest id, 7, is in the other track: the counter covers the whole list.
    EXPECT_EQ(list.next_cue_id(), 8u);
    EXPECT_EQ(list.add_cue("U", 0, 0), 8u);
    CueList empty;
    empty.finish_load();
    // With no cue the counter is 0, not the 1 that a largest id of 0 would give.
    EXPECT_EQ(empty.next_cue_id(), 0u);
}

} // namespace
} // namespace qm::project
