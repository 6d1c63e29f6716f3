// One copy of a track's waveform for every window: shared while held, freed with the last holder,
// read afresh for a changed file or another key.
#include "waveform/shared_waveforms.hpp"

#include "waveform_fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qm::waveform::test {
namespace {

// The waveform record deck `deck` of a manager holds; none for an empty slot or no waveform.
std::shared_ptr<const WaveformData> held_by(DeckWaveformManager& manager, std::size_t deck)
{
    std::shared_ptr<const WaveformData> out;
    manager.with_renderer(deck, [&](WaveformRenderer& r) { out = r.waveform(); });
    return out;
}

// Three windows' managers over one cache folder, each set up on recording GPU halves.
struct ThreeWindows
{
    ManagerRig main;
    DeckWaveformManager monitor{main.cache};
    DeckWaveformManager deck_window{main.cache};

    ThreeWindows()
    {
        monitor.init_gpu_all_decks(main.factory());
        deck_window.init_gpu_all_decks(main.factory());
    }
};

TEST(SharedWaveforms, WindowsShowingATrackShareOneCopyFreedWithTheLastHolder)
{
    ThreeWindows windows;
    windows.main.put_rwf("track", rwf(2, 3000));
    const std::size_t held_before = SharedWaveforms::process().held();
    for (DeckWaveformManager* manager : {&windows.main.manager, &windows.monitor, &windows.deck_window}) {
        ASSERT_TRUE(manager->load_waveform_file(2, "track"));
    }
    auto main = held_by(windows.main.manager, 2);
    ASSERT_TRUE(main);
    EXPECT_EQ(held_by(windows.monitor, 2), main);
    EXPECT_EQ(held_by(windows.deck_window, 2), main);
    EXPECT_EQ(SharedWaveforms::process().held(), held_before + 1);
    EXPECT_EQ(main.use_count(), 4) << "three renderers and this test";

    // Two decks of one window holding the same track share it too; a reload keeps the copy.
    ASSERT_TRUE(windows.main.manager.load_waveform_file(3, "track"));
    EXPECT_EQ(held_by(windows.main.manager, 3), main);
    ASSERT_TRUE(windows.monitor.reload_deck_waveform(2));
    EXPECT_EQ(held_by(windows.monitor, 2), main);

    // Hiding a window (its GPU halves go) keeps the copy; its decks are left as they were.
    windows.deck_window.release_gpu(2);
    EXPECT_EQ(held_by(windows.deck_window, 2), main);

    // Every holder lets go: the copy is freed.
    const std::weak_ptr<const WaveformData> watched = main;
    windows.main.manager.clear_deck(2);
    windows.main.manager.clear_deck(3);
    windows.monitor.with_renderer(2, [](WaveformRenderer& r) { r.clear_waveform_data(); });
    windows.deck_window.clear_deck(2);
    EXPECT_FALSE(watched.expired()) << "this test still holds it";
    EXPECT_EQ(SharedWaveforms::process().held(), held_before + 1);
    main.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(SharedWaveforms::process().held(), held_before);

    // The next load reads the file again.
    ASSERT_TRUE(windows.monitor.load_waveform_file(2, "track"));
    EXPECT_EQ(held_by(windows.monitor, 2)->length, 3000);
}

TEST(SharedWaveforms, AChangedFileOrAnotherKeyGivesAFreshCopy)
{
    ThreeWindows windows;
    windows.main.put_rwf("a", rwf(1, 500));
    windows.main.put_rwf("b", rwf(1, 500)); // the same bytes under another key
    ASSERT_TRUE(windows.main.manager.load_waveform_file(0, "a"));
    ASSERT_TRUE(windows.monitor.load_waveform_file(0, "b"));
    const auto a = held_by(windows.main.manager, 0);
    const auto b = held_by(windows.monitor, 0);
    EXPECT_NE(a, b);

    // Rewritten at once with the same size: the bytes, not the file's times, tell it changed.
    windows.main.put_rwf("a", rwf(1, 500, {}, {}, 48000, 480));
    ASSERT_TRUE(windows.deck_window.load_waveform_file(0, "a"));
    const auto changed = held_by(windows.deck_window, 0);
    EXPECT_NE(changed, a);
    EXPECT_EQ(changed->sample_rate, 48000);
    EXPECT_EQ(a->sample_rate, 44100) << "a window that still shows the old one keeps it";
    ASSERT_TRUE(windows.main.manager.reload_deck_waveform(0));
    EXPECT_EQ(held_by(windows.main.manager, 0), changed) << "the new file's copy is the one shared";
}

TEST(SharedWaveforms, FailuresShareNothing)
{
    qm::test::TempDir dir("qm-shared-waveforms");
    SharedWaveforms shared;
    const auto missing = shared.load(dir.path() / "missing.rwf");
    EXPECT_FALSE(missing.waveform);
    EXPECT_TRUE(missing.unreadable);
    EXPECT_NE(missing.error.find("missing.rwf"), std::string::npos) << missing.error;

    write_bytes(dir.path() / "short.rwf", std::vector<std::uint8_t>(23, 0));
    const auto broken = shared.load(dir.path() / "short.rwf");
    EXPECT_FALSE(broken.waveform);
    EXPECT_FALSE(broken.unreadable);
    EXPECT_EQ(broken.error, "File too small");
    EXPECT_EQ(shared.held(), 0u);
}

} // namespace
} // namespace qm::waveform::test
