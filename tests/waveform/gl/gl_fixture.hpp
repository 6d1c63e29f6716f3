// A 3.3 core GL context on an offscreen surface for the GL tests, and reading textures back.
#pragma once

#include "waveform/gl/gl_layer.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qm::waveform::test {

using Pixel = std::array<int, 4>;

// One GUI application per process, made on first use.
inline QGuiApplication& gui_application()
{
    static int argc = 1;
    static char name[] = "test_waveform_gl";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A current 3.3 core context for the test's lifetime. Under xcb (the xvfb run) a missing context is a
// failure; on other platforms the GL tests skip.
class GlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gui_application();
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(format);
        surface_->create();
        context_ = std::make_unique<QOpenGLContext>();
        context_->setFormat(format);
        if (!context_->create() || !context_->makeCurrent(surface_.get())) {
            const char* platform = std::getenv("QT_QPA_PLATFORM");
            if (platform != nullptr && std::string(platform) == "xcb") {
                FAIL() << "no OpenGL 3.3 core context";
            }
            GTEST_SKIP() << "no OpenGL 3.3 core context on this platform";
        }
        gl_ = gl::GlContext::current();
        ASSERT_TRUE(gl_);
    }
    void TearDown() override
    {
        if (context_) {
            context_->doneCurrent();
        }
    }

    gl::Functions& f() { return gl_->f(); }

    // The texture's stored bytes, rows bottom-up, read through a framebuffer with sRGB writes off
    // so that nothing converts them.
    std::vector<Pixel> read_texture(GLuint texture, int width, int height)
    {
        GLuint framebuffer = 0;
        f().glGenFramebuffers(1, &framebuffer);
        f().glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        f().glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        f().glDisable(GL_FRAMEBUFFER_SRGB);
        f().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        f().glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        f().glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        f().glDeleteFramebuffers(1, &framebuffer);
        std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        }
        return out;
    }

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::shared_ptr<gl::GlContext> gl_;
};

} // namespace qm::waveform::test
