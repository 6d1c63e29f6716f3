// The windows' waveform passes on recording renderers: pixel sizes, range rows, the decks drawn, the
// redraw-flag rules, publishing, and the cue editor's duration, zoom, size and overview rules.
#include "windows/waveform_views.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "support/gui_app.hpp"
#include "ui/list_models.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "waveform/waveform_fixtures.hpp"
#include "windows/windows.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::windows {
namespace {

using waveform::test::ManagerRig;
using waveform::test::rwf;

// A window the passes reach: its bridge, scale and properties; records redraws and imports.
class FakeWindow final : public WaveformWindow
{
  public:
    FakeWindow() = default;

    bool reachable() const override { return reachable_; }
    // A window that is gone has no bridge either, so a pass that skips the reachable() check meets
    // a null pointer here.
    ui::AppBridge* bridge() override { return reachable_ ? &bridge_ : nullptr; }
    float scale_factor() const override { return scale_; }
    void request_redraw() override { ++redraws_; }
    bool import_texture(waveform::TextureName texture) override
    {
        imported_.push_back(texture);
        // The answer is the test's to choose: with `accept_` false a pass has to cope with a
        // texture the window refuses.
        return accept_;
    }
    QVariant property(const char* name) const override
    {
        const auto found = properties_.find(name);
        // A name that was never set gives an invalid QVariant, as a QObject does for a property it
        // lacks.
        return found == properties_.end() ? QVariant() : found->second;
    }
    void set_property(const char* name, const QVariant& value) override
    {
        properties_[name] = value;
        // Counts writes of equal values too, so a test can tell one write from two. Values a test
        // puts straight into `properties_` are not counted.
        ++writes_[name];
    }

    ui::AppBridge bridge_;
    bool reachable_ = true;
    bool accept_ = true;
    float scale_ = 1.0f;
    int redraws_ = 0;
    std::vector<waveform::TextureName> imported_;
    std::map<std::string, QVariant> properties_;
    std::map<std::string, int> writes_;
};

// A deck's lock held by another thread until this goes.
class HeldElsewhere
{
  public:
    // A second thread is needed because trying a std::mutex that the same thread already holds is
    // undefined. The constructor returns only once the lock is taken, so the caller can count on
    // the deck being busy.
    explicit HeldElsewhere(std::mutex& mutex)
    {
        auto ready = locked_.get_future();
        // The future is taken while the capture is built, before the thread starts, so the thread
        // does not touch `release_` itself. It does use `locked_` through `this`, and the mutex by
        // reference, so both must stay in place until the join.
        holder_ = std::thread([this, &mutex, release = release_.get_future()] {
            std::lock_guard lock(mutex);
            locked_.set_value();
            release.wait();
        });
        ready.wait();
    }
    // The thread keeps a pointer to this object, so a copy or a move would leave it signalling the
    // wrong promise.
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    ~HeldElsewhere()
    {
        // Signal first, then join: the other way round the holder would wait for a signal that
        // never comes. After the join the mutex is free again.
        release_.set_value();
        holder_.join();
    }

  private:
    std::promise<void> locked_;
    std::promise<void> release_;
    std::thread holder_;
};

// A manager on recording GPU halves, the live state and a fake window, with one deck's waveform.
struct Rig
{
    Rig()
    {
        qm::test::gui_app();
        // Tests that set no count of their own get four decks, which is where the three draws with
        // one deck busy and the four monitor draws come from.
        set_deck_count(4);
    }

    // The deck count as the live configuration publishes it.
    void set_deck_count(std::uint8_t count)
    {
        // The configuration is read, changed and published whole, so its other fields keep their
        // values.
        feed::LiveConfiguration configuration = live->configuration();
        configuration.deck_count = count;
        live->publish_configuration(configuration);
    }

    WaveformViewDeps deps()
    {
        WaveformViewDeps d;
        // This shared pointer shares no ownership: it has an empty owner and merely points at the
        // rig's manager. The rig must therefore outlive each pass made from these deps, which
        // declaring the pass after the rig ensures.
        d.manager =
            std::shared_ptr<waveform::DeckWaveformManager>(std::shared_ptr<void>(), &waveforms.manager);
        d.live = live;
        d.reloads = reloads;
        d.window = window;
        d.make_gpu = waveforms.factory();
        return d;
    }
    // `length` peak frames at 100 a second on deck `deck`.
    void load(std::size_t deck, std::int32_t length, const std::string& key = "track")
    {
        waveforms.put_rwf(key, rwf(1, length, {}, {}, 44100, 441));
        // An ASSERT in a helper returns from the helper only. The failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(waveforms.manager.load_waveform_file(deck, key));
    }
    // How many frames the renderers were asked for, by size.
    std::vector<std::string> draws() const
    {
        std::vector<std::string> out;
        for (const auto& call : waveforms.gpu->calls) {
            // A match at position 0 means "starts with draw". The order of the calls is kept, so
            // an index into the result follows the order the decks were drawn in.
            if (call.rfind("draw", 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }
    void forget_calls() { waveforms.gpu->calls.clear(); }
    // Publishes a deck's position as the processing thread would.
    void set_position(std::size_t deck, double position)
    {
        // Only the position is replaced; the deck's other published numbers are carried over.
        feed::DeckNumbers numbers = live->deck_numbers(deck);
        numbers.position = position;
        live->publish_deck_numbers(deck, numbers);
    }

    ManagerRig waveforms;
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<WaveformReloads> reloads = std::make_shared<WaveformReloads>();
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
};

// Counts the changes one value announces, over every deck of a bridge copy.
class DeckWrites
{
  public:
    // Listens to one signal on all rows of the bridge. The lambda keeps `this` and no receiver
    // object ends the connection, so the bridge must not announce this value after the counter has
    // gone.
    DeckWrites(ui::AppBridge& bridge, void (ui::DeckValues::*changed)())
    {
        for (int row = 0; row < ui::kDeckRows; ++row) {
            QObject::connect(bridge.deck(row), changed, [this] { ++count_; });
        }
    }
    int count() const { return count_; }

  private:
    int count_ = 0;
};

TEST(WaveformViewPixelSize, RowsToPixels)
{
    qm::test::gui_app();
    struct Case
    {
        const char* what;
        double width;
        double height;
        float scale;
        std::uint32_t want_width;
        std::uint32_t want_height;
    };
    // One side that is zero, negative or NaN makes both sides 0, even if the other is fine.
    // Positive sides are scaled and rounded first and then raised to at least 1, so 0.2 becomes 1
    // and not the 0 that means "draw nothing". The upper limit is the largest 32-bit value.
    const Case cases[] = {
        {"0 x 0: nothing drawn", 0, 0, 1.0f, 0, 0},
        {"width 0", 0, 50, 1.0f, 0, 0},
        {"negative height", 300, -4, 1.0f, 0, 0},
        {"NaN width", std::nan(""), 50, 1.0f, 0, 0},
        {"0.2 x 0.2 rounds to 0 and is raised to 1", 0.2, 0.2, 1.0f, 1, 1},
        {"halves round away from zero", 100.5, 50.5, 1.0f, 101, 51},
        {"just under a half rounds down", 100.25, 50.25, 1.0f, 100, 50},
        {"scale", 320, 90, 2.0f, 640, 180},
        {"saturates", 1e10, 10, 1.0f, 4294967295U, 10},
    };
    for (const Case& c : cases) {
        ui::AppBridge bridge;
        // The size type takes height first, while the function returns width first; rows such as
        // 320 x 90 would show a swap.
        bridge.deck(2)->set_view_size(ui::WaveformViewSize{c.height, c.width});
        const auto [w, h] = waveform_view_pixel_size(&bridge, 2, c.scale);
        EXPECT_EQ(w, c.want_width) << c.what;
        EXPECT_EQ(h, c.want_height) << c.what;
    }
    ui::AppBridge bridge;
    EXPECT_EQ(waveform_view_pixel_size(&bridge, 6, 1.0f), std::pair(0U, 0U)) << "missing row";
    EXPECT_EQ(waveform_view_pixel_size(nullptr, 0, 1.0f), std::pair(0U, 0U)) << "no bridge";
}

TEST(WaveformViewRange, RangesAndChangeOnlyRows)
{
    Rig rig;
    // 12001 peaks at 100 a second have 12000 steps between them, so first to last spans 120
    // seconds.
    rig.load(0, 12001);
    auto range = [&] {
        return *rig.waveforms.look(0, [](waveform::WaveformRenderer& r) { return waveform_view_range(r); });
    };
    auto set_view = [&](bool static_mode, float zoom, double position) {
        rig.waveforms.manager.with_renderer(0, [&](waveform::WaveformRenderer& r) {
            r.view.static_mode = static_mode;
            r.view.zoom = zoom;
            r.view.current_position = position;
        });
    };
    // Static mode shows the whole track: centre 60 and span 120, whatever the zoom of 3 and the
    // position of 17 say.
    set_view(true, 3.0f, 17.0);
    EXPECT_EQ(range().centre, 60.0);
    EXPECT_EQ(range().span, 120.0);
    // Otherwise the range follows the position, and the span is the length divided by the zoom:
    // 120 / 4 = 30 seconds around 17.
    set_view(false, 4.0f, 17.0);
    EXPECT_EQ(range().centre, 17.0);
    EXPECT_EQ(range().span, 30.0);
    // A zoom of 0 cannot be divided by and gives an empty range instead.
    set_view(false, 0.0f, 17.0);
    EXPECT_EQ(range().centre, 0.0);
    EXPECT_EQ(range().span, 0.0);

    // With a single peak there is no step between peaks, so the length and the span are 0.
    rig.load(1, 1, "one-peak");
    EXPECT_EQ(
        rig.waveforms.look(1, [](waveform::WaveformRenderer& r) { return waveform_view_range(r); })->span,
        0.0);
    EXPECT_EQ(
        rig.waveforms.look(2, [](waveform::WaveformRenderer& r) { return waveform_view_range(r); })->span,
        0.0)
        << "no waveform";

    // An equal row is not written again; a changed one is.
    set_view(true, 1.0f, 0.0);
    ui::AppBridge& bridge = rig.window->bridge_;
    DeckWrites written(bridge, &ui::DeckValues::view_range_changed);
    // The first pass writes the row and the next two find it equal, so one change is announced.
    // Writing equal rows would wake the bindings on every frame.
    for (int i = 0; i < 3; ++i) {
        rig.waveforms.manager.with_renderer(
            0, [&](waveform::WaveformRenderer& r) { update_waveform_view_range(bridge, 0, r); });
    }
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(bridge.deck_or_empty(0).view_range(), (ui::WaveformViewRange{60.0, 120.0}));
    // 120 / 2 = 60 seconds around position 5.
    set_view(false, 2.0f, 5.0);
    rig.waveforms.manager.with_renderer(
        0, [&](waveform::WaveformRenderer& r) { update_waveform_view_range(bridge, 0, r); });
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(bridge.deck_or_empty(0).view_range(), (ui::WaveformViewRange{5.0, 60.0}));
}

TEST(MainWindowWaveforms, DeckCountDecidesTheDecksDrawn)
{
    // The published count is held between 1 and 6: 0 still draws one deck and 8 draws six.
    const std::pair<std::uint8_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}, {6, 6}, {8, 6}};
    for (const auto& [count, drawn] : cases) {
        Rig rig;
        MainWindowWaveforms pass(rig.deps());
        // Set after the pass was made, so the count has to be read when the frame is drawn and not
        // kept from construction.
        rig.set_deck_count(count);
        pass.before_rendering();
        EXPECT_EQ(rig.draws().size(), drawn) << "deck count " << int(count);
    }
}

TEST(MainWindowWaveforms, FramesArePublishedWithSizesPositionsAndTheRedrawFlag)
{
    Rig rig;
    rig.load(0, 2000);
    MainWindowWaveforms pass(rig.deps());
    ui::AppBridge& bridge = rig.window->bridge_;
    // 100 high and 320 wide, which the renderer's journal shows as "320x100".
    bridge.deck(0)->set_view_size(ui::WaveformViewSize{100, 320});
    rig.set_position(0, 4.5);
    rig.reloads->main.store(true);
    pass.before_rendering();

    EXPECT_FALSE(rig.reloads->main.load()) << "cleared after the loop";
    EXPECT_EQ(rig.draws()[0], "draw 320x100");
    const ui::WaveformPicture& row = bridge.deck_or_empty(0).waveform_image();
    ASSERT_TRUE(row.is_frame());
    EXPECT_EQ(row.frame.texture, 7U);
    EXPECT_EQ(row.frame.width, 320);
    EXPECT_EQ(row.frame.height, 100);
    const auto first = row.frame.counter;
    // The main window sets a target that the drawn position moves towards; compare the cue editor,
    // which sets the current position itself.
    EXPECT_EQ(rig.waveforms.look(0, [](waveform::WaveformRenderer& r) { return r.view.target_position; }),
              4.5);
    EXPECT_GT(rig.window->redraws_, 0) << "the recording renderer never reaches its target: still moving";

    // The same texture drawn again is a new row value: the counter grows.
    pass.before_rendering();
    // The texture name and size are the same as before, so the counter is the one thing that makes
    // the new row differ from the old one.
    const auto second = bridge.deck_or_empty(0).waveform_image().frame.counter;
    EXPECT_GT(second, first);

    // A texture handed back without a new picture in it is not published again: the window would
    // draw again for nothing.
    rig.waveforms.gpu->unchanged = true;
    DeckWrites written(bridge, &ui::DeckValues::waveform_image_changed);
    pass.before_rendering();
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(bridge.deck_or_empty(0).waveform_image().frame.counter, second);
    rig.waveforms.gpu->unchanged = false;

    // A refused texture publishes nothing, but the range row is still written.
    rig.window->accept_ = false;
    bridge.deck(0)->set_waveform_image(ui::WaveformPicture());
    // A span of -1 is put in by hand as a marker: if it is still there after the frame, the range
    // was not written. The picture is emptied for the same reason.
    bridge.deck(0)->set_view_range(ui::WaveformViewRange{-1, -1});
    pass.before_rendering();
    EXPECT_FALSE(bridge.deck_or_empty(0).waveform_image().is_frame());
    EXPECT_NE(bridge.deck_or_empty(0).view_range().span, -1.0);
}

TEST(MainWindowWaveforms, AWindowThatIsGoneDrawsNothingAndKeepsTheRequest)
{
    Rig rig;
    MainWindowWaveforms pass(rig.deps());
    // The flag is cleared only after the decks are drawn, so a pass that leaves early keeps the
    // request for a later frame.
    rig.window->reachable_ = false;
    rig.reloads->main.store(true);
    pass.before_rendering();
    EXPECT_TRUE(rig.draws().empty());
    EXPECT_TRUE(rig.reloads->main.load());
}

TEST(MainWindowWaveforms, ABusyDeckIsSkippedAndTheOthersDrawn)
{
    Rig rig;
    MainWindowWaveforms pass(rig.deps());
    {
        HeldElsewhere held(rig.waveforms.manager.slot(1)->mutex);
        // The holder lets go after this call returns, so a pass that waited for the lock would
        // hang here. It has to try the lock and move on, which leaves three of the four decks.
        pass.before_rendering();
    }
    EXPECT_EQ(rig.draws().size(), 3U);
}

TEST(MainWindowWaveforms, SetUpRebuildsRenderersWithTheirWaveformsStyleAndNdiHook)
{
    Rig rig;
    rig.load(2, 500, "kept");
    int ndi_starts = 0;
    auto deps = rig.deps();
    deps.read_style = [] {
        WaveformStyle style;
        style.shader_index = 3;
        // Three different values, so that the check on the middle one, 0.25, would notice a
        // changed order.
        style.hsv = std::array<float, 3>{0.5f, 0.25f, 0.75f};
        style.glow = true;
        return style;
    };
    MainWindowWaveforms pass(deps, [&] { ++ndi_starts; });
    // The rig's decks already have GPU halves, so they are torn down first; set-up then has to
    // build all of them again.
    pass.tear_down();
    EXPECT_EQ(rig.waveforms.gpu->live, 0) << "teardown releases every deck's GPU half";
    // The key outlives the renderer. It is what lets set_up() find and load the waveform again.
    EXPECT_EQ(rig.waveforms.manager.deck_track_key(2), "kept");
    pass.set_up();
    EXPECT_EQ(ndi_starts, 1);
    // Six and not four: set-up makes a renderer for each deck slot, whatever the published deck
    // count.
    EXPECT_EQ(rig.waveforms.gpu->live, 6);
    EXPECT_EQ(rig.waveforms.length(2), 500) << "the key's waveform is back";
    // The style is looked up on decks 0, 5 and 4, so applying it to the first deck alone would
    // fail.
    EXPECT_EQ(rig.waveforms.look(0, [](waveform::WaveformRenderer& r) { return r.view.shader_index; }), 3);
    EXPECT_EQ(rig.waveforms.look(5, [](waveform::WaveformRenderer& r) { return r.view.hsv[1]; }), 0.25f);
    EXPECT_EQ(rig.waveforms.look(4, [](waveform::WaveformRenderer& r) { return r.view.glow; }), true);
}

TEST(MainWindowWaveforms, HidingReleasesTheGpuHalvesAndShowingRestoresThemFromWhatTheDecksKept)
{
    Rig rig;
    rig.load(0, 2000);
    rig.set_deck_count(1);
    MainWindowWaveforms pass(rig.deps());
    ui::AppBridge& bridge = rig.window->bridge_;
    bridge.deck(0)->set_view_size(ui::WaveformViewSize{100, 320});
    // Zoomed before the release, so that a renderer built with default values would show up in the
    // comparison at the end.
    rig.waveforms.manager.zoom_in(0);
    const float zoom = rig.waveforms.zoom(0);
    pass.before_rendering();
    ASSERT_TRUE(bridge.deck_or_empty(0).waveform_image().is_frame());

    // Unlike tear_down(), this drops just the GPU side; the waveform and the view values stay with
    // the deck.
    pass.release_gpu();
    EXPECT_EQ(rig.waveforms.gpu->live, 0) << "every deck's GPU half goes";
    EXPECT_FALSE(bridge.deck_or_empty(0).waveform_image().is_frame()) << "its texture went with it";
    EXPECT_EQ(rig.waveforms.length(0), 2000) << "the deck keeps its waveform";
    rig.forget_calls();
    // The pass still runs but finds no GPU halves, so it must go through its decks without asking
    // for a frame.
    pass.before_rendering();
    EXPECT_TRUE(rig.draws().empty()) << "nothing draws while hidden";

    // Shown again: new halves take the kept waveform; the file is not read again.
    std::filesystem::remove(rig.waveforms.cache / "track.rwf");
    // Emptied so that what is counted next was handed over by restore_gpu() and not by the first
    // load.
    rig.waveforms.gpu->lines.clear();
    pass.restore_gpu();
    EXPECT_EQ(rig.waveforms.gpu->live, 6);
    // 1999 is one less than the 2000 peaks, so this is 6 * 1999 + 2 = 11996 entries, all from deck
    // 0, the one deck with a waveform.
    EXPECT_EQ(rig.waveforms.gpu->lines.size(), 6u * 1999 + 2);
    pass.before_rendering();
    // Six halves are back, but the deck count of 1 still limits the drawing to one.
    EXPECT_EQ(rig.draws(), std::vector<std::string>{"draw 320x100"});
    EXPECT_TRUE(bridge.deck_or_empty(0).waveform_image().is_frame());
    EXPECT_EQ(rig.waveforms.zoom(0), zoom) << "the user's zoom stays";
    // A repeated call must not make new halves beside the old ones, which would bring the count to
    // 12.
    pass.restore_gpu();
    EXPECT_EQ(rig.waveforms.gpu->live, 6) << "a deck with a GPU half keeps it";
}

TEST(MonitorWaveforms, SetUpDrawsEveryVisibleDeckOnceInStaticModeAndFramesFollowTheFlag)
{
    Rig rig;
    rig.waveforms.put_rwf("monitor", rwf(1, 12001, {}, {}, 44100, 441));
    // Only the key is set; set_up() has to load the waveform, as the length of 12001 shows.
    rig.waveforms.manager.set_deck_track_key(1, "monitor");
    rig.window->properties_["static_waveforms"] = true;
    rig.window->bridge_.deck(1)->set_view_size(ui::WaveformViewSize{90, 400});
    rig.set_deck_count(2);
    MonitorWaveforms pass(rig.deps());
    pass.set_up();
    // These draws come from set_up() itself, before any before_rendering(). Deck 0 has no size,
    // yet its renderer is still called, with 0x0.
    EXPECT_EQ(rig.draws(), (std::vector<std::string>{"draw 0x0", "draw 400x90"}));
    EXPECT_EQ(rig.waveforms.length(1), 12001);
    EXPECT_EQ(rig.window->bridge_.deck_or_empty(1).view_range(), (ui::WaveformViewRange{60.0, 120.0}));
    EXPECT_TRUE(rig.window->bridge_.deck_or_empty(1).waveform_image().is_frame());
    EXPECT_FALSE(rig.window->bridge_.deck_or_empty(0).waveform_image().is_frame())
        << "a view without a size gets no picture";

    rig.forget_calls();
    // A position published after set-up reaches the renderer with the next drawn frame.
    rig.set_position(1, 33.0);
    rig.reloads->monitor.store(true);
    pass.before_rendering();
    EXPECT_EQ(rig.draws().size(), 2U);
    EXPECT_EQ(rig.waveforms.look(1, [](waveform::WaveformRenderer& r) { return r.view.target_position; }),
              33.0);
    EXPECT_FALSE(rig.reloads->monitor.load());
}

TEST(MonitorWaveforms, AMonitorDeckViewIsRenderedAtTheSizeItReports)
{
    qm::test::software_gui_app();
    Rig rig;
    rig.window->scale_ = 1.5f;
    ui::register_ui_types();
    ASSERT_TRUE(ui::register_ui_fonts());
    QQmlEngine engine;
    engine.addImportPath(QString::fromLatin1(ui::kUiImportPath));
    // QML gets the rig's own bridge, so the size the view reports lands where the pass will read
    // it.
    ui::set_window_context_properties(*engine.rootContext(), rig.window->bridge_, *new ui::UiScale(&engine),
                                      *new ui::MetricsGlobal(&engine), *new ui::StylePalette(true, &engine),
                                      *new ui::PopupService(&engine));
    QQmlComponent component(&engine);
    // The view numbers decks from 1 and the bridge from 0: deck 3 is row 2 in the checks below.
    component.setData("import QtQuick\nimport Quillmarsh.MonitorWindow\n"
                      "WaveformMonitorView { deck_number: 3; width: 1264; height: 167 }",
                      QUrl(QStringLiteral("qrc:/monitor_view_test.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* view = qobject_cast<QQuickItem*>(object.get());
    QQuickWindow window;
    window.resize(1264, 167);
    // This places the view in the scene without handing over ownership; `object` still deletes it.
    view->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto* box = view->findChild<QQuickItem*>(QStringLiteral("picture_box"));
    ASSERT_NE(box, nullptr);
    // The box layouts place the picture over a few polishes; the view reports each size it gets.
    const ui::DeckValues& deck = rig.window->bridge_.deck_or_empty(2);
    // At most 50 turns of 10 ms. It stops as soon as the box has a size and the bridge holds
    // exactly that size, so a view that never reports fails at the checks after the loop instead
    // of hanging.
    for (int frame = 0; frame < 50 && (box->width() <= 0 || deck.view_size().width != box->width() ||
                                       deck.view_size().height != box->height());
         ++frame) {
        QTest::qWait(10);
    }
    ASSERT_GT(box->width(), 0);
    EXPECT_EQ(deck.view_size(), (ui::WaveformViewSize{box->height(), box->width()}));

    MonitorWaveforms pass(rig.deps());
    pass.set_up();
    const auto [width, height] = waveform_view_pixel_size(&rig.window->bridge_, 2, 1.5f);
    // Worked out here from the box alone: a width of 101 at scale 1.5 is 151.5 and rounds to 152.
    EXPECT_EQ(width, std::uint32_t(std::lround(box->width() * 1.5)));
    EXPECT_EQ(height, std::uint32_t(std::lround(box->height() * 1.5)));
    const std::vector<std::string> draws = rig.draws();
    ASSERT_EQ(draws.size(), 4U);
    EXPECT_EQ(draws[2], "draw " + std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(draws[1], "draw 0x0") << "only the view's own deck has a size";
}

TEST(DeckWindowWaveform, ARequestRaisedWhileTheDeckIsBusyIsDrawnLater)
{
    Rig rig;
    rig.load(3, 800);
    rig.window->bridge_.deck(3)->set_view_size(ui::WaveformViewSize{80, 320});
    DeckWindowWaveform pass(rig.deps(), 3);
    // The flag is raised before the lock is taken away, so the first frame meets a request it
    // cannot serve. Clearing it there would lose the redraw.
    rig.reloads->decks[3].store(true);
    {
        HeldElsewhere held(rig.waveforms.manager.slot(3)->mutex);
        pass.before_rendering();
    }
    EXPECT_TRUE(rig.draws().empty());
    EXPECT_TRUE(rig.reloads->decks[3].load()) << "the request waits";

    // The recording renderer tells a forced frame only by the flag it was given: look at the journal.
    pass.before_rendering();
    EXPECT_EQ(rig.draws().size(), 1U);
    EXPECT_FALSE(rig.reloads->decks[3].load());
    EXPECT_TRUE(rig.window->bridge_.deck_or_empty(3).waveform_image().is_frame());
    EXPECT_FALSE(rig.window->bridge_.deck_or_empty(0).waveform_image().is_frame()) << "only its own deck";

    // An empty slot consumes the request.
    pass.tear_down();
    // After tear_down() there is no renderer to draw with, so the request is cleared instead of
    // waiting for ever. A later set_up() raises the flag itself.
    rig.reloads->decks[3].store(true);
    pass.before_rendering();
    EXPECT_FALSE(rig.reloads->decks[3].load());
}

TEST(DeckWindowWaveform, SetUpMakesOnlyItsDeckReloadsItAndRaisesItsFlag)
{
    Rig rig;
    // Made without GPU halves, so `live` counts just what set_up() builds.
    ManagerRig fresh(false);
    fresh.put_rwf("popped", rwf(1, 300, {}, {}, 44100, 441));
    fresh.manager.set_deck_track_key(4, "popped");
    auto deps = rig.deps();
    // Manager and factory are swapped together, so the halves are counted in the same rig whose
    // decks hold them; the live state, flags and window stay those of `rig`.
    deps.manager = std::shared_ptr<waveform::DeckWaveformManager>(std::shared_ptr<void>(), &fresh.manager);
    deps.make_gpu = fresh.factory();
    DeckWindowWaveform pass(deps, 4);
    pass.set_up();
    // One half, not six: a deck window leaves the other slots alone.
    EXPECT_EQ(fresh.gpu->live, 1);
    EXPECT_EQ(fresh.length(4), 300);
    EXPECT_TRUE(rig.reloads->decks[4].load());
    pass.tear_down();
    EXPECT_EQ(fresh.gpu->live, 0);
}

// The cue editor's test window: the properties its pass reads and writes.
struct EditorRig : Rig
{
    EditorRig()
    {
        window->properties_["render_width"] = 400.0;
        window->properties_["render_height"] = 120.0;
        window->properties_["zoom_ratio"] = 2.0;
        window->properties_["center_time"] = 8.0;
        // 0 stands for a duration not known yet: the pass fills it in, whereas a value already
        // there is kept.
        window->properties_["track_duration"] = 0.0;
    }
    void cues(std::vector<float> times)
    {
        std::vector<CueTableRow> rows;
        for (float t : times) {
            CueTableRow row;
            row.time = t;
            rows.push_back(row);
        }
        // The property holds a bare QObject pointer, so `markers` has to own the rows for as long
        // as a pass may read them.
        markers = ui::make_cue_rows(std::move(rows));
        window->properties_["cue_markers"] = QVariant::fromValue<QObject*>(markers.get());
    }
    double duration() const { return window->property("track_duration").toDouble(); }

    std::shared_ptr<std::atomic<bool>> redraw = std::make_shared<std::atomic<bool>>(false);
    ui::CueRowsPtr markers;
};

TEST(CueEditorWaveform, DurationFallback)
{
    {
        EditorRig rig;
        // The pass is a temporary that draws one frame without set_up(), since the rig's slot 0
        // already has a renderer.
        CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
        EXPECT_EQ(rig.duration(), 60.0) << "no track, no cues";
    }
    {
        EditorRig rig;
        rig.cues({12.0f, 95.0f});
        CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
        // 60 seconds after the latest cue: 95 + 60 = 155.
        EXPECT_EQ(rig.duration(), 155.0) << "no track, cues at 12 and 95";
    }
    {
        EditorRig rig;
        // 3001 peaks are about 30 seconds, well below the 200 already set, so a pass that let the
        // waveform win would be seen.
        rig.load(0, 3001);
        rig.window->properties_["track_duration"] = 200.0;
        CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
        EXPECT_EQ(rig.duration(), 200.0) << "kept even with a shorter waveform";
    }
    {
        EditorRig rig;
        rig.load(0, 3000);
        CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
        // The duration counts all 3000 peaks at 10 ms each, unlike the view range, which counts
        // the steps between them.
        EXPECT_NEAR(rig.duration(), 30.0, 1e-9) << "from the waveform";
    }
}

TEST(CueEditorWaveform, ZoomSizeAndPositionComeFromTheWindow)
{
    struct Case
    {
        double zoom;
        float want;
    };
    // 0.01 is the lowest zoom passed on: it is kept as it is, while 0 and -3 are raised to it, so
    // the renderer never gets a zoom it cannot divide by.
    for (const Case c : {Case{2.0, 2.0f}, Case{0.01, 0.01f}, Case{0.0, 0.01f}, Case{-3.0, 0.01f}}) {
        EditorRig rig;
        rig.load(0, 3000);
        rig.window->properties_["zoom_ratio"] = c.zoom;
        rig.window->scale_ = 1.5f;
        CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
        EXPECT_EQ(rig.waveforms.look(0, [](waveform::WaveformRenderer& r) { return r.view.zoom; }), c.want);
        EXPECT_EQ(
            rig.waveforms.look(0, [](waveform::WaveformRenderer& r) { return r.view.current_position; }), 8.0)
            << "no easing";
        // 400 x 120 at scale 1.5.
        EXPECT_EQ(rig.draws(), std::vector<std::string>{"draw 600x180"});
        EXPECT_TRUE(rig.window->property("waveform_image").value<ui::TextureFrame>().texture != 0);
    }
    EditorRig rig;
    // 0.4 rounds to 0 and nothing is drawn. The deck views differ here: they raise a positive size
    // below one pixel to 1.
    rig.window->properties_["render_width"] = 0.4;
    CueEditorWaveform(rig.deps(), rig.redraw).before_rendering();
    EXPECT_TRUE(rig.draws().empty()) << "narrower than half a pixel";
    EXPECT_FALSE(rig.window->property("waveform_image").isValid());
}

TEST(CueEditorWaveform, OverviewOncePerLoadAndABusyDeckKeepsTheRequest)
{
    EditorRig rig;
    rig.load(0, 1000);
    CueEditorWaveform pass(rig.deps(), rig.redraw);
    pass.before_rendering();
    pass.before_rendering();
    EXPECT_EQ(rig.window->writes_["overview_image"], 1);
    EXPECT_EQ(rig.window->property("overview_image").value<QImage>().size(), QSize(2048, 31));
    // The same length under another key: a new load is what calls for a new strip, not a change in
    // size.
    rig.load(0, 1000, "again");
    pass.before_rendering();
    EXPECT_EQ(rig.window->writes_["overview_image"], 2);

    rig.forget_calls();
    rig.redraw->store(true);
    {
        // The overview request waits for the lock; the waveform only tries it.
        HeldElsewhere held(rig.waveforms.manager.slot(0)->mutex);
        // Called directly, because before_rendering() also handles the overview, which waits for
        // the lock and would hang while this thread keeps the holder alive.
        pass.draw_waveform();
    }
    EXPECT_TRUE(rig.draws().empty());
    EXPECT_TRUE(rig.redraw->load()) << "the view change is drawn on the next frame";
    pass.before_rendering();
    EXPECT_EQ(rig.draws().size(), 1U);
    EXPECT_FALSE(rig.redraw->load());
}

TEST(CueEditorWaveform, SetUpUsesSlotZeroHidesThePlayheadAndRaisesTheRequest)
{
    EditorRig rig;
    // No GPU halves and just a key, so the renderer and the waveform seen below both come from
    // set_up().
    ManagerRig fresh(false);
    fresh.put_rwf("edited", rwf(1, 400, {}, {}, 44100, 441));
    fresh.manager.set_deck_track_key(0, "edited");
    auto deps = rig.deps();
    deps.manager = std::shared_ptr<waveform::DeckWaveformManager>(std::shared_ptr<void>(), &fresh.manager);
    deps.make_gpu = fresh.factory();
    CueEditorWaveform pass(deps, rig.redraw);
    pass.set_up();
    EXPECT_EQ(fresh.gpu->live, 1);
    EXPECT_EQ(fresh.length(0), 400);
    EXPECT_EQ(fresh.look(0, [](waveform::WaveformRenderer& r) { return r.view.show_playhead; }), false);
    // The raised flag makes the first frame after set-up draw, even if nothing in the window
    // changes.
    EXPECT_TRUE(rig.redraw->load());
}

} // namespace
} // namespace qm::windows
