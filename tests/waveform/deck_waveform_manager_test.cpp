// The waveform manager: slots before and after GPU set-up, zoom rules, loop, setters, keys, overview.
#include "waveform/deck_waveform_manager.hpp"

#include "waveform_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace qm::waveform::test {
namespace {

// Until a deck has a renderer, a load checks the cached file and stores the key but keeps no
// waveform. The windows can thus name their tracks before the GPU exists and load them afterwards
// with a reload.
TEST(WaveformManager, BeforeGpuSetUpOnlyKeysAreKept)
{
    ManagerRig rig(false);
    rig.put_rwf("here", rwf(1, 10));
    EXPECT_TRUE(rig.manager.load_waveform_file(0, "here"));
    const auto absent = rig.manager.load_waveform_file(1, "absent");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "no renderer yet and no cached waveform");
    EXPECT_EQ(rig.manager.deck_track_key(0), "here");
    EXPECT_EQ(rig.manager.deck_track_key(1), "absent");
    // Only a track whose file is not cached yet is awaited (its windows log nothing for it).
    EXPECT_EQ((std::vector<bool>{rig.manager.waveform_awaited(0), rig.manager.waveform_awaited(1),
                                 rig.manager.waveform_awaited(2)}),
              (std::vector<bool>{false, true, false}));
    // Deck 6 checks the file but keeps no key.
    EXPECT_TRUE(rig.manager.load_waveform_file(6, "here"));
    // Decks are 0 to 5. An index past them reads as an empty key instead of failing.
    EXPECT_EQ(rig.manager.deck_track_key(6), "");

    // Every slot is empty: zoom, style and position change nothing and there is no overview.
    rig.manager.zoom_in(0);
    rig.manager.set_glow(true);
    rig.manager.set_target_position(0, 5.0);
    // look() gives an empty optional for a deck without a renderer, so this tests that the
    // callback never ran, not the 0 it returns.
    EXPECT_FALSE(rig.look(0, [](WaveformRenderer&) { return 0; }));
    EXPECT_FALSE(rig.manager.render_overview_image(0, 10, 10));

    // The GPU set-up starts from the creation values (the glow above is lost); a reload reads the key.
    rig.manager.init_gpu_all_decks(rig.factory());
    // Comparing the optional with false also proves that the renderer now exists: an empty
    // optional is not equal to false.
    EXPECT_EQ(rig.look(0, [](WaveformRenderer& r) { return r.view.glow; }), false);
    // Setting up the GPU does not load by itself. The key is there, but the waveform comes only
    // with the reload below.
    EXPECT_EQ(rig.length(0), -1);
    ASSERT_TRUE(rig.manager.reload_deck_waveform(0));
    EXPECT_EQ(rig.length(0), 10);
    // A deck without a key, or outside the range, counts as success, so a caller can reload every
    // deck without asking first.
    EXPECT_TRUE(rig.manager.reload_deck_waveform(2)); // no key: nothing to do
    EXPECT_TRUE(rig.manager.reload_deck_waveform(6));
    rig.put_rwf("absent", rwf(1, 10)); // the requested file arrives
    // The answer follows the file on disk: storing it is enough, with no load in between.
    EXPECT_FALSE(rig.manager.waveform_awaited(1));
}

// With no folder there is nowhere to look for the file. Before the set-up this reads like an
// uncached track; with a renderer the load names the real cause. The key is kept in both cases.
TEST(WaveformManager, WithoutAConfigurationFolder)
{
    DeckWaveformManager manager(std::nullopt);
    EXPECT_EQ(manager.load_waveform_file(0, "k").error(), "no renderer yet and no cached waveform");
    auto gpu = std::make_shared<GpuJournal>();
    // The factory holds the journal by value as a shared_ptr, so each RecordingGpu it makes can
    // share ownership of the journal.
    manager.init_gpu_deck(0, [gpu] { return std::make_unique<RecordingGpu>(gpu); });
    EXPECT_EQ(manager.load_waveform_file(0, "k").error(), "Could not determine user config directory");
    EXPECT_EQ(manager.deck_track_key(0), "k");
}

// The starting zoom grows with the track: 110,000 frames at 100 a second are 1100 s and give 100,
// while the 550 s track in ZoomTable gives 50. Only a first load sets it. The reload keeps the
// user's 150, one zoom step of 1.5 above it.
TEST(WaveformManager, FirstLoadSetsTheZoomAndAReloadKeepsTheUsers)
{
    ManagerRig rig;
    rig.put_rwf("long", rwf(1, 110000));
    ASSERT_TRUE(rig.manager.load_waveform_file(3, "long"));
    EXPECT_FLOAT_EQ(rig.zoom(3), 100.0f);
    EXPECT_EQ(rig.gpu->lines.size(), 6u * 109999 + 2);
    rig.manager.zoom_in(3);
    ASSERT_TRUE(rig.manager.reload_deck_waveform(3));
    EXPECT_FLOAT_EQ(rig.zoom(3), 150.0f);

    // The second argument scales the starting zoom: 2.0 turns 100 into 200 for the same file.
    DeckWaveformManager doubled(rig.cache, 2.0f);
    doubled.init_gpu_deck(0, rig.factory());
    ASSERT_TRUE(doubled.load_waveform_file(0, "long"));
    float zoom = 0;
    doubled.with_renderer(0, [&](WaveformRenderer& r) { zoom = r.view.zoom; });
    EXPECT_FLOAT_EQ(zoom, 200.0f);
}

// One step in multiplies by 1.5 and one step out divides by it. Results stop at 0.1 from below:
// 0.12 / 1.5 = 0.08 becomes 0.1. There is no stop at 1000 from above.
TEST(WaveformManager, ZoomTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float from;
        std::function<void(DeckWaveformManager&)> act;
        float to;
    };
    // Factors of 0, NaN and -2 must all end at the lower limit. NaN is the delicate one: std::max
    // returns its first argument when the comparison is false, so the order of its arguments
    // decides whether NaN gets through.
    const std::vector<Case> cases{
        {"out from 0.12", 0.12f, [](auto& m) { m.zoom_out(0); }, 0.1f},
        {"out from 3", 3.0f, [](auto& m) { m.zoom_out(0); }, 2.0f},
        {"in from 1000", 1000.0f, [](auto& m) { m.zoom_in(0); }, 1500.0f},
        {"by 0", 100.0f, [](auto& m) { m.zoom_by(0, 0.0); }, 0.1f},
        {"by NaN", 100.0f, [nan](auto& m) { m.zoom_by(0, nan); }, 0.1f},
        {"by -2", 100.0f, [](auto& m) { m.zoom_by(0, -2.0); }, 0.1f},
        {"by 0.5", 100.0f, [](auto& m) { m.zoom_by(0, 0.5); }, 50.0f},
        {"reset without a waveform", 7.0f, [](auto& m) { m.reset_zoom(0); }, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerRig rig;
        // Writes the zoom straight into the view, so a row can start from values that no sequence
        // of steps has to reach.
        rig.manager.with_renderer(0, [&](WaveformRenderer& r) { r.view.zoom = c.from; });
        c.act(rig.manager);
        EXPECT_FLOAT_EQ(rig.zoom(0), c.to);
    }
    ManagerRig rig;
    rig.put_rwf("k", rwf(1, 55000));
    ASSERT_TRUE(rig.manager.load_waveform_file(0, "k"));
    rig.manager.zoom_in(0);
    rig.manager.reset_zoom(0);
    // With a waveform, reset returns to the zoom fitted to this track, not to the fixed 100 of an
    // empty deck: 50 became 75 with the zoom in and is 50 again.
    EXPECT_FLOAT_EQ(rig.zoom(0), 50.0f);
}

// A region counts only if its end lies after its start. A reversed pair switches the loop off
// instead of being swapped.
TEST(WaveformManager, LoopRegion)
{
    ManagerRig rig;
    const auto loop = [&] {
        return *rig.look(0, [](WaveformRenderer& r) {
            return std::tuple{r.view.loop_enabled, r.view.loop_start, r.view.loop_end};
        });
    };
    rig.manager.set_loop_region(0, std::pair{10.0, 12.0});
    EXPECT_EQ(loop(), std::tuple(true, 10.0, 12.0));
    rig.manager.set_loop_region(0, std::pair{12.0, 10.0});
    EXPECT_EQ(std::get<0>(loop()), false);
    // A valid region first, so that the empty one has a loop to switch off; after the reversed
    // pair it was off already.
    rig.manager.set_loop_region(0, std::pair{4.0, 8.0});
    rig.manager.set_loop_region(0, std::nullopt);
    EXPECT_EQ(std::get<0>(loop()), false);
    rig.manager.set_loop_region(6, std::pair{1.0, 2.0}); // ignored
}

// Style setters act on all decks at once, position and zoom on one. All of it lives in the
// renderer, so a new GPU set-up resets it, while the keys belong to the manager and survive to
// drive the reload.
TEST(WaveformManager, SettersReachEveryRendererAndReInitKeepsOnlyKeys)
{
    ManagerRig rig;
    rig.put_rwf("a", rwf(1, 300));
    rig.put_bg("a", beatgrid_bytes({marker(120, 0, 0)}));
    ASSERT_TRUE(rig.manager.load_waveform_file(0, "a"));
    ASSERT_TRUE(rig.manager.load_waveform_file(5, "a"));
    rig.manager.set_shader_index(9);
    rig.manager.set_hsv(0.5f, 2.0f, 0.25f);
    rig.manager.set_static_mode(true);
    rig.manager.set_glow(true);
    rig.manager.set_target_position(5, 12.5);
    rig.manager.zoom_in(5);
    // Deck 3 never had a track, which shows that the setters do not depend on a loaded waveform.
    for (std::size_t deck : {0u, 3u, 5u}) {
        const auto view = *rig.look(deck, [](WaveformRenderer& r) { return r.view; });
        EXPECT_EQ(view.shader_index, 9);
        EXPECT_EQ(view.hsv, (std::array{0.5f, 2.0f, 0.25f}));
        EXPECT_TRUE(view.static_mode);
        EXPECT_TRUE(view.glow);
    }
    EXPECT_EQ(rig.look(5, [](WaveformRenderer& r) { return r.view.target_position; }), 12.5);
    EXPECT_EQ(rig.look(5, [](WaveformRenderer& r) { return r.render_frame(320, 80, false); }).value(),
              std::optional<TextureName>(7));
    EXPECT_EQ(rig.gpu->calls.back(), "draw 320x80");

    rig.manager.init_gpu_all_decks(rig.factory());
    // One GPU half per deck. If the set-up did not release the old ones, the journal would count
    // 12.
    EXPECT_EQ(rig.gpu->live, 6); // the old halves were released
    for (std::size_t deck : {0u, 5u}) {
        const auto state = *rig.look(deck, [](WaveformRenderer& r) {
            return std::tuple{r.waveform() != nullptr, r.markers().size(),    r.view.zoom, r.view.glow,
                              r.view.shader_index,     r.view.target_position};
        });
        // In order: no waveform, no markers, zoom 100, no glow, shader 0, position 0. These are
        // the creation values.
        EXPECT_EQ(state, std::tuple(false, std::size_t{0}, 100.0f, false, 0, 0.0));
        EXPECT_EQ(rig.manager.deck_track_key(deck), "a");
    }
    ASSERT_TRUE(rig.manager.reload_deck_waveform(5));
    EXPECT_EQ(rig.length(5), 300);
    // 300 frames are 3 s, which at 120 BPM hold 6 beats of 12 vertices. The reload therefore read
    // the .bg again too.
    EXPECT_EQ(rig.look(5, [](WaveformRenderer& r) { return r.beat_vertex_count(); }), 12u * 6);

    // Drops the renderer and with it the GPU half, but not the key, so the deck can be set up and
    // reloaded later.
    rig.manager.clear_deck(5);
    EXPECT_EQ(rig.gpu->live, 5);
    EXPECT_FALSE(rig.look(5, [](WaveformRenderer&) { return 0; }));
    EXPECT_EQ(rig.manager.deck_track_key(5), "a");
    EXPECT_EQ(rig.manager.slot(6), nullptr);
}

// A load sets a pending flag and drawing the overview takes it, so a caller may ask on every frame
// and gets an image only when there is a new one.
TEST(WaveformManager, OverviewOncePerLoad)
{
    ManagerRig rig;
    rig.put_rwf("k", rwf(2, 1000));
    EXPECT_FALSE(rig.manager.render_overview_image(0, 100, 20)); // nothing loaded
    ASSERT_TRUE(rig.manager.load_waveform_file(0, "k"));
    const auto image = rig.manager.render_overview_image(0, 100, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(100, 20));
    EXPECT_FALSE(rig.manager.render_overview_image(0, 100, 20));
    ASSERT_TRUE(rig.manager.reload_deck_waveform(0));
    EXPECT_TRUE(rig.manager.render_overview_image(0, 100, 20));
    EXPECT_FALSE(rig.manager.render_overview_image(6, 100, 20));

    // A failed reload after a good one clears the waveform and still takes the flag.
    ASSERT_TRUE(rig.manager.load_waveform_file(0, "k"));
    // The load before left its flag pending. Without the clearing, the next call would draw the
    // overview of a track the deck no longer shows.
    ASSERT_FALSE(rig.manager.load_waveform_file(0, "missing"));
    EXPECT_FALSE(rig.manager.render_overview_image(0, 100, 20));
    // The value() matters: a bare optional holding false would count as true here.
    EXPECT_FALSE(rig.look(0, [](WaveformRenderer& r) { return r.overview_pending(); }).value());
}

// A file that fails its check is deleted, because its mere presence would mark the track as cached
// and it would never be awaited again.
TEST(WaveformManager, ABrokenCacheFileIsRemovedSoTheTrackIsRequestedAgain)
{
    auto truncated = rwf(2, 1000);
    // Half of the 24 + 4000 bytes is 2012: the header is whole and still announces 1000 frames,
    // but only 1988 peak bytes follow.
    truncated.resize(truncated.size() / 2);
    // The check runs on two paths, the plain one without a renderer and the full load with one,
    // and both have to remove the file.
    for (const bool set_up : {false, true}) {
        SCOPED_TRACE(set_up ? "renderer" : "no renderer yet");
        ManagerRig rig(set_up);
        rig.put_rwf("good", rwf(2, 1000));
        ASSERT_TRUE(rig.manager.load_waveform_file(0, "good"));
        rig.put_rwf("broken", truncated);
        EXPECT_FALSE(rig.manager.load_waveform_file(0, "broken"));
        EXPECT_FALSE(std::filesystem::exists(rig.cache / "broken.rwf"));
        EXPECT_TRUE(std::filesystem::exists(rig.cache / "good.rwf"));
        // A good copy stored later loads.
        rig.put_rwf("broken", rwf(2, 1000));
        EXPECT_TRUE(rig.manager.load_waveform_file(0, "broken"));
    }
    // A missing file is not a broken one: nothing is removed or logged for it.
    ManagerRig rig(false);
    EXPECT_FALSE(check_cached_waveform_file(rig.cache / "absent.rwf"));
}

// Each window gets its own manager, since zoom and renderers are per manager: three named ones and
// the deck windows make nine. Building them does not need the folder to exist.
TEST(WaveformManager, StartUpSetOfNineManagers)
{
    const auto set = make_window_waveform_managers(std::filesystem::path("/nonexistent"));
    std::vector<DeckWaveformManager*> all{set.main.get(), set.monitor.get(), set.cue_editor.get()};
    for (const auto& m : set.deck_windows) {
        all.push_back(m.get());
    }
    // std::unique drops only equal neighbours, so the pointers are sorted first. A manager shared
    // by two windows would bring the count below nine.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()) - all.begin(), 9);
    EXPECT_EQ(all.front() == nullptr, false);
    for (auto* m : all) {
        EXPECT_FALSE(m->with_renderer(0, [](WaveformRenderer&) {})); // empty until the GPU set-up
    }
}

} // namespace
} // namespace qm::waveform::test
