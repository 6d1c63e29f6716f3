// One deck's waveform drawn with OpenGL 3.3 on the window's context: lines, loop, overlay, ticks, bloom.
#pragma once

#include "waveform/frame_state.hpp"
#include "waveform/gl/gl_layer.hpp"
#include "waveform/renderer.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace qm::waveform {

// The six programs of the deck renderers: linked once per context and shared by every renderer on it,
// released with the last of them.
struct DeckPrograms
{
    gl::Program waveform;
    gl::Program overlay;
    gl::Program beatgrid; // also the loop region, on the scene or on the bloom output
    gl::Program downsample;
    gl::Program blur;
    gl::Program composite;
    GLint composite_gain = -1; // the bloom's strength over the scene; 0 passes the scene through
};

// The GL half of a deck renderer. It never owns or makes a context current: every call that touches
// GL expects the context it was made on (or one sharing with it) to be current, and a draw without one
// returns nothing. Waveforms and tick lists handed over between frames are uploaded by the next draw:
// the line list is built straight into its buffer. The returned texture is GL_SRGB8_ALPHA8 with its
// rows bottom-up; it stays this renderer's and is drawn into again until the size changes. The render
// targets follow the requested size; the bloom output exists only while glow is on, and a request of
// width or height 0 makes none (its call only moves the shown position). A draw leaves the previous
// framebuffer and viewport bound, blending and sRGB writes off. Thread-safe: no (the context's thread,
// with the deck's lock held).
//
// A scrolling view draws its lines, loop, centre line and beat ticks (with their bloom) once into a strip
// about three view widths wide around the playhead, and the playhead (with its) once into an overlay; a
// frame copies the strip's part under the view, moved by whole columns, and lays the overlay on it. The strip
// is drawn again when its look (zoom, style, glow, loop, size) or its lists change, or when the playhead
// nears its edge. A static view is drawn whole, when the playhead moves by a sample column or something else
// changes.
class GlDeckRenderer final : public RendererGpu
{
  public:
    // Builds the buffers and bloom textures on `context`, with the context's shared programs (linked
    // here for its first renderer); the shader compiler's log when a program does not build. `clock`
    // defaults to the steady clock.
    static Result<std::unique_ptr<GlDeckRenderer>> create_pipelines(std::shared_ptr<gl::GlContext> context,
                                                                    FrameClock clock = {});

    void take_lines(std::shared_ptr<const WaveformData> waveform) override;
    void take_ticks(std::vector<BeatTickVertex> vertices) override;
    TextureName draw(WaveformRenderer& renderer, const FrameRequest& request) override;
    void release() override;

    gl::GlContext& context() { return *context_; }
    GLuint scene_texture() const { return scene_.texture.get(); }
    GLuint bloom_output_texture() const { return bloom_output_.texture.get(); }
    GLuint bloom_texture(int index) const { return bloom_[index].texture.get(); }
    // The "Blur H Uniform" (false) or "Blur V Uniform" (true) buffer.
    GLuint blur_uniform_buffer(bool vertical) const { return (vertical ? blur_v_ : blur_h_).get(); }
    GLuint lines_buffer() const { return lines_ ? lines_->get() : 0; }
    const std::shared_ptr<const DeckPrograms>& programs() const { return programs_; }
    GLuint strip_texture() const { return strip_.texture.get(); }
    // Times the strip was drawn (for a new look, new lists or a playhead near its edge).
    std::uint64_t strip_draws() const { return strip_draws_; }

  private:
    struct Target
    {
        gl::Texture texture;
        gl::Framebuffer framebuffer;
    };

    // What one multisampled pass draws.
    struct Layers
    {
        bool lines = false;
        bool loop = false;
        bool centre = false;   // the centre line
        bool playhead = false; // (when shown)
        bool ticks = false;
    };

    GlDeckRenderer(std::shared_ptr<gl::GlContext> context, FrameClock clock);
    Result<void> build();
    void upload_pending();
    void upload_lines();
    void make_targets(std::uint32_t width, std::uint32_t height);
    void make_bloom_textures(std::uint32_t width, std::uint32_t height);
    Target make_target(int width, int height, const std::string& label);
    void make_msaa(GLint width, GLint height);
    // Draws `layers` at `uniforms` into the MSAA target's first `columns` (cleared first) and resolves
    // `copied` of them into `into` from column `at`.
    void draw_layers(WaveformRenderer& renderer, const WaveformUniforms& uniforms, Layers layers,
                     GLint columns, const Target& into, GLint at, GLint copied);
    // The static view, whole; false when nothing in it changed since it was last drawn.
    bool draw_static(WaveformRenderer& renderer, bool new_data);
    void draw_scrolling(WaveformRenderer& renderer, bool new_data);
    void draw_strip(WaveformRenderer& renderer, float playhead);
    void draw_overlay(WaveformRenderer& renderer);
    // `scene` plus its bloom into `into`, through `ab`, blurred by the steps in `step_h` and `step_v`.
    void bloom(const Target& scene, const Target& into, std::array<Target, 2>& ab, const gl::Buffer& step_h,
               const gl::Buffer& step_v);
    void write_loop(const WaveformRenderer& renderer, const WaveformUniforms& uniforms, GLint columns);
    void draw_loop();
    void fullscreen(const gl::Program& program, const Target& into, GLuint texture, GLuint second_texture = 0,
                    bool clear = true);
    const Target& output(const RendererView& view) const { return view.glow ? bloom_output_ : scene_; }

    std::shared_ptr<gl::GlContext> context_;
    FrameClock clock_;

    std::shared_ptr<const DeckPrograms> programs_;

    gl::Buffer uniforms_;
    gl::Buffer overlay_vertices_;
    gl::Buffer loop_vertices_;
    gl::Buffer beatgrid_uniforms_;
    gl::Buffer loop_uniforms_;
    gl::Buffer blur_h_;
    gl::Buffer blur_v_;
    gl::VertexArray overlay_layout_;
    gl::VertexArray loop_layout_;
    gl::VertexArray empty_layout_; // the fullscreen triangle makes its vertices from their index

    // Shared with every renderer of a context that shares names with this one and draws the same track.
    std::shared_ptr<const gl::Buffer> lines_;
    gl::VertexArray lines_layout_;
    gl::Buffer ticks_;
    gl::VertexArray ticks_layout_;
    std::optional<std::shared_ptr<const WaveformData>> pending_lines_;
    std::optional<std::vector<BeatTickVertex>> pending_ticks_;
    std::vector<float> tick_positions_; // of the ticks in ticks_, for the frames' playhead pass

    // A slice of the strip or the whole view, made for a drawing pass and dropped after it, except
    // while the view is static.
    gl::Renderbuffer msaa_;
    gl::Framebuffer msaa_framebuffer_;
    GLint msaa_width_ = 0;
    Target scene_;
    Target bloom_output_;
    std::array<Target, 2> bloom_; // A and B, a quarter of the size

    Target strip_;   // lines, loop, centre line and ticks (bloomed with glow) around strip_centre_
    Target overlay_; // the playhead (bloomed with glow) over transparent
    std::optional<StripLook> strip_look_;
    StripLayout strip_layout_;
    float strip_centre_ = 0.0f;
    std::uint64_t strip_draws_ = 0;
    std::optional<std::array<std::uint32_t, 3>> overlay_look_; // width, height, glow
    std::optional<std::pair<StripLook, std::array<std::int64_t, 2>>> static_look_;
    GLint max_texture_width_ = 0;
};

// Makes GL deck renderers on whatever context is current when it is called (the window's, from its
// rendering callback); an empty GPU half, with an ERROR, when there is none or a program fails.
RendererGpuFactory gl_renderer_factory(FrameClock clock = {});

} // namespace qm::waveform
