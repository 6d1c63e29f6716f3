// The controller pump's batch: refreshes merge behind what they followed, the batch is bounded.
#include "windows/pending_commands.hpp"

#include <gtest/gtest.h>

namespace qm::windows {
namespace {

namespace ac = app_command;

// These tests fill a PendingCommands batch through add, check the result each add reports, and
// then compare what take hands back with the exact list expected. A display refresh or display
// value that repeats one already waiting answers kMerged: the older one gives up its place and the
// newer goes to the end. Commands without such a match keep the order in which they arrived. Once
// the limit is reached an unmatched command answers kDropped, though a second constructor argument
// adds room that some commands may still use. Taking the batch empties it and forgets what could
// be merged with.
TEST(PendingCommands, RepeatedRefreshesMergeAtTheEndAndOtherCommandsKeepTheirOrder)
{
    PendingCommands pending(16);
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{1}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::TrackChanged{"A", "", "", 1}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{2}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::RefreshCueListWindow{}), PendingCommands::Added::kAdded);
    // Matching goes by deck as well as by kind: this meets deck 1's refresh from the first add,
    // while deck 2's stays where it was.
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{1}), PendingCommands::Added::kMerged);
    EXPECT_EQ(pending.add(ac::RefreshCueListWindow{}), PendingCommands::Added::kMerged);
    EXPECT_EQ(pending.add(ac::ReloadDeck{3}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::ReloadDeck{3}), PendingCommands::Added::kAdded);      // not a refresh
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{9}), PendingCommands::Added::kAdded); // no deck 9: kept
    // Nine adds, two of them merged, leave seven commands.
    EXPECT_EQ(pending.size(), 7U);

    // Deck 1's refresh now runs after the track change it would otherwise have come before.
    const std::vector<AppCommand> expected{ac::TrackChanged{"A", "", "", 1},
                                           ac::RefreshDeckCues{2},
                                           ac::RefreshDeckCues{1},
                                           ac::RefreshCueListWindow{},
                                           ac::ReloadDeck{3},
                                           ac::ReloadDeck{3},
                                           ac::RefreshDeckCues{9}};
    EXPECT_EQ(pending.take(), expected);
    EXPECT_EQ(pending.size(), 0U);
    EXPECT_TRUE(pending.take().empty());
    // A refresh taken is new again.
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{1}), PendingCommands::Added::kAdded);
}

TEST(PendingCommands, AFullBatchDropsNewCommandsButStillMergesRefreshes)
{
    PendingCommands pending(3);
    ASSERT_EQ(pending.add(ac::RefreshSetlistWindow{}), PendingCommands::Added::kAdded);
    ASSERT_EQ(pending.add(ac::ReloadDeck{1}), PendingCommands::Added::kAdded);
    ASSERT_EQ(pending.add(ac::ReloadDeck{2}), PendingCommands::Added::kAdded);
    // Three of three places are taken. Deck 4's refresh is dropped as well, because no earlier
    // refresh for that deck waits for it to replace.
    EXPECT_EQ(pending.add(ac::ReloadDeck{3}), PendingCommands::Added::kDropped);
    EXPECT_EQ(pending.add(ac::RefreshDeckCues{4}), PendingCommands::Added::kDropped);
    // A flood of one refresh stays one command, and the holes it leaves are reclaimed.
    for (int i = 0; i < 10000; ++i) {
        // A merge needs no free place, so it succeeds in a full batch. The ASSERT form stops at
        // the first failure instead of printing thousands.
        ASSERT_EQ(pending.add(ac::RefreshSetlistWindow{}), PendingCommands::Added::kMerged);
    }
    // The setlist refresh was added first but comes out last, since each merge moved it behind the
    // two reloads.
    EXPECT_EQ(pending.size(), 3U);
    const std::vector<AppCommand> expected{ac::ReloadDeck{1}, ac::ReloadDeck{2}, ac::RefreshSetlistWindow{}};
    EXPECT_EQ(pending.take(), expected);
}

TEST(PendingCommands, DisplayValuesMergeToTheNewestOnePerModel)
{
    PendingCommands pending(64);
    EXPECT_EQ(pending.add(ac::FaderLevel{0.1F, 1}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::FaderLevel{0.2F, 2}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::SourceListChanged{}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::NextCue{"A", 4, true}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::CrossfaderLevel{0.1F}), PendingCommands::Added::kAdded);
    // The last round settles the order: deck 1's fader, the source list, the next cue, the
    // crossfader. Deck 2's fader is not sent again, so it ends up in front of them.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(pending.add(ac::FaderLevel{0.3F, 1}), PendingCommands::Added::kMerged);
        ASSERT_EQ(pending.add(ac::SourceListChanged{}), PendingCommands::Added::kMerged);
        // The title and number differ from the waiting NextCue{"A", 4, true}, yet it still merges:
        // its contents are not part of the match.
        ASSERT_EQ(pending.add(ac::NextCue{"B", 3, true}), PendingCommands::Added::kMerged);
        ASSERT_EQ(pending.add(ac::CrossfaderLevel{0.9F}), PendingCommands::Added::kMerged);
    }
    EXPECT_EQ(pending.add(ac::FaderLevel{0.5F, 7}), PendingCommands::Added::kAdded); // no deck 7: kept
    EXPECT_EQ(pending.size(), 6U);
    // The newest of each, in the order of their newest arrival (deck 1's level last moved after deck 2's).
    const std::vector<AppCommand> expected{ac::FaderLevel{0.2F, 2},   ac::FaderLevel{0.3F, 1},
                                           ac::SourceListChanged{},   ac::NextCue{"B", 3, true},
                                           ac::CrossfaderLevel{0.9F}, ac::FaderLevel{0.5F, 7}};
    EXPECT_EQ(pending.take(), expected);
}

TEST(PendingCommands, TheOperatorsCommandsUseTheReserveOnceDisplayValuesFillTheBatch)
{
    // Two ordinary places and two in reserve, so at most four commands can wait.
    PendingCommands pending(2, 2);
    ASSERT_EQ(pending.add(ac::LoopChanged{}), PendingCommands::Added::kAdded);
    ASSERT_EQ(pending.add(ac::CueFired{"x"}), PendingCommands::Added::kAdded);
    // With two waiting, the ordinary places are gone and this value has no earlier one to replace.
    // CopyDeck and TrackChanged then take the reserve as numbers three and four, and SwapDecks
    // finds nothing left.
    EXPECT_EQ(pending.add(ac::NextCue{"y", 1, false}), PendingCommands::Added::kDropped);
    EXPECT_EQ(pending.add(ac::CopyDeck{1, 2}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::TrackChanged{"T", "", "", 1}), PendingCommands::Added::kAdded);
    EXPECT_EQ(pending.add(ac::SwapDecks{1, 2}), PendingCommands::Added::kDropped);
    EXPECT_EQ(pending.size(), 4U);
}

} // namespace
} // namespace qm::windows
