// The NDI output's own OpenGL 3.3 core context over an offscreen surface, with its output texture and
// the read-back of each frame.
#pragma once

#include "ndi/ndi_output_loop.hpp"
#include "util/result.hpp"
#include "waveform/gl/gl_layer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace qm::ndi {

// Thread-safe: no; made, used and destroyed on the NDI thread.
class GlNdiTarget final : public NdiFrameTarget
{
  public:
    // A context of its own, sharing names with no other, made current on `surface` (which was made
    // on the UI thread and outlives the target).
    static Result<std::unique_ptr<GlNdiTarget>> create(QOffscreenSurface& surface);
    // Releases its GL names with the context current, then the context.
    ~GlNdiTarget() override;

    void resize(int width, int height) override;
    // Clears the output texture (the picture is drawn by a later pass), then read_back.
    std::span<std::uint8_t> render(const NdiRenderer& renderer) override;
    // The output texture's bytes as stored (sRGB-encoded RGBA), top row first.
    std::span<std::uint8_t> read_back();
    GLuint output_texture() const { return texture_.get(); }

    // Output textures made so far: one at start, one per size change.
    std::uint64_t textures_made() const { return textures_made_; }

  private:
    GlNdiTarget(std::unique_ptr<QOpenGLContext> context, QOffscreenSurface& surface,
                std::shared_ptr<waveform::gl::GlContext> gl);
    void throw_on_gl_error(const char* what);

    std::unique_ptr<QOpenGLContext> context_;
    QOffscreenSurface& surface_;
    std::shared_ptr<waveform::gl::GlContext> gl_;
    waveform::gl::Texture texture_;
    waveform::gl::Framebuffer framebuffer_;
    std::vector<std::uint8_t> rows_;   // as GL reads them, bottom row first
    std::vector<std::uint8_t> pixels_; // top row first
    std::uint64_t textures_made_ = 0;
};

} // namespace qm::ndi
