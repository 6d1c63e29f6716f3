// The setlist's additions, removals and the track look-up, exact and fuzzy.
#include "project/setlist.hpp"

#include "util/text.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qm::project {
namespace {

// Pushes to both vectors itself, because add_track would drop a repeated title. One title and one
// offset go in together, which keeps the index shared by the two vectors valid.
Setlist make_setlist(const std::vector<std::pair<std::string, double>>& entries, bool fuzzy = true,
                     float threshold = 0.8f)
{
    Setlist setlist;
    for (const auto& [title, offset] : entries) {
        setlist.titles().push_back(title); // equal titles as the window's edits make them
        setlist.offsets().push_back(offset);
    }
    setlist.fuzzy_matching = fuzzy;
    setlist.fuzzy_threshold = threshold;
    return setlist;
}

TEST(Setlist, FindsTrackOffsetsExactlyAndFuzzily)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, double>> entries;
        bool fuzzy;
        float threshold;
        std::string query;
        // In order: whether the match was fuzzy, then the offset. A miss is {false, 0}, the same
        // as an exact match at offset 0 would be, so the entries in the cases have offsets other
        // than 0.
        Setlist::Match expected;
    };
    // Entries are tried in order and the first that matches in either way wins. "abce" differs
    // from "abcd" in one of four letters, a similarity of 0.75: too little for 0.8, enough for
    // 0.75. Similarity does not exceed 1, so a threshold of 1.5 leaves exact titles and
    // containment. Titles that normalise to nothing match each other but no other title.
    const std::vector<Case> cases = {
        {"an earlier containment beats a later exact title",
         {{"Song A (Remix)", 10}, {"Song A", 20}},
         true,
         0.8f,
         "Song A",
         {true, 10}},
        {"exact only when fuzzy is off",
         {{"Song A (Remix)", 10}, {"Song A", 20}},
         false,
         0.8f,
         "Song A",
         {false, 20}},
        {"equal after normalisation", {{"song a", 5}}, true, 0.8f, "Song A!", {true, 5}},
        {"similarity below the threshold", {{"abcd", 7}}, true, 0.8f, "abce", {false, 0}},
        {"similarity at the threshold", {{"abcd", 7}}, true, 0.75f, "abce", {true, 7}},
        {"code points, not bytes", {{"café", 3}}, true, 0.75f, "cafe", {true, 3}},
        {"code points below the threshold", {{"café", 3}}, true, 0.8f, "cafe", {false, 0}},
        {"both normalise to nothing", {{"!!!", 9}}, true, 0.8f, "???", {true, 9}},
        {"only the title normalises to nothing", {{"!!!", 9}}, true, 0.8f, "Song", {false, 0}},
        {"only the query normalises to nothing", {{"Song", 9}}, true, 0.8f, "???", {false, 0}},
        {"exact while fuzzy is on reports exact", {{"Song", 4}}, true, 0.8f, "Song", {false, 4}},
        {"the first of equal titles", {{"X", 1}, {"X", 2}}, false, 0.8f, "X", {false, 1}},
        {"empty setlist", {}, true, 0.8f, "Song", {false, 0}},
        {"threshold 0 lets any title match", {{"abc", 1}, {"xyz", 2}}, true, 0.0f, "qqq", {true, 1}},
        {"threshold above 1 keeps containment",
         {{"abc", 1}, {"Intro ABC", 2}},
         true,
         1.5f,
         "xabcx",
         {true, 1}},
        {"threshold above 1 drops similarity", {{"abcd", 1}}, true, 1.5f, "abce", {false, 0}},
        {"a later entry matches",
         {{"Other", 1}, {"Night Drive - Part One (Radio Edit)", 2}},
         true,
         0.8f,
         "night drive part one",
         {true, 2}},
    };
    for (const auto& c : cases) {
        const Setlist setlist = make_setlist(c.entries, c.fuzzy, c.threshold);
        const auto match = setlist.find_track_offset(c.query);
        EXPECT_EQ(match.fuzzy, c.expected.fuzzy) << c.name;
        EXPECT_EQ(match.offset, c.expected.offset) << c.name;
    }
}

TEST(Setlist, SimilarityCountsCodePoints)
{
    // One of four code points differs, which gives 0.75. Counted in bytes, é would take two, and
    // the result would be 1 - 2/5 = 0.6.
    EXPECT_DOUBLE_EQ(title_similarity("café", "cafe"), 0.75);
    EXPECT_DOUBLE_EQ(title_similarity("kitten", "sitting"), 1.0 - 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(title_similarity("東京", "東京都"), 1.0 - 1.0 / 3.0);
    // Two empty titles need their own answer, since dividing by the longer length would be 0/0.
    EXPECT_DOUBLE_EQ(title_similarity("", ""), 1.0);
}

TEST(Setlist, TheLookUpAgreesWithTheFullSimilarityOnRandomTitles)
{
    // Few letters, so titles come near each other; some multi-byte ones.
    const std::vector<std::string> letters = {"a", "b", "c", "é", "東", " "};
    // The seed is fixed and the generator's sequence is set by the C++ standard. Picking with %
    // and not with a library distribution keeps the titles the same on every platform, so a
    // failure can be repeated.
    std::mt19937 rng(7);
    const auto random_title = [&] {
        std::string title;
        const std::size_t length = 1 + rng() % 12;
        for (std::size_t i = 0; i < length; ++i) {
            title += letters[rng() % letters.size()];
        }
        return title;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string entry = random_title();
        const std::string query = random_title();
        // The 8 must follow the number of thresholds in the list. They include values below 0 and
        // above 1, where similarity accepts everything or nothing.
        const float threshold =
            std::vector<float>{-0.5f, 0.0f, 0.3f, 0.5f, 0.75f, 0.8f, 1.0f, 1.5f}[rng() % 8];
        const std::string t = normalize_for_matching(entry);
        const std::string n = normalize_for_matching(query);
        bool expected = false;
        // Needs its own branch because find() reports an empty string inside any other, which
        // would make such a title match everything.
        if (t.empty() || n.empty()) {
            expected = t.empty() && n.empty();
        } else {
            // The float threshold is widened before comparing: 0.8f becomes about 0.80000001, so a
            // similarity of 0.8, one edit in five letters, falls just short. The look-up has to
            // compare the same way to agree here.
            expected = t.find(n) != std::string::npos || n.find(t) != std::string::npos ||
                       title_similarity(t, n) >= static_cast<double>(threshold);
        }
        const Setlist setlist = make_setlist({{entry, 1}}, true, threshold);
        const auto match = setlist.find_track_offset(query);
        // The single entry has offset 1 and a miss gives 0, so the offset alone tells whether the
        // look-up matched.
        ASSERT_EQ(match.offset == 1.0, expected || entry == query)
            << "'" << entry << "' '" << query << "' at " << threshold;
    }
}

TEST(Setlist, AddsOnceByExactTitleAndRemovesTheFirst)
{
    Setlist setlist;
    testing::internal::CaptureStdout();
    setlist.add_track("Song", 1);
    setlist.add_track("Song", 5);
    setlist.add_track("song", 2);
    // Just the second add prints: "song" differs in case and counts as a new title. The repeated
    // add does not update the entry either, so the offset stays 1 and not 5.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Track Song already in setlist, skipping add");
    EXPECT_EQ(setlist.titles(), (std::vector<std::string>{"Song", "song"}));
    EXPECT_EQ(setlist.offsets(), (std::vector<double>{1, 2}));

    Setlist twice = make_setlist({{"X", 1}, {"Y", 2}, {"X", 3}});
    // Title and offset must go together. Dropping the first X leaves offsets 2 and 3; removing
    // just the title would shift Y to offset 1.
    twice.remove_track("X");
    EXPECT_EQ(twice.titles(), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(twice.offsets(), (std::vector<double>{2, 3}));
    twice.remove_track("absent");
    EXPECT_EQ(twice.titles().size(), 2u);
}

} // namespace
} // namespace qm::project
