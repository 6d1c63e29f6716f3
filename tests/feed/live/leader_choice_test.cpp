// HTP and LHTP leader choice tables and the per-thread track-key slots.
#include "feed/live/leader_choice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::feed {
namespace {

// Checks which deck takes the lead when a fader moves, under one rule where the highest level wins
// and another where a tie goes to the latest rise. Each table row replays earlier messages into
// fresh levels, then compares the outcome of one last message. Further tests cover levels that
// stay stored between calls, track keys held per thread, and the posts to the mediator when the
// choice differs from the live deck.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FaderMessage
{
    std::uint8_t deck;
    float level;
    // Deck that is live when the message arrives, 0 for none. It is an input to each call, so a
    // row can state a live deck that differs from the last choice.
    std::uint8_t current;
};

struct ChoiceCase
{
    const char* name;
    std::size_t deck_limit;
    std::vector<FaderMessage> before; // earlier messages; their outcomes are not checked
    FaderMessage message;
    // Empty when the live deck stays as it is; a row therefore cannot tell an ignored message from
    // a lead that was kept.
    std::optional<std::uint8_t> expected;
};

TEST(LeaderChoice, HtpTable)
{
    const std::vector<ChoiceCase> cases = {
        {"no live deck: a level of 0 still picks the lowest deck", 4, {}, {3, 0.0F, 0}, 1},
        {"no live deck: the highest level wins", 4, {{2, 0.3F, 0}}, {3, 0.7F, 0}, 3},
        {"tie with the live deck keeps it", 4, {{2, 0.8F, 2}}, {1, 0.8F, 2}, std::nullopt},
        {"strictly above the live deck takes over", 4, {{2, 0.8F, 2}}, {1, 0.81F, 2}, 1},
        {"equal challengers: lowest number", 6, {{1, 0.2F, 1}, {4, 0.9F, 1}}, {2, 0.9F, 1}, 2},
        {"deck above the count is stored, never chosen", 4, {{1, 0.5F, 1}}, {5, 1.0F, 1}, std::nullopt},
        {"deck 6 counts with six decks", 6, {{1, 0.5F, 1}}, {6, 1.0F, 1}, 6},
        {"all levels 0 with a live deck: no change", 4, {}, {2, 0.0F, 1}, std::nullopt},
        {"NaN never wins", 4, {{1, 0.5F, 1}}, {2, kNaN, 1}, std::nullopt},
        {"NaN on the live deck loses to a real level", 4, {{1, kNaN, 1}}, {2, 0.1F, 1}, 2},
        {"deck count 0 means one deck", 1, {{1, 0.1F, 1}}, {2, 1.0F, 1}, std::nullopt},
        {"deck number 0 is ignored", 4, {}, {0, 1.0F, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Levels carry over from call to call, so a new object per row keeps the faders of one
        // case out of the next.
        LeaderLevels levels;
        for (const auto& m : c.before)
            (void)levels.choose_htp(m.deck, m.level, m.current, c.deck_limit);
        EXPECT_EQ(levels.choose_htp(c.message.deck, c.message.level, c.message.current, c.deck_limit),
                  c.expected)
            << c.name;
    }
}

TEST(LeaderChoice, HtpStoresLevelAboveCount)
{
    LeaderLevels levels;
    EXPECT_EQ(levels.choose_htp(5, 1.0F, 1, 4), std::nullopt);
    EXPECT_EQ(levels.level(5), 1.0F);
    // Once the count grows to six, the stored level decides.
    EXPECT_EQ(levels.choose_htp(1, 0.5F, 1, 6), 5);
}

TEST(LeaderChoice, LhtpTable)
{
    // In the row that hands the lead back, deck 1 wins the tie at 1.0 by rising after deck 2. Deck
    // 2 then drops to 0.5 and returns to 1.0, which makes it the last to rise, so it leads again.
    const std::vector<ChoiceCase> cases = {
        {"highest level leads", 4, {{1, 0.4F, 0}}, {2, 0.6F, 1}, 2},
        {"tie goes to the fader that rose last", 4, {{2, 1.0F, 0}}, {1, 1.0F, 2}, 1},
        {"lowering and raising hands the lead back",
         4,
         {{2, 1.0F, 0}, {1, 1.0F, 2}, {2, 0.5F, 1}},
         {2, 1.0F, 1},
         2},
        {"same level again is no rise", 4, {{1, 1.0F, 0}, {2, 1.0F, 1}}, {1, 1.0F, 2}, std::nullopt},
        {"all levels 0: nothing", 4, {}, {1, 0.0F, 0}, std::nullopt},
        {"negative levels: nothing", 4, {}, {3, -0.5F, 0}, std::nullopt},
        {"deck above the count is ignored", 4, {{1, 0.2F, 1}}, {5, 1.0F, 1}, std::nullopt},
        {"the live deck already leads", 4, {{1, 0.5F, 0}}, {1, 0.9F, 1}, std::nullopt},
        {"NaN neither rises nor ties", 4, {{1, 0.5F, 1}}, {2, kNaN, 1}, std::nullopt},
        {"a NaN deck does not block the others", 4, {{1, kNaN, 0}}, {2, 0.5F, 0}, 2},
        {"deck count 0 means one deck", 1, {}, {2, 1.0F, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        LeaderLevels levels;
        for (const auto& m : c.before)
            (void)levels.choose_lhtp(m.deck, m.level, m.current, c.deck_limit);
        EXPECT_EQ(levels.choose_lhtp(c.message.deck, c.message.level, c.message.current, c.deck_limit),
                  c.expected)
            << c.name;
    }
}

// Here a deck above the count leaves no stored level, while the highest-level rule keeps one that
// can decide later when the count grows.
TEST(LeaderChoice, LhtpIgnoresDeckAboveCountEntirely)
{
    LeaderLevels levels;
    EXPECT_EQ(levels.choose_lhtp(5, 1.0F, 0, 4), std::nullopt);
    EXPECT_EQ(levels.level(5), 0.0F);
}

TEST(DeckTrackKeys, SlotsStartEmptyAndArePerThread)
{
    EXPECT_FALSE(deck_track_key_equals(0, "abc"));
    // An unused slot equals the empty key, so a match on an empty key does not show that a track
    // was remembered.
    EXPECT_TRUE(deck_track_key_equals(0, ""));
    remember_deck_track_key(0, "abc");
    EXPECT_TRUE(deck_track_key_equals(0, "abc"));
    EXPECT_FALSE(deck_track_key_equals(0, "ab"));
    EXPECT_FALSE(deck_track_key_equals(1, "abc"));
    remember_reloaded_deck_track_key(5, "k5");
    EXPECT_TRUE(deck_track_key_equals(5, "k5"));
    // Index 5 still holds a key, but 6 does not match even the empty key, which tells an index out
    // of range from an unused slot.
    EXPECT_FALSE(deck_track_key_equals(6, ""));
    // Starts as true so that the check below passes just when the thread has run and overwritten
    // it with false.
    bool other_thread_sees = true;
    std::thread([&] { other_thread_sees = deck_track_key_equals(0, "abc"); }).join();
    EXPECT_FALSE(other_thread_sees);
}

} // namespace
} // namespace qm::feed

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"

namespace qm::feed {
namespace {

TEST(LeaderChoice, ChoosersPostTheLiveDeckToTheMediator)
{
    LiveDeckState state;
    LiveConfiguration configuration = state.configuration();
    configuration.deck_count = 4;
    state.publish_configuration(configuration);
    // A new thread starts with its own thread-local state, so nothing that earlier tests left on
    // the main thread can influence the choices.
    std::thread([&] {
        qm::testing::RecordingMediatorSender mediator;
        choose_leader_deck(2, 0.7F, 1, state, mediator); // deck 1 has never moved: 0
        choose_leader_deck(2, 0.7F, 2, state, mediator); // already live: nothing
        update_deck_level(state, 3, 0.9F, 2, mediator);
        update_deck_level(state, 3, 0.9F, 3, mediator);
        const std::vector<MediatorMessage> expected = {
            mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 2.0},
            mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 3.0},
        };
        EXPECT_EQ(mediator.posted(), expected);
        // A mediator that has shut down refuses the post; nothing else happens.
        mediator.close();
        // Deck 1 at 1.0 beats live deck 3 at 0.9, so a post is attempted and the refusal can be
        // counted.
        update_deck_level(state, 1, 1.0F, 3, mediator);
        EXPECT_EQ(mediator.refused_count(), 1U);
    }).join();
}

} // namespace
} // namespace qm::feed
