// Live deck state: source-to-viewer-deck lookup, titles and known sources.
#include "feed/processing/live_deck_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace qm::feed {
namespace {

// Publishing replaces the whole routing, so the other five routes and the mixer source are read
// first and written back unchanged. `k` is the zero-based viewer deck, while `deck` is the
// source's own number, counted from 1.
void assign(LiveDeckState& state, std::size_t k, std::uint32_t source, std::uint8_t deck)
{
    DeckRouting routing = state.routing();
    routing.decks[k] = DeckRoute{source, deck};
    state.publish_routing(routing);
}

// Goes through the whole record for the same reason, which keeps the frame rate and offsets as
// they were.
void set_deck_count(LiveDeckState& state, std::uint8_t count)
{
    LiveConfiguration configuration = state.configuration();
    configuration.deck_count = count;
    state.publish_configuration(configuration);
}

TEST(LiveDeckState, StartValues)
{
    LiveDeckState state;
    EXPECT_EQ(state.configuration().deck_count, 4);
    EXPECT_EQ(state.configuration().frame_rate, 30.0);
    EXPECT_EQ(state.live().live_pitch, 1.0);
    // Each viewer deck starts on the source deck of the same number, index 0 on deck 1 up to index
    // 5 on deck 6, including the two beyond the start count of 4.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(state.deck(k).source_deck, k + 1);
}

TEST(LiveDeckState, FindViewerDeckTable)
{
    constexpr std::uint32_t kA = 0x0a000001; // 10.0.0.1
    constexpr std::uint32_t kB = 0x0a000002;
    struct Case
    {
        const char* name;
        std::uint8_t deck_count;
        std::uint32_t source;
        std::uint8_t source_deck;
        std::optional<std::size_t> expected;
    };
    // Viewer decks: 0 = (A,1) 1 = (A,2) 2 = (B,1) 3 = (B,1) duplicate, 4 = (A,5) 5 = (B,6).
    const std::vector<Case> cases = {
        {"count 0 considers only deck 1", 0, kA, 1, 0},
        {"count 0 ignores deck 2", 0, kA, 2, std::nullopt},
        {"count 4 finds deck 2", 4, kA, 2, 1},
        {"duplicate: the lower deck wins", 4, kB, 1, 2},
        {"count 4: deck 5 never matches", 4, kA, 5, std::nullopt},
        {"count 4: deck 6 never matches", 4, kB, 6, std::nullopt},
        {"count 6 finds deck 5", 6, kA, 5, 4},
        {"count 6 finds deck 6", 6, kB, 6, 5},
        {"count above 6 is capped", 9, kB, 6, 5},
        {"source and deck must both match", 6, kB, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        LiveDeckState state;
        assign(state, 0, kA, 1);
        assign(state, 1, kA, 2);
        assign(state, 2, kB, 1);
        assign(state, 3, kB, 1);
        assign(state, 4, kA, 5);
        assign(state, 5, kB, 6);
        set_deck_count(state, c.deck_count);
        // The count is held between 1 and 6 for the search: 0 still looks at index 0, and 9 looks
        // no further than index 5.
        EXPECT_EQ(find_viewer_deck(state, c.source, c.source_deck), c.expected) << c.name;
    }
}

TEST(LiveDeckState, FindBySourceDeckIgnoresSource)
{
    LiveDeckState state;
    assign(state, 0, 1, 3);
    assign(state, 1, 2, 3);
    EXPECT_EQ(find_viewer_deck_by_source_deck(state, 3), 0U);
    // Decks 0 and 1 both gave up their start values for 3, so no route holds source deck 1 any
    // more.
    EXPECT_EQ(find_viewer_deck_by_source_deck(state, 1), std::nullopt);
}

TEST(LiveDeckState, KnownSources)
{
    LiveDeckState state;
    assign(state, 1, 0x0a000001, 2);
    assign(state, 5, 0x0a000006, 2); // beyond the four active decks
    DeckRouting routing = state.routing();
    routing.mixer_source = 0x0a000009;
    state.publish_routing(routing);
    EXPECT_TRUE(is_known_source(state, 0x0a000001));
    EXPECT_TRUE(is_known_source(state, 0x0a000009));
    EXPECT_FALSE(is_known_source(state, 0x0a000006));
    EXPECT_FALSE(is_known_source(state, 0x0a000007));
    EXPECT_FALSE(is_known_source(state, 0)); // unassigned decks hold 0
    // With six decks in use index 5 is searched as well, and the address refused above becomes
    // known.
    set_deck_count(state, 6);
    EXPECT_TRUE(is_known_source(state, 0x0a000006));
}

TEST(LiveDeckState, ChooseSourceDeckSwapsWithTheDeckThatHadIt)
{
    struct Case
    {
        const char* name;
        std::uint8_t deck;
        std::uint8_t source_deck;
        std::array<std::uint8_t, 6> expected;
        // Index of the deck that gave up its number: deck 6 asking for 3 finds it at index 2,
        // which receives 6 in exchange. Empty when nobody held the number, when the deck already
        // had it or when the deck is outside 1 to 6.
        std::optional<std::size_t> other;
    };
    const Case cases[] = {
        {"swap 1 and 2", 1, 2, {2, 1, 3, 4, 5, 6}, 1},
        {"swap 6 and 3", 6, 3, {1, 2, 6, 4, 5, 3}, 2},
        {"nobody has 9", 3, 9, {1, 2, 9, 4, 5, 6}, std::nullopt},
        {"its own deck", 4, 4, {1, 2, 3, 4, 5, 6}, std::nullopt},
        {"deck 0", 0, 2, {1, 2, 3, 4, 5, 6}, std::nullopt},
        {"deck 7", 7, 2, {1, 2, 3, 4, 5, 6}, std::nullopt},
    };
    for (const Case& c : cases) {
        DeckRouting routing;
        // Gives deck 1 an address of its own, so the swap of 1 and 2 shows that only the deck
        // numbers trade places.
        routing.decks[0].source_id = 0x0a000001;
        EXPECT_EQ(choose_source_deck(routing, c.deck, c.source_deck), c.other) << c.name;
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(routing.decks[k].source_deck, c.expected[k]) << c.name << " deck " << k + 1;
        // Source addresses stay with their viewer deck.
        EXPECT_EQ(routing.decks[0].source_id, 0x0a000001U) << c.name;
    }
}

// A reader never sees part of a publish: one writer flips two decks between two sources while
// readers check every snapshot, whole or per deck, against the two routings.
TEST(LiveDeckState, SnapshotsNeverShowHalfAPublish)
{
    LiveDeckState state;
    DeckRouting first;
    first.decks[0] = DeckRoute{0x0a000001, 1};
    first.decks[1] = DeckRoute{0x0a000002, 2};
    first.mixer_source = 0x0a000001;
    // The second routing trades both routes and the mixer source, so a mixture of the two equals
    // neither.
    DeckRouting second = first;
    second.decks[0] = DeckRoute{0x0a000002, 2};
    second.decks[1] = DeckRoute{0x0a000001, 1};
    second.mixer_source = 0x0a000002;
    // Published before the readers start, because the start routing matches neither record and
    // would be counted as torn.
    state.publish_routing(first);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            // Relaxed is enough, as the flag only ends the loop and `torn` is read after the
            // joins.
            while (!done.load(std::memory_order_relaxed)) {
                const DeckRouting seen = state.routing();
                if (seen != first && seen != second)
                    torn.fetch_add(1);
                const DeckRoute one = state.deck(0);
                if (one != first.decks[0] && one != second.decks[0])
                    torn.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200000; ++i)
        state.publish_routing(i % 2 == 0 ? second : first);
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(LiveDeckState, TitlesAndSourceText)
{
    LiveDeckState state;
    EXPECT_TRUE(state.publish_deck(2, DeckNumbers{}, "Song"));
    // The result reports a change, so publishing the same numbers and title again gives false.
    EXPECT_FALSE(state.publish_deck(2, DeckNumbers{}, "Song"));
    EXPECT_EQ(state.deck_titles()[2], "Song");
    EXPECT_EQ(state.deck_title(7), "");
    // The highest byte comes first: 0xc0, 0xa8, 0x01, 0x05 read as 192, 168, 1 and 5.
    EXPECT_EQ(source_id_to_text(0xc0a80105), "192.168.1.5");
}

} // namespace
} // namespace qm::feed
