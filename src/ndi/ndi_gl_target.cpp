// The NDI output's GL context, output texture and read-back.
#include "ndi/ndi_gl_target.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

namespace qm::ndi {

namespace gl = waveform::gl;

Result<std::unique_ptr<GlNdiTarget>> GlNdiTarget::create(QOffscreenSurface& surface)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    // No share context: the windows' names are never touched from this thread.
    context->setShareContext(nullptr);
    if (!surface.isValid()) {
        return make_error("the offscreen surface could not be made");
    }
    if (!context->create()) {
        return make_error("no OpenGL context could be made");
    }
    if (!context->makeCurrent(&surface)) {
        return make_error("the OpenGL context could not be made current");
    }
    auto functions = gl::GlContext::current();
    if (!functions) {
        context->doneCurrent();
        return make_error("the OpenGL context lacks 3.3 core");
    }
    return std::unique_ptr<GlNdiTarget>(new GlNdiTarget(std::move(context), surface, std::move(functions)));
}

GlNdiTarget::GlNdiTarget(std::unique_ptr<QOpenGLContext> context, QOffscreenSurface& surface,
                         std::shared_ptr<gl::GlContext> gl)
    : context_(std::move(context)), surface_(surface), gl_(std::move(gl))
{
}

GlNdiTarget::~GlNdiTarget()
{
    // Names are deleted only with their context current; where it cannot be, they go with it.
    if (QOpenGLContext::currentContext() != context_.get()) {
        context_->makeCurrent(&surface_);
    }
    framebuffer_.release();
    texture_.release();
    gl_.reset();
    context_->doneCurrent();
}

void GlNdiTarget::throw_on_gl_error(const char* what)
{
    const GLenum error = gl_->f().glGetError();
    if (error != GL_NO_ERROR) {
        throw std::runtime_error(fmt::format("OpenGL error 0x{:04x} in {}", error, what));
    }
}

void GlNdiTarget::resize(int width, int height)
{
    if (texture_ && texture_.width() == width && texture_.height() == height) {
        return;
    }
    framebuffer_.release();
    texture_.release();
    texture_ = gl::Texture::create(gl_, GL_SRGB8_ALPHA8, width, height, "NDI Waveform Output Texture");
    framebuffer_ = gl::Framebuffer::with_texture(gl_, texture_, "NDI Waveform Output Framebuffer");
    ++textures_made_;
    if (framebuffer_.status() != GL_FRAMEBUFFER_COMPLETE) {
        throw std::runtime_error(
            fmt::format("the NDI output framebuffer of {} x {} is incomplete", width, height));
    }
    throw_on_gl_error("making the NDI output texture");
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    rows_.resize(bytes);
    pixels_.resize(bytes);
}

std::span<std::uint8_t> GlNdiTarget::render(const NdiRenderer& renderer)
{
    auto& f = gl_->f();
    const int width = texture_.width();
    const int height = texture_.height();
    (void)renderer;
    f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    f.glViewport(0, 0, width, height);
    f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return read_back();
}

std::span<std::uint8_t> GlNdiTarget::read_back()
{
    auto& f = gl_->f();
    const int width = texture_.width();
    const int height = texture_.height();
    f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    // GL reads the bottom row first; the frame goes out top row first.
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows_.data());
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    throw_on_gl_error("reading the NDI frame back");
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels_.data() + static_cast<std::size_t>(y) * stride,
                    rows_.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride);
    }
    return pixels_;
}

} // namespace qm::ndi
