// A deck window's pass on the program's OpenGL window rendering, under a private X server: a frame of
// known sRGB colour published through the bridge into a LiveImage reads back as that colour, and the
// window's teardown releases its renderer while the context is current.
#include "app/qt_ui.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_host.hpp"
#include "waveform/cache_bytes.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "waveform/waveform_fixtures.hpp"
#include "windows/cue_editor/cue_editor_window.hpp"
#include "windows/waveform_views.hpp"
#include "windows/windows.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

constexpr int kEncoded = 30; // an sRGB byte that a decode to linear would turn into 3

// What the renderers' GPU halves did.
struct GpuJournal
{
    // Goes up in SolidGpu's constructor and down in its release(), not in a destructor, so 0 means
    // release() ran for each half that was made, not merely that the objects are gone.
    int live = 0;
    int draws = 0;
    // A running total for the test: hide, show and hide again bring it to 2, since the second show
    // makes a new half with its own release.
    int released_while_current = 0;
};

// Draws one picture: a texture of the first requested size filled with one sRGB colour, made on the
// context current at the first draw; later frames hand it back unchanged.
class SolidGpu final : public waveform::RendererGpu
{
  public:
    // Counted on construction, before any GL call, so `live` shows that the factory ran even when
    // no frame was ever drawn.
    explicit SolidGpu(GpuJournal& journal) : journal_(journal) { ++journal_.live; }
    // The waveform's lines and ticks are dropped: the picture does not depend on the track, so a
    // test can know its pixels in advance.
    void take_lines(std::shared_ptr<const waveform::WaveformData>) override {}
    void take_ticks(std::vector<waveform::BeatTickVertex>) override {}
    waveform::TextureName draw(waveform::WaveformRenderer& renderer,
                               const waveform::FrameRequest& request) override
    {
        // The size of the first request is kept for good. A view that changes size later still
        // gets this texture back.
        if (!texture_) {
            context_ = waveform::gl::GlContext::current();
            // Without a current context nothing is made and 0 is returned as the name; `texture_`
            // stays empty, so the next draw tries again.
            if (!context_) {
                return 0;
            }
            const int w = static_cast<int>(request.width);
            const int h = static_cast<int>(request.height);
            // GL decodes a texture of this format to linear when it is sampled. The window has to
            // undo that on output for the byte 30 to come back as 30.
            texture_ = waveform::gl::Texture::create(context_, GL_SRGB8_ALPHA8, w, h, "solid");
            // Four bytes a pixel, with the operands widened before the multiplication: 64 x 32
            // gives 8192 bytes.
            std::vector<std::uint8_t> bytes(std::size_t(w) * std::size_t(h) * 4);
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                bytes[i] = bytes[i + 1] = bytes[i + 2] = kEncoded;
                bytes[i + 3] = 255;
            }
            auto& f = context_->f();
            f.glBindTexture(GL_TEXTURE_2D, texture_.get());
            // The rows in `bytes` have no padding. An alignment of 8 left by other code would make
            // GL expect 16 bytes for a row of 3 pixels, where there are 12.
            f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
            // The context is shared with the code that made it current, so the binding is not left
            // pointing at this texture.
            f.glBindTexture(GL_TEXTURE_2D, 0);
            ++renderer.view.frames_drawn; // the one picture it ever draws
        }
        ++journal_.draws;
        return texture_.get();
    }
    void release() override
    {
        // A half that never drew has no context and is not counted here, so the tests wait for a
        // first frame before they rely on this number. The check comes before the texture goes,
        // because GL can delete a name only with its context current.
        if (context_ && context_->is_current()) {
            ++journal_.released_while_current;
        }
        texture_.release();
        // One call for each object keeps the count balanced; a second release() of the same half
        // would take it below zero.
        --journal_.live;
    }

  private:
    // Borrowed from the test body. The tests reset the window host at their end, while the journal
    // is still in scope.
    GpuJournal& journal_;
    // Kept so that release() can ask about the very context the texture was made on. Members are
    // destroyed in reverse order, so the texture goes before this hold on its context.
    std::shared_ptr<waveform::gl::GlContext> context_;
    waveform::gl::Texture texture_;
};

bool on_xcb()
{
    // The variable is read instead of asking Qt because this runs before engine() has made the
    // application. Unset or any value other than exactly "xcb" counts as no.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

// The program's window rendering and one QML engine for the binary.
ui::UiEngine* engine()
{
    // Made at the first call and kept for the process. The rendering choice comes first, since Qt
    // Quick takes its graphics API before the first window is made. A failed creation is
    // remembered as null, which is why the tests check the pointer.
    static std::unique_ptr<ui::UiEngine> made = [] {
        app::use_opengl_window_rendering();
        qm::test::gui_app();
        auto created = ui::UiEngine::create();
        return created ? std::move(created.value()) : nullptr;
    }();
    return made.get();
}

// Runs the event loop until `done` holds or `limit_ms` (10 s) have passed.
template <class Done> bool wait_until(Done done, int limit_ms = 10000)
{
    // `done` is asked after a turn of the event loop, so pending events get a chance first, and
    // with a limit of 0 it is not asked at all. A condition that stays false turns this into a
    // plain timed wait that keeps the window running.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (done()) {
            return true;
        }
    }
    return false;
}

TEST(WaveformViewsGl, AKnownSrgbColourReadsBackUnchanged)
{
    // The skip comes before engine(), so on another platform no application or QML engine is made
    // for this test.
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    ui::UiEngine* ui = engine();
    ASSERT_NE(ui, nullptr);

    qm::test::TempDir dir("qm-waveform-gl");
    const auto qml = dir.path() / "SolidWindow.qml";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // host loads the file.
    std::ofstream(qml) << R"(import QtQuick
import Quillmarsh.Ui
Window {
    width: 64
    height: 32
    color: "black"
    LiveImage { objectName: "waveform"; anchors.fill: parent; image: app_bridge.decks[0].waveform_image }
}
)";
    auto host =
        ui::WindowHost::create(*ui, {QUrl::fromLocalFile(QString::fromStdString(qml.string())), true});
    ASSERT_TRUE(host) << host.error();
    QQuickWindow* window = (*host)->window();
    ui::AppBridge& bridge = (*host)->app_bridge();
    // Height comes first: this is 64 wide and 32 high, the size of the window, so the picture is
    // shown without scaling.
    bridge.deck(0)->set_view_size(ui::WaveformViewSize{32, 64});

    GpuJournal journal;
    // No cache folder is given, as this test loads no track; SolidGpu draws its colour without
    // one.
    auto manager = std::make_shared<waveform::DeckWaveformManager>(std::nullopt);
    auto live = std::make_shared<feed::LiveDeckState>();
    WaveformViewDeps deps;
    deps.manager = manager;
    deps.live = live;
    deps.window = std::make_shared<QuickWaveformWindow>(window, &bridge);
    deps.make_gpu = [&]() -> std::unique_ptr<waveform::RendererGpu> {
        return std::make_unique<SolidGpu>(journal);
    };
    // Installed before show(), so that the pass is in place when the window's scene graph starts
    // and its set-up can make the renderer.
    install_waveform_rendering(*window, std::make_shared<DeckWindowWaveform>(deps, 0));

    window->show();
    QImage grabbed;
    if (wait_until([&] { return bridge.deck_or_empty(0).waveform_image().is_frame(); })) {
        grabbed = window->grabWindow();
    }
    // The checks go from cause to effect: the graphics API, then the renderer, then the published
    // frame, then the grab. The first to fail names the step that broke.
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_EQ(journal.live, 1) << "the set-up made no renderer";
    ASSERT_TRUE(bridge.deck_or_empty(0).waveform_image().is_frame()) << "no frame was published";
    ASSERT_FALSE(grabbed.isNull());
    const QColor centre = grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 2);
    // A reading of 0 would be the window's black background with no picture on it, while 3 would
    // be the sample shown without being encoded again.
    EXPECT_EQ(centre.red(), kEncoded);
    EXPECT_EQ(centre.green(), kEncoded);
    EXPECT_EQ(centre.blue(), kEncoded);
    // The colour checks above do not end the test when they fail, so the picture is saved in that
    // case too.
    grabbed.save(QString::fromStdString((qm::test::test_output_dir() / "known_colour_frame.png").string()));

    // The window's scene graph goes: its renderer is released with the context still current.
    window->hide();
    (*host).reset();
    // Lets events posted by the hide and the reset run before the journal is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.live, 0);
    // Together with `live` at 0 this tells a proper release from a late one: a half released after
    // its context had gone would leave 0 here.
    EXPECT_EQ(journal.released_while_current, 1);
}

// Hiding a window releases its GPU objects with its context current and takes their picture off the
// bridge; showing it again makes new ones from the waveform the deck kept, without reading the file.
TEST(WaveformViewsGl, HidingReleasesTheGpuObjectsAndShowingBringsThemBack)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    ui::UiEngine* ui = engine();
    ASSERT_NE(ui, nullptr);
    qm::test::TempDir dir("qm-waveform-hide-gl");
    const auto cache = dir.path() / "cache";
    // 441 samples a peak at 44100 Hz is 100 peaks a second, so 900 peaks are 9 seconds.
    waveform::test::write_bytes(cache / "shown.rwf", waveform::test::rwf(1, 900, {}, {}, 44100, 441));
    const auto qml = dir.path() / "HiddenWindow.qml";
    std::ofstream(qml) << R"(import QtQuick
import Quillmarsh.Ui
Window {
    width: 64
    height: 32
    color: "black"
    LiveImage { anchors.fill: parent; image: app_bridge.decks[2].waveform_image }
}
)";
    auto host =
        ui::WindowHost::create(*ui, {QUrl::fromLocalFile(QString::fromStdString(qml.string())), true});
    ASSERT_TRUE(host) << host.error();
    QQuickWindow* window = (*host)->window();
    ui::AppBridge& bridge = (*host)->app_bridge();
    bridge.deck(2)->set_view_size(ui::WaveformViewSize{32, 64});

    GpuJournal journal;
    auto manager = std::make_shared<waveform::DeckWaveformManager>(cache);
    ASSERT_TRUE(manager->load_waveform_file(2, "shown"));
    WaveformViewDeps deps;
    deps.manager = manager;
    deps.live = std::make_shared<feed::LiveDeckState>();
    deps.window = std::make_shared<QuickWaveformWindow>(window, &bridge);
    deps.make_gpu = [&]() -> std::unique_ptr<waveform::RendererGpu> {
        return std::make_unique<SolidGpu>(journal);
    };
    install_waveform_rendering(*window, std::make_shared<DeckWindowWaveform>(deps, 2));
    // Gives the peak count, 0 for a renderer without a waveform, and -1 when the manager did not
    // run the callback, so the two failures can be told apart.
    const auto length = [&] {
        std::int32_t out = -1;
        manager->with_renderer(
            2, [&](waveform::WaveformRenderer& r) { out = r.waveform() ? r.waveform()->length : 0; });
        return out;
    };

    window->show();
    // A frame has to be drawn before the hide: SolidGpu learns its context at its first draw, and
    // the release count below depends on it.
    ASSERT_TRUE(wait_until([&] { return bridge.deck_or_empty(2).waveform_image().is_frame(); }));
    ASSERT_EQ(journal.live, 1);

    window->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.live, 0) << "a hidden window holds no GPU objects";
    EXPECT_EQ(journal.released_while_current, 1);
    // The texture name died with the GPU half, so a picture left on the bridge would point at a
    // deleted texture.
    EXPECT_FALSE(bridge.deck_or_empty(2).waveform_image().is_frame());
    EXPECT_EQ(length(), 900) << "the deck keeps its waveform";

    // With the file gone, a deck that tried to load its track again could not give the 900 peaks
    // back.
    std::filesystem::remove(cache / "shown.rwf");
    window->show();
    ASSERT_TRUE(wait_until([&] { return bridge.deck_or_empty(2).waveform_image().is_frame(); }));
    EXPECT_EQ(journal.live, 1);
    EXPECT_EQ(length(), 900) << "shown again without the file";
    const QImage grabbed = window->grabWindow();
    // The centre of the 64 x 32 window. The first texture was released by the hide, so this colour
    // comes from a second upload.
    EXPECT_EQ(grabbed.pixelColor(32, 16).red(), kEncoded);

    window->hide();
    (*host).reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.live, 0);
    EXPECT_EQ(journal.released_while_current, 2);
}

// The cue editor's callback on a QML test window with the editor's property names: the overview strip
// and the track duration arrive, and the frame shows in a LiveImage bound to `waveform_image`.
TEST(WaveformViewsGl, CueEditorTestWindow)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    ui::UiEngine* ui = engine();
    ASSERT_NE(ui, nullptr);
    qm::test::TempDir dir("qm-cue-editor-gl");
    const auto cache = dir.path() / "cache";
    // 4500 peaks at 100 a second are the 45 seconds expected below.
    waveform::test::write_bytes(cache / "edited.rwf", waveform::test::rwf(2, 4500, {}, {}, 44100, 441));
    const auto qml = dir.path() / "CueEditorTestWindow.qml";
    std::ofstream(qml) << R"(import QtQuick
import Quillmarsh.Ui
Window {
    width: 240
    height: 80
    color: "black"
    property real center_time: 10
    property real zoom_ratio: 0
    property real render_width: 240
    property real render_height: 80
    property real track_duration: 0
    property var cue_markers: null
    property var overview_image
    property var waveform_image
    LiveImage { anchors.fill: parent; image: waveform_image === undefined ? null : waveform_image }
}
)";
    auto host =
        ui::WindowHost::create(*ui, {QUrl::fromLocalFile(QString::fromStdString(qml.string())), true});
    ASSERT_TRUE(host) << host.error();
    QQuickWindow* window = (*host)->window();

    GpuJournal journal;
    auto manager = std::make_shared<waveform::DeckWaveformManager>(cache);
    // Only the key is set here; the pass's set-up reads the file that the key names.
    manager->set_deck_track_key(0, "edited");
    WaveformViewDeps deps;
    deps.manager = manager;
    // No bridge: this pass hands its results to the window's own properties.
    deps.window = std::make_shared<QuickWaveformWindow>(window, nullptr);
    deps.make_gpu = [&]() -> std::unique_ptr<waveform::RendererGpu> {
        return std::make_unique<SolidGpu>(journal);
    };
    auto redraw = std::make_shared<std::atomic<bool>>(false);
    install_waveform_rendering(*window, std::make_shared<CueEditorWaveform>(deps, redraw));
    window->show();
    // While the QML property is still undefined, value() gives a default-made frame, so the wait
    // is for a texture name other than 0.
    ASSERT_TRUE(wait_until(
        [&] { return window->property("waveform_image").value<ui::TextureFrame>().texture != 0; }));
    EXPECT_NEAR(window->property("track_duration").toDouble(), 45.0, 1e-6);
    EXPECT_EQ(window->property("overview_image").value<QImage>().size(), QSize(2048, 31));
    const QImage grabbed = window->grabWindow();
    EXPECT_EQ(grabbed.pixelColor(120, 40).red(), kEncoded);
    // The window's zoom of 0 is raised to 0.01. The check inside the callback proves nothing
    // unless the callback runs, which the outer comparison with true makes sure of.
    EXPECT_EQ(manager->with_renderer(0, [](waveform::WaveformRenderer& r) { EXPECT_EQ(r.view.zoom, 0.01f); }),
              true);
    window->hide();
    (*host).reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.live, 0);
}

// The program's cue editor window with its installed pass and the real renderer, on a track the feed
// simulator dumped: the waveform area shows the track's colours, the overview strip its picture, and
// "+" draws a narrower range.
TEST(WaveformViewsGl, TheProgramsCueEditorDrawsItsTrackAndZooms)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    ui::UiEngine* ui = engine();
    ASSERT_NE(ui, nullptr);
    qm::test::TempDir dir("qm-cue-editor-program-gl");
    const auto dump = dir.path() / "dump";
    // The -B switch keeps Python from writing bytecode files into the source tree. Output goes to
    // a log, which becomes the failure message if the simulator does not end with 0.
    const auto ran = qm::test::run_to_end({"/usr/bin/python3", "-B",
                                           (qm::test::source_dir() / "tools/feed-sim/feed-sim").string(),
                                           "--dump", dump.string()},
                                          dir.path() / "dump.log", std::chrono::seconds(30));
    ASSERT_TRUE(ran && ran->exit_code == 0) << qm::test::read_text(dir.path() / "dump.log");
    const auto manifest = nlohmann::json::parse(qm::test::read_text(dump / "manifest.json"));
    const std::string key = manifest["track"]["key"];
    const auto cache = dir.path() / "cache";
    // The manager finds a track as its key plus ".rwf" in the cache folder, so the dumped file is
    // stored under the key from the manifest.
    waveform::test::write_bytes(cache / (key + ".rwf"), qm::test::read_bytes(dump / "track.rwf").value());

    WindowsDeps deps;
    deps.modules = {make_cue_editor_window_module({})};
    deps.handlers = std::make_shared<RecordingWindowHandlers>();
    auto made = create_windows(*ui, std::move(deps));
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<Windows> windows = std::move(made.value());
    WindowWaveformDeps waveform_deps;
    waveform_deps.managers = waveform::make_window_waveform_managers(cache);
    waveform_deps.live = std::make_shared<feed::LiveDeckState>();
    waveform_deps.reloads = std::make_shared<WaveformReloads>();
    install_window_waveforms(windows->set(), waveform_deps);
    ASSERT_TRUE(waveform_deps.managers.cue_editor->load_waveform_file(0, key));

    // Null both when no window has this name and when the one found is of another type.
    auto* editor = dynamic_cast<CueEditorWindow*>(windows->set().find("cue editor"));
    ASSERT_NE(editor, nullptr);
    QQuickWindow* window = editor->window();
    editor->resize(1200, 650);
    windows->open("cue editor");
    ASSERT_TRUE(editor->is_visible());
    // The frame and the overview strip arrive through separate properties, so both are awaited
    // before anything is measured.
    ASSERT_TRUE(wait_until([&] {
        return window->property("waveform_image").value<ui::TextureFrame>().texture != 0 &&
               !window->property("overview_image").value<QImage>().isNull();
    }));
    EXPECT_NEAR(window->property("track_duration").toDouble(), manifest["track"]["length"].get<double>(),
                1e-3);

    // Distinct colours in the waveform area and in the overview strip: more than the background and one line.
    const auto colours_in = [](const QImage& image, QRect area) {
        std::set<QRgb> seen;
        // Every second pixel each way is enough to count colours. The areas are in scene units and
        // are used directly as image coordinates, which matches at a device pixel ratio of 1.
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                seen.insert(image.pixel(x, y));
            }
        }
        return seen.size();
    };
    const auto area_of = [window](const char* name) {
        const auto* item = window->findChild<QQuickItem*>(name);
        // An item that is not found gives an empty rectangle, which the checks on isEmpty() below
        // turn into a failure.
        return item != nullptr ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect()
                               : QRect();
    };
    const QRect waveform_area = area_of("waveform_area");
    const QRect overview = area_of("overview_image");
    ASSERT_FALSE(waveform_area.isEmpty());
    ASSERT_FALSE(overview.isEmpty());
    wait_until([] { return false; }, 300); // a few frames for the picture to settle
    const QImage before = window->grabWindow();
    // Two pixels are cut from each side so that a border or a neighbour's edge does not add to the
    // colours counted.
    EXPECT_GT(colours_in(before, waveform_area.adjusted(2, 2, -2, -2)), 8u);
    EXPECT_GT(colours_in(before, overview.adjusted(2, 2, -2, -2)), 8u);

    // "+" zooms: the renderer is given a larger zoom and the drawn picture changes.
    const double zoom_before = window->property("zoom_ratio").toDouble();
    const QRect plus = area_of("zoom_in_button");
    ASSERT_FALSE(plus.isEmpty());
    QTest::mouseClick(window, Qt::LeftButton, {}, plus.center());
    EXPECT_TRUE(wait_until([&] { return window->property("zoom_ratio").toDouble() > zoom_before; }));
    // Stays 0 while the renderer cannot be reached, so a callback that never runs is not taken for
    // a zoom.
    float drawn_zoom = 0.0F;
    // The window's property changes first and the renderer takes it over when a frame is drawn, so
    // this is a second wait.
    EXPECT_TRUE(wait_until([&] {
        waveform_deps.managers.cue_editor->with_renderer(
            0, [&](waveform::WaveformRenderer& r) { drawn_zoom = r.view.zoom; });
        // Both sides are compared as floats. As a double, 0.1 is less than the float 0.1, so
        // without the cast an unchanged zoom could pass for a larger one.
        return drawn_zoom > static_cast<float>(zoom_before);
    }));
    wait_until([] { return false; }, 300);
    const QImage after = window->grabWindow();
    EXPECT_NE(before.copy(waveform_area), after.copy(waveform_area));
    after.save(QString::fromStdString((qm::test::test_output_dir() / "cue_editor_program.png").string()));

    editor->hide();
    // The windows go while `waveform_deps` still holds the managers their passes draw from; left
    // to scope order, `waveform_deps` would be destroyed first.
    windows.reset();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace qm::windows
