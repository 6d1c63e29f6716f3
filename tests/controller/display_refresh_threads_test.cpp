// The display refresh's frame read on the UI thread while the processing thread publishes the decks at
// the feed's full rate: each frame's deck numbers and title are of one publish, in every view.
#include "controller/display_refresh.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "windows/monitor/monitor_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace qm::controller {
namespace {

// Publish n of a deck: its title names n, its position is n seconds and its BPM 100 + n.
std::string title_of(std::uint64_t n)
{
    return "Track " + std::to_string(n);
}

feed::DeckNumbers numbers_of(std::uint64_t n)
{
    feed::DeckNumbers numbers;
    numbers.position = static_cast<double>(n);
    numbers.length = 2.0 * static_cast<double>(n) + 1.0;
    numbers.bpm = 100.0 + static_cast<double>(n);
    numbers.beat = static_cast<std::uint8_t>(1 + n % 4);
    return numbers;
}

TEST(DisplayRefreshThreads, EveryFrameShowsEachDecksNumbersWithTheirTitleWhileTheFeedPublishes)
{
    test::FakeWindows windows;
    for (auto& deck : windows.decks) {
        deck.visible = true;
    }
    windows.overlay.visible = true;
    test::subscribe_window_views(windows);
    windows::subscribe_monitor(windows.views(), windows.monitor.bridge);
    std::uint64_t frames = 0;
    std::uint64_t torn = 0;
    std::string first_torn;
    windows.views().subscribe(
        [&](const ui::RefreshFrame& frame) {
            ++frames;
            for (std::size_t k = 0; k < frame.decks.size(); ++k) {
                const ui::RefreshDeck& deck = frame.decks[k];
                const auto n = static_cast<std::uint64_t>(deck.position);
                const bool before_first = n == 0 && deck.title.empty() && deck.bpm == 0.0;
                if (!before_first && (deck.title != title_of(n) || deck.bpm != 100.0 + deck.position ||
                                      deck.beat != 1 + static_cast<int>(n % 4))) {
                    if (torn++ == 0) {
                        first_torn = "deck " + std::to_string(k + 1) + ": " + deck.title + " at " +
                                     std::to_string(deck.position) + " s, " + std::to_string(deck.bpm) +
                                     " BPM";
                    }
                }
            }
        },
        {});

    auto live = std::make_shared<feed::LiveDeckState>();
    auto display = std::make_shared<windows::DisplayChanges>();
    DisplayRefreshContext context;
    context.windows = &windows;
    context.live = live;
    context.display = display;
    context.fader_levels = std::make_shared<FaderLevels>();
    DisplayRefresh refresh(context);

    // 25 datagrams a millisecond for 2 s, each one deck's publish with its title, the live picture with
    // every 25th, as the processing thread publishes them.
    constexpr std::uint64_t kPerMillisecond = 25;
    constexpr std::uint64_t kMilliseconds = 2000;
    std::atomic<bool> done{false};
    std::uint64_t last = 0;
    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t ms = 0; ms < kMilliseconds; ++ms) {
            for (std::uint64_t i = 0; i < kPerMillisecond; ++i) {
                const std::uint64_t n = ms * kPerMillisecond + i + 1;
                live->publish_deck(n % 6, numbers_of(n), title_of(n));
                if (i == 0) {
                    feed::LiveSnapshot snapshot;
                    snapshot.live_seconds = static_cast<double>(n);
                    snapshot.live_flag = (ms / 100) % 2 == 0;
                    live->publish_live(snapshot);
                }
                display->note_change();
                last = n;
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
        done.store(true, std::memory_order_release);
    });
    // The UI thread ticks as fast as it can while the writer runs; bounded, should the writer stall.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < give_up) {
        refresh.tick();
    }
    writer.join();
    refresh.tick();

    EXPECT_EQ(torn, 0U) << first_torn;
    EXPECT_GT(frames, 100U);
    // The last tick shows each deck's last publish in the windows that show it.
    for (std::uint64_t n = last - 5; n <= last; ++n) {
        const int row = static_cast<int>(n % 6);
        const QString text = QString::fromLatin1(display_timecode_text(static_cast<double>(n), 30.0));
        EXPECT_EQ(windows.main_bridge().deck_or_empty(row).time_text(), text) << row;
        EXPECT_EQ(windows.monitor.bridge.deck_or_empty(row).time_text(), text) << row;
        EXPECT_EQ(windows.decks[std::size_t(row)].bridge.deck_or_empty(row).time_text(), text) << row;
        EXPECT_DOUBLE_EQ(windows.decks[std::size_t(row)].bridge.deck_or_empty(row).bpm(),
                         100.0 + static_cast<double>(n));
    }
}

} // namespace
} // namespace qm::controller
