// Torn reads: a writer publishes decks at full speed, each publish keeping an invariant across the
// deck's words and its title, while reader threads check the invariant on every snapshot they take.
#include "feed/processing/live_deck_state.hpp"
#include "util/seq_locked.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qm::feed {
namespace {

using namespace std::chrono_literals;

// Publish n of deck k: length = 2 x position + 1, the beat position and BPM follow the position, and
// the title names the length.
DeckNumbers numbers_of(std::uint64_t n)
{
    DeckNumbers d;
    d.position = static_cast<double>(n);
    d.length = 2.0 * d.position + 1.0;
    d.beat_position = d.position * 4.0;
    d.bpm = d.position + 100.0;
    d.beat = static_cast<std::uint8_t>(n % 4 + 1);
    return d;
}

std::string title_of(const DeckNumbers& d)
{
    return "T" + std::to_string(static_cast<std::uint64_t>(d.length));
}

bool numbers_agree(const DeckNumbers& d)
{
    return d.length == 2.0 * d.position + 1.0 && d.beat_position == d.position * 4.0 &&
           d.bpm == d.position + 100.0 &&
           d.beat == static_cast<std::uint8_t>(static_cast<std::uint64_t>(d.position) % 4 + 1);
}

// Publish n of the live picture: live seconds = 2 x live offset + 1, the beat and BPM follow the
// offset, and Timecode B follows the live deck.
LiveSnapshot live_of(std::uint64_t n)
{
    LiveSnapshot l;
    l.live_offset = static_cast<double>(n);
    l.live_seconds = 2.0 * l.live_offset + 1.0;
    l.live_beat = n;
    l.live_beat_position = l.live_offset * 4.0;
    l.live_bpm = l.live_offset + 100.0;
    l.live_deck = static_cast<std::uint8_t>(n % kViewerDeckCount + 1);
    l.live_flag = n % 2 == 1;
    l.timecode_b_deck = l.live_deck;
    l.timecode_b_valid = l.live_flag;
    l.timecode_b_seconds = l.live_seconds + 1.0;
    return l;
}

bool live_agrees(const LiveSnapshot& l)
{
    const auto n = static_cast<std::uint64_t>(l.live_offset);
    return l.live_seconds == 2.0 * l.live_offset + 1.0 && l.live_beat == n &&
           l.live_beat_position == l.live_offset * 4.0 && l.live_bpm == l.live_offset + 100.0 &&
           l.live_deck == n % kViewerDeckCount + 1 && l.live_flag == (n % 2 == 1) &&
           l.timecode_b_deck == l.live_deck && l.timecode_b_valid == l.live_flag &&
           l.timecode_b_seconds == l.live_seconds + 1.0;
}

struct Tally
{
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> violations{0};
    std::atomic<std::uint64_t> went_back{0};
};

// Every publish changes the numbers and the title of one of the six decks, the routing and the live
// picture; readers take whole decks (with titles), numbers alone, the routing and the live picture
// (one of them through the audio output's own wait-free copy), and check each against its invariant.
TEST(DeckSnapshots, NoReaderSeesTwoPublishesMixed)
{
    LiveDeckState live;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> publishes{0};
    std::thread writer([&] {
        std::uint64_t n = 0;
        while (!done.load(std::memory_order_relaxed)) {
            ++n;
            const std::size_t k = n % kViewerDeckCount;
            const DeckNumbers d = numbers_of(n);
            live.publish_deck(k, d, title_of(d));
            DeckRouting routing;
            for (std::size_t r = 0; r < kViewerDeckCount; ++r) {
                routing.decks[r] = {static_cast<std::uint32_t>(n), static_cast<std::uint8_t>(n % 200)};
            }
            routing.mixer_source = static_cast<std::uint32_t>(n);
            live.publish_routing(routing);
            live.publish_live(live_of(n));
            publishes.store(n, std::memory_order_relaxed);
        }
    });

    Tally whole;
    Tally numbers;
    Tally routes;
    Tally pictures;
    Tally audio;
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            std::array<double, kViewerDeckCount> last{};
            while (!done.load(std::memory_order_relaxed)) {
                for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
                    const DeckSnapshot s = live.deck_snapshot(k);
                    whole.reads.fetch_add(1, std::memory_order_relaxed);
                    if (s.position != 0.0 && (!numbers_agree(s) || s.title != title_of(s))) {
                        whole.violations.fetch_add(1, std::memory_order_relaxed);
                    }
                    if (s.position < last[k]) {
                        whole.went_back.fetch_add(1, std::memory_order_relaxed);
                    }
                    last[k] = s.position;
                }
            }
        });
    }
    readers.emplace_back([&] {
        while (!done.load(std::memory_order_relaxed)) {
            for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
                const DeckNumbers d = live.deck_numbers(k);
                numbers.reads.fetch_add(1, std::memory_order_relaxed);
                if (d.position != 0.0 && !numbers_agree(d)) {
                    numbers.violations.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });
    readers.emplace_back([&] {
        while (!done.load(std::memory_order_relaxed)) {
            const DeckRouting routing = live.routing();
            routes.reads.fetch_add(1, std::memory_order_relaxed);
            bool same = routing.mixer_source == routing.decks[0].source_id;
            for (const DeckRoute& route : routing.decks) {
                same = same && route.source_id == routing.decks[0].source_id &&
                       route.source_deck == routing.mixer_source % 200;
            }
            // The start-up routing (before the writer's first publish) is no publish of the writer's.
            if (routing.mixer_source != 0 && !same) {
                routes.violations.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });

    // Any thread's take of the live picture, and the audio output's (exactly one such reader).
    auto check_live = [&done](Tally& tally, auto take) {
        double last = 0.0;
        while (!done.load(std::memory_order_relaxed)) {
            const LiveSnapshot l = take();
            tally.reads.fetch_add(1, std::memory_order_relaxed);
            if (l.live_deck != 0 && !live_agrees(l)) {
                tally.violations.fetch_add(1, std::memory_order_relaxed);
            }
            if (l.live_offset < last) {
                tally.went_back.fetch_add(1, std::memory_order_relaxed);
            }
            last = l.live_offset;
        }
    };
    readers.emplace_back([&] { check_live(pictures, [&live] { return live.live(); }); });
    readers.emplace_back([&] { check_live(audio, [&live] { return live.audio_live(); }); });

    std::this_thread::sleep_for(2s);
    done.store(true);
    writer.join();
    for (auto& reader : readers) {
        reader.join();
    }
    RecordProperty("publishes", std::to_string(publishes.load()));
    EXPECT_GT(publishes.load(), 1000U);
    EXPECT_GT(whole.reads.load(), 1000U);
    EXPECT_GT(numbers.reads.load(), 1000U);
    EXPECT_GT(routes.reads.load(), 1000U);
    EXPECT_GT(pictures.reads.load(), 1000U);
    EXPECT_GT(audio.reads.load(), 1000U);
    EXPECT_EQ(whole.violations.load(), 0U);
    EXPECT_EQ(whole.went_back.load(), 0U) << "a deck's snapshot went back to an older publish";
    EXPECT_EQ(numbers.violations.load(), 0U);
    EXPECT_EQ(routes.violations.load(), 0U);
    EXPECT_EQ(pictures.violations.load(), 0U);
    EXPECT_EQ(pictures.went_back.load(), 0U) << "the live picture went back to an older publish";
    EXPECT_EQ(audio.violations.load(), 0U);
    EXPECT_EQ(audio.went_back.load(), 0U) << "the audio output's picture went back to an older publish";
}

// A deck out of range reads as empty and publishing to it changes nothing.
TEST(DeckSnapshots, OutOfRangeDecksAreEmpty)
{
    LiveDeckState live;
    EXPECT_FALSE(live.publish_deck(kViewerDeckCount, numbers_of(3), "T7"));
    live.publish_deck_numbers(kViewerDeckCount, numbers_of(3));
    EXPECT_EQ(live.deck_snapshot(kViewerDeckCount), DeckSnapshot{});
    EXPECT_EQ(live.deck_numbers(kViewerDeckCount), DeckNumbers{});
    for (std::size_t k = 0; k < kViewerDeckCount; ++k) {
        EXPECT_EQ(live.deck_snapshot(k), DeckSnapshot{}) << k;
    }
}

// A record wider than a cache line comes back whole and in order.
TEST(SeqLocked, AWideRecordIsTakenWhole)
{
    struct Wide
    {
        std::array<std::uint64_t, 40> words{};
    };
    SeqLocked<Wide> cell;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        Wide w;
        for (std::uint64_t n = 1; !done.load(std::memory_order_relaxed); ++n) {
            w.words.fill(n);
            cell.publish(w);
        }
    });
    std::uint64_t torn = 0;
    std::uint64_t last = 0;
    std::uint64_t backwards = 0;
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        const Wide w = cell.read();
        for (std::uint64_t word : w.words) {
            torn += word != w.words[0] ? 1 : 0;
        }
        backwards += w.words[0] < last ? 1 : 0;
        last = w.words[0];
    }
    done.store(true);
    writer.join();
    EXPECT_EQ(torn, 0U);
    EXPECT_EQ(backwards, 0U);
    EXPECT_GT(last, 0U);
}

} // namespace
} // namespace qm::feed
