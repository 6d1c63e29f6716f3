// The NDI output's own GL context: the output texture made once per size, the read-back top row first,
// and the thread drawing on a surface made on this (the UI) thread. Under xvfb-run with Mesa.
#include "fake_runtime.hpp"

#include "ndi/ndi_gl_target.hpp"
#include "ndi/ndi_output_thread.hpp"
#include "support/eventually.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace qm::ndi::test {
namespace {

using namespace std::chrono_literals;

QGuiApplication& gui_application()
{
    static int argc = 1;
    static char name[] = "test_ndi_gl";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

bool gl_required()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::string(platform) == "xcb";
}

class NdiGl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gui_application();
        surface_ = make_ndi_surface();
        auto target = GlNdiTarget::create(*surface_);
        if (!target) {
            if (gl_required()) {
                FAIL() << target.error();
            }
            GTEST_SKIP() << "no OpenGL 3.3 core context: " << target.error();
        }
        target_ = std::move(target.value());
    }

    std::shared_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<GlNdiTarget> target_;
};

TEST_F(NdiGl, TheOutputTextureIsMadeOncePerSize)
{
    NdiRenderer renderer;
    target_->resize(1920, 1080);
    EXPECT_EQ(target_->textures_made(), 1u);
    target_->resize(1280, 720);
    target_->resize(1280, 720);
    EXPECT_EQ(target_->textures_made(), 2u);
    renderer.width = 1280;
    renderer.height = 720;
    const auto pixels = target_->render(renderer);
    ASSERT_EQ(pixels.size(), 1280u * 720 * 4);
    // Until the picture is drawn the frame is cleared to transparent black.
    for (std::size_t i = 0; i < pixels.size(); i += 4099) {
        ASSERT_EQ(pixels[i], 0) << i;
    }
}

TEST_F(NdiGl, ReadBackGivesTheTopRowFirst)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 4;
    target_->resize(kWidth, kHeight);
    // GL's row 0 is the picture's bottom row: each row holds 10 + its GL row number.
    std::vector<std::uint8_t> rows(std::size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        std::fill_n(rows.begin() + std::ptrdiff_t{y} * kWidth * 4, kWidth * 4,
                    static_cast<std::uint8_t>(10 + y));
    }
    auto* f = QOpenGLContext::currentContext()->functions();
    f->glBindTexture(GL_TEXTURE_2D, target_->output_texture());
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    const auto pixels = target_->read_back();
    ASSERT_EQ(pixels.size(), rows.size());
    for (int y = 0; y < kHeight; ++y) {
        SCOPED_TRACE(y);
        const std::size_t row = std::size_t{static_cast<std::size_t>(y)} * kWidth * 4;
        EXPECT_EQ(pixels[row], 10 + (kHeight - 1 - y));
        EXPECT_EQ(pixels[row + kWidth * 4 - 1], 10 + (kHeight - 1 - y)); // alpha last, as stored
    }
}

TEST_F(NdiGl, TheThreadSendsFramesDrawnOnItsOwnContext)
{
    FakeRuntime fake;
    ASSERT_TRUE(fake.loaded());
    target_.reset();
    NdiThreadConfig config;
    config.surface = surface_;
    config.library = fake_ndi_path();
    auto output = start_ndi_output(std::move(config));
    output->set_enabled(true);
    output->set_frame_rate(30.0);
    ASSERT_TRUE(qm::test::eventually(
        [&] {
            std::lock_guard lock(fake->mutex);
            return fake->frame_count >= 3;
        },
        10s));
    output.reset();
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->frames.back().xres, 1280);
    EXPECT_EQ(fake->frames.back().yres, 720);
    EXPECT_EQ(fake->last_pixels.size(), 1280u * 720 * 4);
    EXPECT_EQ(fake->send_destroys, 1);
    EXPECT_EQ(fake->destroys, 1);
}

} // namespace
} // namespace qm::ndi::test
