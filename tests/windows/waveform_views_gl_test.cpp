// A deck window's pass on the program's OpenGL window rendering, under a private X server: a frame of
// known sRGB colour published through the bridge into a LiveImage reads back as that colour, and the
// window's teardown releases its renderer while the context is current.
#include "app/qt_ui.hpp"
#include "support/files.hpp"
#include "support/gui_app.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_host.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "windows/waveform_views.hpp"
#include "windows/windows.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

constexpr int kEncoded = 30; // an sRGB byte that a decode to linear would turn into 3

// Draws nothing: every frame is a texture of the requested size filled with one sRGB colour, made on
// the context current at the first draw.
struct GpuJournal
{
    int live = 0;
    int draws = 0;
    int released_while_current = 0;
};

class SolidGpu final : public waveform::RendererGpu
{
  public:
    explicit SolidGpu(GpuJournal& journal) : journal_(journal) { ++journal_.live; }
    void take_lines(std::vector<waveform::WaveformVertex>) override {}
    void take_ticks(std::vector<waveform::BeatTickVertex>) override {}
    waveform::TextureName draw(waveform::WaveformRenderer&, const waveform::FrameRequest& request) override
    {
        if (!texture_) {
            context_ = waveform::gl::GlContext::current();
            if (!context_) {
                return 0;
            }
            const int w = static_cast<int>(request.width);
            const int h = static_cast<int>(request.height);
            texture_ = waveform::gl::Texture::create(context_, GL_SRGB8_ALPHA8, w, h, "solid");
            std::vector<std::uint8_t> bytes(std::size_t(w) * std::size_t(h) * 4);
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                bytes[i] = bytes[i + 1] = bytes[i + 2] = kEncoded;
                bytes[i + 3] = 255;
            }
            auto& f = context_->f();
            f.glBindTexture(GL_TEXTURE_2D, texture_.get());
            f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
            f.glBindTexture(GL_TEXTURE_2D, 0);
        }
        ++journal_.draws;
        return texture_.get();
    }
    void release() override
    {
        if (context_ && context_->is_current()) {
            ++journal_.released_while_current;
        }
        texture_.release();
        --journal_.live;
    }

  private:
    GpuJournal& journal_;
    std::shared_ptr<waveform::gl::GlContext> context_;
    waveform::gl::Texture texture_;
};

bool on_xcb()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

TEST(WaveformViewsGl, AKnownSrgbColourReadsBackUnchanged)
{
    if (!on_xcb()) {
        GTEST_SKIP() << "needs a real X server with Mesa (the xvfb run)";
    }
    app::use_opengl_window_rendering();
    qm::test::gui_app();
    auto engine = ui::UiEngine::create();
    ASSERT_TRUE(engine) << engine.error();

    qm::test::TempDir dir("qm-waveform-gl");
    const auto qml = dir.path() / "SolidWindow.qml";
    std::ofstream(qml) << R"(import QtQuick
import Quillmarsh.Ui
Window {
    width: 64
    height: 32
    color: "black"
    ModelRow { id: picture; model: app_bridge.deck_waveform_images; row: 0 }
    LiveImage { objectName: "waveform"; anchors.fill: parent; image: picture.value }
}
)";
    auto host =
        ui::WindowHost::create(**engine, {QUrl::fromLocalFile(QString::fromStdString(qml.string())), true});
    ASSERT_TRUE(host) << host.error();
    QQuickWindow* window = (*host)->window();
    ui::AppBridge& bridge = (*host)->app_bridge();
    build_initial_timecode_models(bridge);
    bridge.deck_view_sizes()->set_row(0, ui::WaveformViewSize{32, 64});

    GpuJournal journal;
    auto manager = std::make_shared<waveform::DeckWaveformManager>(std::nullopt);
    auto live = std::make_shared<feed::LiveDeckState>();
    WaveformViewDeps deps;
    deps.manager = manager;
    deps.live = live;
    deps.window = std::make_shared<QuickWaveformWindow>(window, &bridge);
    deps.make_gpu = [&]() -> std::unique_ptr<waveform::RendererGpu> {
        return std::make_unique<SolidGpu>(journal);
    };
    install_waveform_rendering(*window, std::make_shared<DeckWindowWaveform>(deps, 0));

    window->show();
    QElapsedTimer waited;
    waited.start();
    QImage grabbed;
    while (waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (bridge.deck_waveform_images()->value(0).is_frame()) {
            grabbed = window->grabWindow();
            break;
        }
    }
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    ASSERT_EQ(journal.live, 1) << "the set-up made no renderer";
    ASSERT_TRUE(bridge.deck_waveform_images()->value(0).is_frame()) << "no frame was published";
    ASSERT_FALSE(grabbed.isNull());
    const QColor centre = grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 2);
    EXPECT_EQ(centre.red(), kEncoded);
    EXPECT_EQ(centre.green(), kEncoded);
    EXPECT_EQ(centre.blue(), kEncoded);
    grabbed.save(QString::fromStdString((qm::test::test_output_dir() / "known_colour_frame.png").string()));

    // The window's scene graph goes: its renderer is released with the context still current.
    window->hide();
    (*host).reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.live, 0);
    EXPECT_EQ(journal.released_while_current, 1);
}

} // namespace
} // namespace qm::windows
