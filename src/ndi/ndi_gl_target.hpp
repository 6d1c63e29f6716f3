// The NDI output's own OpenGL 3.3 core context over an offscreen surface: its programs, the decks' line
// buffers, the 4-sample target resolved into the output texture, the text layer, and the read-back of
// each frame.
#pragma once

#include "ndi/ndi_compose.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "ndi/ndi_text_layer.hpp"
#include "util/result.hpp"
#include "waveform/gl/gl_layer.hpp"

#include <array>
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
    // on the UI thread and outlives the target), with its programs and fixed buffers; the compiler's log
    // when a program does not build. `text_image_limit` is the text layer's largest image in pixels
    // (0: no limit of its own; tests set one to make the text layer fail).
    static Result<std::unique_ptr<GlNdiTarget>> create(QOffscreenSurface& surface,
                                                       std::int64_t text_image_limit = 0);
    // Releases its GL names with the context current, then the context.
    ~GlNdiTarget() override;

    // Re-makes the output texture and the 4-sample target when the size changed or they were released.
    void resize(int width, int height) override;
    // Releases the output texture, the 4-sample target, the text image and texture, the read-back
    // buffers and the decks' line buffers; the programs and fixed buffers stay.
    void release() override;
    // Draws the renderer's frame (plan_ndi_frame) into the 4-sample target in linear light, resolves it
    // into the output texture, then read_back. A deck's line buffers are uploaded when its lists changed.
    std::span<std::uint8_t> render(const NdiRenderer& renderer) override;
    // The output texture's bytes as stored (sRGB-encoded RGBA), top row first.
    std::span<std::uint8_t> read_back();
    GLuint output_texture() const { return texture_.get(); }

    // Output textures made so far: one per resize that made a picture.
    std::uint64_t textures_made() const { return textures_made_; }
    // Draw calls issued so far on this context.
    std::uint64_t draw_calls() const { return gl_->draw_calls(); }

  private:
    // A vertex buffer that grows (doubling) and keeps its layout.
    struct StreamBuffer
    {
        waveform::gl::Buffer buffer;
        waveform::gl::VertexArray layout;
        std::size_t capacity = 0; // vertices
    };
    // One deck's line buffers and the lists they were made from.
    struct DeckBuffers
    {
        std::shared_ptr<const waveform::WaveformData> waveform_source;
        waveform::gl::Buffer waveform;
        waveform::gl::VertexArray waveform_layout;
        NdiLines beat_source;
        waveform::gl::Buffer beats;
        waveform::gl::VertexArray beat_layout;
        NdiLines cue_source;
        waveform::gl::Buffer cues;
        waveform::gl::VertexArray cue_layout;
        std::uint32_t waveform_vertices = 0;
        std::uint32_t beat_vertices = 0;
        std::uint32_t cue_vertices = 0;
    };

    GlNdiTarget(std::unique_ptr<QOpenGLContext> context, QOffscreenSurface& surface,
                std::shared_ptr<waveform::gl::GlContext> gl, std::int64_t text_image_limit);
    Result<void> build();
    void throw_on_gl_error(const char* what);
    void upload_deck(std::size_t k, const NdiDeck& deck);
    void stream(StreamBuffer& into, const std::vector<waveform::WaveformVertex>& vertices, const char* label);
    void draw_deck(std::size_t k, const NdiDeckPass& pass, int width, int height);
    void draw_texts(const NdiFramePlan& plan, int width, int height);

    std::unique_ptr<QOpenGLContext> context_;
    QOffscreenSurface& surface_;
    std::shared_ptr<waveform::gl::GlContext> gl_;
    waveform::gl::Program lines_program_;
    waveform::gl::Program text_program_;
    std::array<waveform::gl::Buffer, kNdiDecks> deck_uniforms_;
    waveform::gl::Buffer identity_uniforms_;
    std::array<DeckBuffers, kNdiDecks> decks_;
    StreamBuffer rects_;
    StreamBuffer overlay_;
    StreamBuffer text_quad_;
    waveform::gl::Texture texture_;
    waveform::gl::Framebuffer framebuffer_;
    waveform::gl::Renderbuffer msaa_;
    waveform::gl::Framebuffer msaa_framebuffer_;
    waveform::gl::Texture text_texture_;
    NdiTextLayer text_layer_;
    std::vector<std::uint8_t> rows_;   // as GL reads them, bottom row first
    std::vector<std::uint8_t> pixels_; // top row first
    std::uint64_t textures_made_ = 0;
};

} // namespace qm::ndi
