// One deck's waveform drawn with OpenGL 3.3: programs, fixed buffers, size-dependent targets and passes.
#include "waveform/gl_deck_renderer.hpp"

#include "logging/log.hpp"
#include "waveform/shaders.hpp"

#include <QOpenGLContext>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace qm::waveform {

namespace {

// The multisampled buffer and the textures it is resolved into share this one format, because
// OpenGL 3.3 refuses a multisample blit between different formats.
constexpr GLenum kColourFormat = GL_SRGB8_ALPHA8;
constexpr int kSceneSamples = 4;
// The three uniform blocks all use this one point, so a pass must bind its own buffer here before
// it draws; otherwise it reads the block of the pass before it.
constexpr GLuint kBlockBinding = 0;
// Sizes the loop buffer once in build(). write_loop() then rewrites it in place, so the list from
// loop_vertices() must not grow beyond this count.
constexpr std::size_t kLoopVertexCount = 18;
// Three lines: draw_layers() takes vertices 0 and 1 for the centre line and 2 to 5 for the
// playhead.
constexpr std::size_t kOverlayVertexCount = 6;
constexpr float kBloomGain = 1.5f;

template <class List> std::span<const std::byte> bytes_of_list(const List& list)
{
    // The result only views the list's elements, so the list must outlive its use.
    return std::as_bytes(std::span(list));
}

// The line layout: position at 0, colour at 8, 24 bytes a vertex.
void line_layout(gl::VertexArray& layout, const gl::Buffer& buffer)
{
    layout.float_attribute(buffer, 0, 2, sizeof(WaveformVertex), offsetof(WaveformVertex, x));
    layout.float_attribute(buffer, 1, 4, sizeof(WaveformVertex), offsetof(WaveformVertex, r));
}

// The tick layout: position at 0, side at 8, colour at 12, 28 bytes a vertex.
void tick_layout(gl::VertexArray& layout, const gl::Buffer& buffer)
{
    layout.float_attribute(buffer, 0, 2, sizeof(BeatTickVertex), offsetof(BeatTickVertex, x));
    layout.float_attribute(buffer, 1, 1, sizeof(BeatTickVertex), offsetof(BeatTickVertex, side));
    layout.float_attribute(buffer, 2, 4, sizeof(BeatTickVertex), offsetof(BeatTickVertex, r));
}

// Colour = source over destination; alpha = source + destination x (1 - source alpha).
void alpha_blending(gl::Functions& f)
{
    f.glEnable(GL_BLEND);
    f.glBlendEquation(GL_FUNC_ADD);
    // Over the transparent clear this leaves colours premultiplied by their alpha: a source of
    // colour 1.0 and alpha 0.5 is stored as 0.5 with alpha 0.5. A second one on top gives alpha
    // 0.5 + 0.5 x 0.5 = 0.75. Whoever draws such a target over another picture must therefore not
    // multiply by alpha again.
    f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The GL state a frame changes and gives back.
class SavedState
{
  public:
    // Reads the bindings rather than assuming framebuffer 0, since the caller may itself be
    // drawing into a framebuffer object.
    explicit SavedState(gl::Functions& f) : f_(f)
    {
        f_.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        f_.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        f_.glGetIntegerv(GL_VIEWPORT, viewport_);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    // Runs on each way out of draw(), early returns included. Only the framebuffers and the
    // viewport go back to what they were; blending, sRGB encoding, the program and the vertex
    // array are simply switched off or unbound.
    ~SavedState()
    {
        f_.glDisable(GL_BLEND);
        f_.glDisable(GL_FRAMEBUFFER_SRGB);
        f_.glUseProgram(0);
        f_.glBindVertexArray(0);
        f_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        f_.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        f_.glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }

  private:
    gl::Functions& f_;
    GLint draw_ = 0;
    GLint read_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
};

// Links the six programs on `context` and ties their blocks and samplers to their binding points.
Result<std::shared_ptr<const DeckPrograms>> link_deck_programs(const std::shared_ptr<gl::GlContext>& context)
{
    auto programs = std::make_shared<DeckPrograms>();
    // Builds one program into its field, or passes the build log on as the error.
    const auto program = [&](gl::Program& out, const char* vertex, const char* fragment,
                             const char* label) -> Result<void> {
        auto built = gl::Program::build(context, vertex, fragment, label);
        if (!built) {
            return make_error(built.error());
        }
        out = std::move(built.value());
        return {};
    };
    // The braced list is evaluated in full, in order, before the loop looks at a result: a failed
    // program does not stop the later ones from being built, and the first error in the list is
    // the one reported.
    for (auto step :
         {program(programs->waveform, shaders::kWaveformVertex, shaders::kWaveformFragment,
                  "Waveform Pipeline"),
          program(programs->overlay, shaders::kOverlayVertex, shaders::kOverlayFragment, "Overlay Pipeline"),
          program(programs->beatgrid, shaders::kBeatgridVertex, shaders::kBeatgridFragment,
                  "Beatgrid Pipeline"),
          program(programs->downsample, shaders::kFullscreenVertex, shaders::kDownsampleFragment,
                  "Bloom Downsample Pipeline"),
          program(programs->blur, shaders::kFullscreenVertex, shaders::kBlurFragment, "Bloom Blur Pipeline"),
          program(programs->composite, shaders::kFullscreenVertex, shaders::kCompositeFragment,
                  "Bloom Composite Pipeline")}) {
        if (!step) {
            return make_error(step.error());
        }
    }
    // Block bindings and sampler units are stored in the program object, so setting them once here
    // serves every renderer that shares the programs.
    programs->waveform.bind_block("Uniforms", kBlockBinding);
    programs->beatgrid.bind_block("BeatgridUniforms", kBlockBinding);
    programs->blur.bind_block("BlurUniforms", kBlockBinding);
    // The units match fullscreen(), which puts its first texture on unit 0 and its second on unit
    // 1.
    programs->downsample.bind_sampler("scene", 0);
    programs->blur.bind_sampler("source", 0);
    programs->composite.bind_sampler("scene", 0);
    programs->composite.bind_sampler("bloom", 1);
    // Looked up once, because the gain is set again during frames: bloom() and the playhead pass
    // of draw_scrolling() use different values.
    programs->composite_gain = context->f().glGetUniformLocation(programs->composite.get(), "bloom_gain");
    return std::shared_ptr<const DeckPrograms>(std::move(programs));
}

// The programs of `context`'s renderers: the ones they share while any of them lives, else new ones.
Result<std::shared_ptr<const DeckPrograms>>
shared_deck_programs(const std::shared_ptr<gl::GlContext>& context)
{
    // Holds neither side alive. The QPointer turns null with its context, so a new context that
    // happens to get the same address is not taken for the old one.
    struct Entry
    {
        QPointer<QOpenGLContext> context;
        std::weak_ptr<const DeckPrograms> programs;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;
    QOpenGLContext* native = context->native();
    // Held while linking as well, so a renderer created on another thread waits here until the
    // programs are ready or have failed.
    std::lock_guard lock(mutex);
    std::erase_if(entries,
                  [](const Entry& entry) { return entry.context.isNull() || entry.programs.expired(); });
    for (const Entry& entry : entries) {
        if (entry.context.data() == native) {
            // The last owner may let go on another thread after the clean-up above. The lock then
            // yields null and the programs are linked anew.
            if (auto programs = entry.programs.lock()) {
                return programs;
            }
        }
    }
    auto linked = link_deck_programs(context);
    // A failure is not remembered, so the next renderer tries again. Without a native context
    // there is no key to find the entry by, and the programs stay unshared.
    if (linked && native != nullptr) {
        entries.push_back(Entry{native, linked.value()});
    }
    return linked;
}

// The line buffer of `waveform` for the renderers of every context that shares names with `context`
// (the windows' contexts, which the application shares): one GL copy of a track however many windows
// show it, gone with its last renderer. Built by `build` on `context` when none lives.
std::shared_ptr<const gl::Buffer> shared_line_buffer(const std::shared_ptr<gl::GlContext>& context,
                                                     const std::shared_ptr<const WaveformData>& waveform,
                                                     const std::function<gl::Buffer()>& build)
{
    // The key is the share group together with the identity of the waveform object: two equal
    // waveforms held in different objects get a buffer each.
    struct Entry
    {
        QPointer<QOpenGLContextGroup> group;
        std::weak_ptr<const WaveformData> waveform;
        std::weak_ptr<const gl::Buffer> buffer;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;
    QOpenGLContext* native = context->native();
    // Without a context the group is null. It then matches no entry, as those with a null group
    // have just been erased, and the buffer is built unshared.
    QOpenGLContextGroup* group = native != nullptr ? native->shareGroup() : nullptr;
    std::lock_guard lock(mutex);
    std::erase_if(entries, [](const Entry& entry) {
        return entry.group.isNull() || entry.waveform.expired() || entry.buffer.expired();
    });
    for (const Entry& entry : entries) {
        if (entry.group.data() == group && entry.waveform.lock() == waveform) {
            if (auto buffer = entry.buffer.lock()) {
                return buffer;
            }
        }
    }
    // Built under the lock, so a second renderer asking for the same track meanwhile waits and
    // then finds this buffer instead of making its own.
    auto built = std::make_shared<const gl::Buffer>(build());
    // An empty buffer, from a waveform without lines, is returned but not recorded; the caller
    // tells it by its zero name.
    if (*built && group != nullptr) {
        entries.push_back(Entry{group, waveform, built});
    }
    return built;
}

} // namespace

// An empty clock is replaced by the steady clock, so draw() can call it without a check.
GlDeckRenderer::GlDeckRenderer(std::shared_ptr<gl::GlContext> context, FrameClock clock)
    : context_(std::move(context)),
      clock_(clock ? std::move(clock) : FrameClock(&std::chrono::steady_clock::now))
{
}

// Construction is split in two because a constructor cannot return the link error. On failure the
// half-built renderer is destroyed here, so a caller never holds one without programs.
Result<std::unique_ptr<GlDeckRenderer>>
GlDeckRenderer::create_pipelines(std::shared_ptr<gl::GlContext> context, FrameClock clock)
{
    std::unique_ptr<GlDeckRenderer> renderer(new GlDeckRenderer(std::move(context), std::move(clock)));
    if (auto built = renderer->build(); !built) {
        return make_error(built.error());
    }
    return renderer;
}

// Makes what does not depend on the view's size, apart from the first bloom textures. The context
// must be current. Programs come first, as they are the step that reports an error, and nothing
// else has been made by then.
Result<void> GlDeckRenderer::build()
{
    auto programs = shared_deck_programs(context_);
    if (!programs) {
        return make_error(programs.error());
    }
    programs_ = std::move(programs.value());

    uniforms_ = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(WaveformUniforms),
                                   gl::bytes_of(WaveformUniforms{}), "Uniform Buffer");
    // The default view serves only to give the buffer its size and some contents; draw_layers()
    // writes the real vertices before each draw.
    RendererView initial;
    const auto overlay = overlay_vertices(initial, 0.0f);
    overlay_vertices_ = gl::Buffer::create(context_, GL_ARRAY_BUFFER, sizeof(overlay), bytes_of_list(overlay),
                                           "Overlay Vertex Buffer");
    // Left unfilled: write_loop() writes this buffer and its uniforms before draw_loop() reads
    // them.
    loop_vertices_ = gl::Buffer::create(context_, GL_ARRAY_BUFFER, kLoopVertexCount * sizeof(BeatTickVertex),
                                        {}, "Loop Region Vertex Buffer");
    beatgrid_uniforms_ = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BeatgridUniforms), {},
                                            "Beatgrid Uniform Buffer");
    loop_uniforms_ = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BeatgridUniforms), {},
                                        "Loop Region Uniform Buffer");
    // A vertex array records which buffer each attribute reads, so the buffers must exist first.
    // As they are rewritten in place and not replaced, these layouts stay valid for the renderer's
    // life.
    overlay_layout_ = gl::VertexArray::create(context_, "Overlay Vertex Layout");
    line_layout(overlay_layout_, overlay_vertices_);
    loop_layout_ = gl::VertexArray::create(context_, "Loop Region Vertex Layout");
    tick_layout(loop_layout_, loop_vertices_);
    // Has no attributes, but a core profile context draws nothing without a bound vertex array,
    // even when the shader makes its vertices from their index.
    empty_layout_ = gl::VertexArray::create(context_, "Fullscreen Vertex Layout");
    // Both step buffers must exist before make_bloom_textures() below, which writes into them.
    blur_h_ = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BlurUniforms),
                                 gl::bytes_of(blur_step_h(kInitialBloomWidth)), "Blur H Uniform");
    blur_v_ = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BlurUniforms),
                                 gl::bytes_of(blur_step_v(kInitialBloomHeight)), "Blur V Uniform");
    make_bloom_textures(kInitialBloomWidth, kInitialBloomHeight);
    return {};
}

// Only stores the data; the upload waits for the next draw() that has a size, when the context is
// current. A later call before then replaces this one. A null waveform still counts as pending and
// clears the lines shown.
void GlDeckRenderer::take_lines(std::shared_ptr<const WaveformData> waveform)
{
    pending_lines_ = std::move(waveform);
}

// Works like take_lines(): the last list wins, and an empty one removes the ticks.
void GlDeckRenderer::take_ticks(std::vector<BeatTickVertex> vertices)
{
    pending_ticks_ = std::move(vertices);
}

// Replaces a vertex buffer and its layout with the pending list, or drops both for an empty one.
template <class Vertex, class Layout>
void upload(const std::shared_ptr<gl::GlContext>& context, std::optional<std::vector<Vertex>>& pending,
            gl::Buffer& buffer, gl::VertexArray& layout, Layout describe, const char* label)
{
    // No pending list means no change, which differs from an empty list: that one drops the
    // buffer.
    if (!pending) {
        return;
    }
    // The old pair goes before the new one is made, the layout first because it refers to the
    // buffer.
    layout = {};
    buffer = {};
    if (!pending->empty()) {
        buffer = gl::Buffer::create(context, GL_ARRAY_BUFFER, pending->size() * sizeof(Vertex),
                                    bytes_of_list(*pending), std::string(label) + " Vertex Buffer");
        layout = gl::VertexArray::create(context, std::string(label) + " Vertex Layout");
        describe(layout, buffer);
    }
    // Frees the vertices held in memory and marks the data as taken; otherwise each frame would
    // upload them again and count as new.
    pending.reset();
}

// Takes the pending waveform and finds or builds its shared buffer. Afterwards lines_ is either
// null or a buffer with lines in it, which the draw methods rely on when they test it.
void GlDeckRenderer::upload_lines()
{
    if (!pending_lines_) {
        return;
    }
    const std::shared_ptr<const WaveformData> waveform = std::move(*pending_lines_);
    // Moving the pointer out leaves the optional engaged, so it has to be reset separately.
    pending_lines_.reset();
    lines_layout_ = {};
    lines_ = {};
    if (!waveform) {
        return;
    }
    // The callback runs only when no living renderer in the share group has this track, so opening
    // a second window on it costs neither the mix-down nor another upload.
    lines_ = shared_line_buffer(context_, waveform, [&] {
        const auto frames = mix_down(*waveform);
        const std::size_t count = line_vertex_count(frames.size());
        // Nothing to draw makes an empty buffer, which is turned into a null pointer below.
        if (count == 0) {
            return gl::Buffer{};
        }
        return gl::Buffer::create_filled(
            context_, GL_ARRAY_BUFFER, count * sizeof(WaveformVertex),
            [&](std::span<std::byte> bytes) {
                // The span covers exactly the `count` vertices the buffer was sized for, so they
                // are built in place in the memory handed over by create_filled().
                build_line_vertices_into(std::span(reinterpret_cast<WaveformVertex*>(bytes.data()), count),
                                         frames, waveform->colours);
            },
            "Waveform Vertex Buffer");
    });
    if (!*lines_) {
        lines_.reset();
        return;
    }
    // Made for each renderer even when the buffer is shared, because OpenGL does not share vertex
    // arrays between contexts.
    lines_layout_ = gl::VertexArray::create(context_, "Waveform Vertex Layout");
    line_layout(lines_layout_, *lines_);
}

// The tick positions are taken before the upload, which discards the pending vertices.
// draw_scrolling() needs them later to tell whether a tick is close to the playhead.
void GlDeckRenderer::upload_pending()
{
    upload_lines();
    if (pending_ticks_) {
        tick_positions_ = tick_positions(*pending_ticks_);
    }
    upload(context_, pending_ticks_, ticks_, ticks_layout_, tick_layout, "Beat Tick");
}

// The texture comes first because the framebuffer attaches it. Both live and go together in the
// returned Target.
GlDeckRenderer::Target GlDeckRenderer::make_target(int width, int height, const std::string& label)
{
    Target target;
    target.texture = gl::Texture::create(context_, kColourFormat, width, height, label);
    target.framebuffer = gl::Framebuffer::with_texture(context_, target.texture, label);
    return target;
}

// Only the scene is made at once; the other targets are dropped and made again by the pass that
// needs them. The framebuffer goes before the renderbuffer attached to it.
void GlDeckRenderer::make_targets(std::uint32_t width, std::uint32_t height)
{
    msaa_framebuffer_ = {};
    msaa_ = {};
    scene_ = make_target(static_cast<int>(width), static_cast<int>(height), "Waveform Scene Texture");
    // Made at the first frame with glow: without it the picture never passes through the bloom.
    bloom_output_ = {};
    strip_ = {};
    overlay_ = {};
    // The remembered looks describe pictures in the targets just dropped. Left in place they could
    // match the next frame, and it would be taken as already drawn.
    strip_look_.reset();
    overlay_look_.reset();
    static_look_.reset();
}

// Reuses the multisampled target while its width fits. The height is not compared because
// make_targets() drops the target on a resize. The width does vary between passes: strip slices
// may be narrower than the view.
void GlDeckRenderer::make_msaa(GLint width, GLint height)
{
    if (msaa_ && msaa_width_ == width) {
        return;
    }
    msaa_framebuffer_ = {};
    msaa_ = gl::Renderbuffer::create(context_, kColourFormat, kSceneSamples, width, height,
                                     "Waveform MSAA Texture");
    msaa_framebuffer_ = gl::Framebuffer::with_renderbuffer(context_, msaa_, "Waveform MSAA Texture");
    msaa_width_ = width;
}

// The blur steps depend on the texture size, so they are rewritten together with the textures; a
// step for another size would spread the glow by the wrong distance.
void GlDeckRenderer::make_bloom_textures(std::uint32_t width, std::uint32_t height)
{
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    bloom_[0] = make_target(w, h, "Bloom Texture A");
    bloom_[1] = make_target(w, h, "Bloom Texture B");
    blur_h_.write(gl::bytes_of(blur_step_h(width)));
    blur_v_.write(gl::bytes_of(blur_step_v(height)));
}

// Returns the name of the texture that holds the current picture, or 0 when there is none. The
// stages run in a fixed order: upload the data, plan, make targets, and draw only if something
// changed.
TextureName GlDeckRenderer::draw(WaveformRenderer& renderer, const FrameRequest& request)
{
    if (!programs_ || !context_->is_current()) { // released, or not on its context
        return 0;
    }
    RendererView& view = renderer.view;
    if (request.width == 0 || request.height == 0) {
        // A view without a size yet (or no longer shown) gets no targets; its shown position still
        // follows the target, so that it comes to rest.
        ease_position(view, clock_());
        return 0;
    }
    // New lines or ticks change the picture as much as a move does.
    const bool new_data = pending_lines_ || pending_ticks_;
    // Must follow the line above, since the upload clears both pending fields. It also comes
    // before the plan and the draw methods, which then see the new buffers.
    upload_pending();
    const FramePlan plan = plan_frame(view, request, static_cast<bool>(scene_.texture), clock_());
    if (plan.resize) {
        make_targets(view.render_width, view.render_height);
    }
    if (plan.resize_bloom) {
        make_bloom_textures(view.bloom_width, view.bloom_height);
    }
    // True when glow has just been switched on, and after a resize, which drops the bloom output.
    // The new texture holds no picture yet, so it forces a draw even if the plan asks for none.
    const bool new_bloom = view.glow && !bloom_output_.texture;
    if (new_bloom) {
        bloom_output_ = make_target(static_cast<int>(view.render_width), static_cast<int>(view.render_height),
                                    "Bloom Output Texture");
    }
    // Nothing changed, so the last picture is handed out again before any state is saved or
    // drawing is set up.
    if (!plan.draw && !new_data && !new_bloom) {
        return output(view).texture.get();
    }

    gl::Functions& f = context_->f();
    SavedState saved(f);
    gl::set_2d_draw_state(f);
    if (view.static_mode) {
        // False means the static picture is still current: the frame is not counted, and `saved`
        // puts the state back on this return as well.
        if (!draw_static(renderer, new_data)) {
            return output(view).texture.get();
        }
    } else {
        draw_scrolling(renderer, new_data);
    }
    ++view.frames_drawn;
    if (view.glow) {
        view.rendered_once = true;
    }
    return output(view).texture.get();
}

// Fills the loop's vertices and uniforms for a drawing area `columns` wide, without drawing. Every
// draw_loop() depends on the last call made here. The renderer must have a waveform.
void GlDeckRenderer::write_loop(const WaveformRenderer& renderer, const WaveformUniforms& uniforms,
                                GLint columns)
{
    const auto loop = loop_vertices(renderer.view, *renderer.waveform());
    loop_vertices_.write(bytes_of_list(loop));
    loop_uniforms_.write(gl::bytes_of(beatgrid_uniforms(uniforms, static_cast<std::uint32_t>(columns))));
}

// Draws the chosen layers into the multisampled target, `columns` wide, then copies the first
// `copied` columns into `into` at column `at`. Later layers cover earlier ones: lines, loop,
// centre line and playhead, ticks. The waveform may be null only when no layer is drawn.
void GlDeckRenderer::draw_layers(WaveformRenderer& renderer, const WaveformUniforms& uniforms, Layers layers,
                                 GLint columns, const Target& into, GLint at, GLint copied)
{
    gl::Functions& f = context_->f();
    const RendererView& view = renderer.view;
    const auto height = static_cast<GLint>(view.render_height);
    make_msaa(columns, height);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, msaa_framebuffer_.get());
    f.glViewport(0, 0, columns, height);
    // Transparent, so that what the layers leave open stays see-through in the resolved picture.
    f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    f.glClear(GL_COLOR_BUFFER_BIT);
    const auto& waveform = renderer.waveform();
    alpha_blending(f);
    if (layers.lines) {
        uniforms_.write(gl::bytes_of(uniforms));
        f.glUseProgram(programs_->waveform.get());
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, uniforms_.get());
        f.glBindVertexArray(lines_layout_.get());
        // Narrows the draw to the part of the line buffer these uniforms can show, which matters
        // when a strip is drawn slice by slice from a whole track.
        const auto [first, count] =
            visible_lines(uniforms, waveform->length, renderer.waveform_vertex_count());
        if (count > 0) {
            context_->draw_arrays(GL_LINES, static_cast<GLint>(first), static_cast<GLsizei>(count));
        }
    }
    if (layers.loop) {
        write_loop(renderer, uniforms, columns);
        draw_loop();
    }
    const bool playhead = layers.playhead && view.show_playhead;
    if (layers.centre || playhead) {
        const auto overlay = overlay_vertices(view, playhead_x(view.current_position, *waveform));
        overlay_vertices_.write(bytes_of_list(overlay));
        f.glUseProgram(programs_->overlay.get());
        f.glBindVertexArray(overlay_layout_.get());
        // The centre line alone draws from 0 with 2 vertices, the playhead alone from 2 with 6 - 2
        // = 4, and both together from 0 with 6.
        const GLint first = layers.centre ? 0 : 2;
        context_->draw_arrays(GL_LINES, first, (playhead ? GLsizei(kOverlayVertexCount) : 2) - first);
    }
    if (layers.ticks && ticks_ && renderer.beat_vertex_count() > 0) {
        beatgrid_uniforms_.write(
            gl::bytes_of(beatgrid_uniforms(uniforms, static_cast<std::uint32_t>(columns))));
        f.glUseProgram(programs_->beatgrid.get());
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, beatgrid_uniforms_.get());
        f.glBindVertexArray(ticks_layout_.get());
        context_->draw_arrays(GL_TRIANGLES, 0, static_cast<GLsizei>(renderer.beat_vertex_count()));
    }
    // The blit resolves the samples. Source and destination have the same size, as a multisample
    // blit requires, and the copy replaces what was there without blending.
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_framebuffer_.get());
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, into.framebuffer.get());
    f.glBlitFramebuffer(0, 0, copied, height, at, 0, at + copied, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Draws the whole picture for the static view, or returns false when it would look the same as the
// last one.
bool GlDeckRenderer::draw_static(WaveformRenderer& renderer, bool new_data)
{
    RendererView& view = renderer.view;
    const auto& waveform = renderer.waveform();
    const bool lines = waveform && lines_ && renderer.waveform_vertex_count() > 0;
    const float playhead = lines ? playhead_x(view.current_position, *waveform) : 0.0f;
    // The playhead counts as a step at the current width, so a move within one step does not cause
    // a redraw.
    const std::pair look(strip_look(view),
                         std::array<std::int64_t, 2>{static_playhead_step(playhead, view.render_width),
                                                     view.show_playhead ? 1 : 0});
    if (!new_data && static_look_ == look) {
        return false;
    }
    static_look_ = look;
    // The scrolling targets are not used here and are freed. Their looks go too, so a return to
    // scrolling draws both again.
    strip_ = {};
    overlay_ = {};
    strip_look_.reset();
    overlay_look_.reset();
    const auto width = static_cast<GLint>(view.render_width);
    if (!lines) {
        // With all layers off this only clears the scene, so the last track does not stay visible.
        draw_layers(renderer, {}, Layers{}, width, scene_, 0, width);
    } else {
        const WaveformUniforms uniforms = waveform_uniforms(view, playhead);
        // With glow the loop goes on top of the bloomed picture instead, so it stays crisp.
        draw_layers(renderer, uniforms, Layers{true, view.loop_enabled && !view.glow, true, true, false},
                    width, scene_, 0, width);
        // With glow draw_layers() has left the loop out, so its buffers are filled here, while the
        // uniforms are in scope, for the draw after the bloom.
        if (view.loop_enabled) {
            write_loop(renderer, uniforms, width);
        }
    }
    if (view.glow) {
        bloom(scene_, bloom_output_, bloom_, blur_h_, blur_v_);
        if (lines && view.loop_enabled) {
            // Kept crisp: drawn on the single-sampled bloom output, after the blur.
            draw_loop();
        }
    }
    return true;
}

// Keeps a picture wider than the view and copies a shifted part of it each frame, so that most of
// the drawing is skipped while the playhead stays within the strip's reach. The playhead lies in a
// separate overlay, as it keeps its place while the strip moves.
void GlDeckRenderer::draw_scrolling(WaveformRenderer& renderer, bool new_data)
{
    gl::Functions& f = context_->f();
    RendererView& view = renderer.view;
    // Frames drawn here may overwrite the static picture, so a return to static mode has to draw
    // it again.
    static_look_.reset();
    const auto width = static_cast<GLint>(view.render_width);
    const auto height = static_cast<GLint>(view.render_height);
    const Target& out = output(view);
    const auto& waveform = renderer.waveform();
    // The output keeps its last picture between frames and must be cleared when there are no
    // lines.
    if (!waveform || !lines_ || renderer.waveform_vertex_count() == 0) {
        f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, out.framebuffer.get());
        f.glViewport(0, 0, width, height);
        f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        f.glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const float playhead = playhead_x(view.current_position, *waveform);
    // The distance in whole columns from where the strip was centred. Beyond the reach the view
    // would run past the strip's edge, so the strip is drawn anew around the current playhead and
    // the shift starts at 0.
    std::int64_t shift = strip_shift(playhead, strip_centre_, view.zoom, view.render_width);
    if (new_data || strip_look_ != strip_look(view) || std::abs(shift) > strip_layout_.reach) {
        draw_strip(renderer, playhead);
        shift = 0;
    }
    const std::array<std::uint32_t, 3> overlay_look{view.render_width, view.render_height,
                                                    view.glow ? 1U : 0U};
    // The playhead's position is not part of the look, so scrolling never redraws the overlay.
    // While the playhead is hidden it is not drawn either.
    if (view.show_playhead && overlay_look_ != overlay_look) {
        overlay_look_ = overlay_look;
        draw_overlay(renderer);
    }
    // Frames that only shift the strip need no multisampled target, so its memory is given back;
    // draw_layers() makes it again when required.
    msaa_framebuffer_ = {};
    msaa_ = {};

    // The strip's columns under the view, then the playhead over them (its colours are premultiplied).
    const auto from = static_cast<GLint>(static_cast<std::int64_t>(strip_layout_.left) + shift);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, strip_.framebuffer.get());
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, out.framebuffer.get());
    // With left = 600, shift = -20 and a width of 800, columns 580 to 1380 of the strip land on 0
    // to 800. The copy is one to one and covers the whole output, so no clear is needed.
    f.glBlitFramebuffer(from, 0, from + width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (!view.show_playhead) {
        return;
    }
    f.glEnable(GL_BLEND);
    f.glBlendEquation(GL_FUNC_ADD);
    // The overlay's colours already carry their alpha. Multiplying again would darken them: 0.5 at
    // alpha 0.5 would become 0.25.
    f.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    f.glBindVertexArray(empty_layout_.get());
    f.glUseProgram(programs_->composite.get());
    // The gain stays in the program, which other renderers of this context share, and bloom()
    // leaves it at kBloomGain. It therefore has to be set before each use.
    f.glUniform1f(programs_->composite_gain, 0.0f);
    // Only the columns the playhead and its halo reach: the rest of the overlay is transparent.
    const auto [first, count] = playhead_columns(view.render_width, view.glow);
    f.glEnable(GL_SCISSOR_TEST);
    f.glScissor(first, 0, count, height);
    // Drawn without clearing, as the output already holds the strip's columns.
    fullscreen(programs_->composite, out, overlay_.texture.get(), 0, false);
    f.glBindTexture(GL_TEXTURE_2D, 0);
    // The beat ticks lie over the playhead: where one crosses it, it is drawn again on top, at the
    // strip's whole-column position so it covers its own copy in the strip.
    const double column = 2.0 / (static_cast<double>(view.zoom) * static_cast<double>(view.render_width));
    // At zoom 4 and a width of 1000 a column is 2 / 4000 = 0.0005, so a shift of 20 puts the shown
    // position 0.01 after the strip's centre. A tick then counts as near within 3 columns, or
    // 0.0015.
    const auto shown =
        static_cast<float>(static_cast<double>(strip_centre_) + static_cast<double>(shift) * column);
    if (ticks_ && renderer.beat_vertex_count() > 0 &&
        tick_near(tick_positions_, shown, static_cast<float>(3.0 * column))) {
        // Narrowed to the playhead without its halo. The draw below submits all ticks, and the
        // scissor keeps only the pixels in these columns.
        const auto [tick_first, tick_count] = playhead_columns(view.render_width, false);
        f.glScissor(tick_first, 0, tick_count, height);
        beatgrid_uniforms_.write(
            gl::bytes_of(beatgrid_uniforms(waveform_uniforms(view, shown), view.render_width)));
        // The tick colours are not premultiplied, unlike the overlay's, so the blending has to
        // change back.
        alpha_blending(f);
        f.glUseProgram(programs_->beatgrid.get());
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, beatgrid_uniforms_.get());
        f.glBindVertexArray(ticks_layout_.get());
        context_->draw_arrays(GL_TRIANGLES, 0, static_cast<GLsizei>(renderer.beat_vertex_count()));
    }
    // Clears and blits obey the scissor too, and SavedState does not reset it; left on, it would
    // cut off later drawing.
    f.glDisable(GL_SCISSOR_TEST);
}

// Draws the strip around `playhead` and records its layout, look and centre, which
// draw_scrolling() compares on later frames.
void GlDeckRenderer::draw_strip(WaveformRenderer& renderer, float playhead)
{
    gl::Functions& f = context_->f();
    const RendererView& view = renderer.view;
    // The limit does not change for a context, so it is asked for once; 0 means not asked yet.
    if (max_texture_width_ == 0) {
        f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_width_);
    }
    strip_layout_ = strip_layout(view.render_width, static_cast<std::uint32_t>(max_texture_width_));
    strip_look_ = strip_look(view);
    strip_centre_ = playhead;
    ++strip_draws_;
    const auto width = static_cast<int>(strip_layout_.width);
    const auto height = static_cast<int>(view.render_height);
    // A strip of the same size is drawn over. An empty target has size 0 and so is always
    // replaced.
    if (strip_.texture.width() != width || strip_.texture.height() != height) {
        strip_ = make_target(width, height, "Waveform Strip Texture");
    }
    // With glow the lines and ticks pass through the bloom first and the loop goes on top, crisp.
    const Target scene = view.glow ? make_target(width, height, "Waveform Strip Scene Texture") : Target{};
    // The strip is drawn in slices, so the multisampled target need only be as wide as one slice
    // and not as the whole strip.
    const auto slice = static_cast<GLint>(std::min(view.render_width, kStripSlice));
    const auto left = static_cast<std::int64_t>(strip_layout_.left);
    // With a strip of 2500 columns and slices of 1024, `at` is 0, 1024 and 2048. The last slice is
    // drawn in full, but only 2500 - 2048 = 452 columns of it are copied.
    for (GLint at = 0; at < width; at += slice) {
        // `at - left` counts from the view's left edge and is negative for columns before it,
        // hence the signed `left`: with left = 600 the first slice starts at -600.
        draw_layers(renderer, slice_uniforms(view, playhead, at - left, static_cast<std::uint32_t>(slice)),
                    Layers{true, view.loop_enabled && !view.glow, true, false, true}, slice,
                    view.glow ? scene : strip_, at, std::min(slice, width - at));
    }
    if (!view.glow) {
        return;
    }
    // A quarter of the strip's size, but at least 1: a height of 3 would otherwise give 0.
    const auto bloom_width = static_cast<std::uint32_t>(std::max(width / 4, 1));
    const auto bloom_height = static_cast<std::uint32_t>(std::max(height / 4, 1));
    std::array<Target, 2> ab{
        make_target(static_cast<int>(bloom_width), static_cast<int>(bloom_height), "Strip Bloom Texture A"),
        make_target(static_cast<int>(bloom_width), static_cast<int>(bloom_height), "Strip Bloom Texture B")};
    // Separate from blur_h_ and blur_v_, whose steps belong to the view's own bloom textures and
    // would be wrong for this size.
    const auto step_h = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BlurUniforms),
                                           gl::bytes_of(blur_step_h(bloom_width)), "Strip Blur H Uniform");
    const auto step_v = gl::Buffer::create(context_, GL_UNIFORM_BUFFER, sizeof(BlurUniforms),
                                           gl::bytes_of(blur_step_v(bloom_height)), "Strip Blur V Uniform");
    bloom(scene, strip_, ab, step_h, step_v);
    if (view.loop_enabled) {
        // bloom() leaves the strip's framebuffer bound, so only the viewport moves from slice to
        // slice. The loop buffers hold one slice at a time and must be written before each draw.
        for (GLint at = 0; at < width; at += slice) {
            f.glViewport(at, 0, slice, height);
            write_loop(renderer, slice_uniforms(view, playhead, at - left, static_cast<std::uint32_t>(slice)),
                       slice);
            draw_loop();
        }
    }
}

void GlDeckRenderer::draw_overlay(WaveformRenderer& renderer)
{
    const RendererView& view = renderer.view;
    const auto width = static_cast<int>(view.render_width);
    const auto height = static_cast<int>(view.render_height);
    // An overlay that is still there has the right size, since make_targets() drops it on a
    // resize.
    if (!overlay_.texture) {
        overlay_ = make_target(width, height, "Waveform Overlay Texture");
    }
    // With glow it passes through the bloom first. (Not through the scene texture: once shown, the
    // window reads it without sRGB decoding, and so would the bloom.)
    const Target scene = view.glow ? make_target(width, height, "Waveform Overlay Scene Texture") : Target{};
    // The uniforms can stay empty: only the playhead is drawn, and its vertices come from the
    // view.
    draw_layers(renderer, {}, Layers{false, false, false, true, false}, width, view.glow ? scene : overlay_,
                0, width);
    if (view.glow) {
        bloom(scene, overlay_, bloom_, blur_h_, blur_v_);
    }
}

// Draws with what write_loop() last stored, into the framebuffer and viewport the caller has set.
// It switches blending on itself because bloom() leaves it off.
void GlDeckRenderer::draw_loop()
{
    gl::Functions& f = context_->f();
    alpha_blending(f);
    f.glUseProgram(programs_->beatgrid.get());
    f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, loop_uniforms_.get());
    f.glBindVertexArray(loop_layout_.get());
    context_->draw_arrays(GL_TRIANGLES, 0, static_cast<GLsizei>(kLoopVertexCount));
}

// Covers the whole of `into` with one triangle whose vertices the shader makes. The caller binds
// the empty layout and any uniform block first, and sets the blending and the clear colour.
void GlDeckRenderer::fullscreen(const gl::Program& program, const Target& into, GLuint texture,
                                GLuint second_texture, bool clear)
{
    gl::Functions& f = context_->f();
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, into.framebuffer.get());
    f.glViewport(0, 0, into.texture.width(), into.texture.height());
    if (clear) {
        f.glClear(GL_COLOR_BUFFER_BIT);
    }
    f.glUseProgram(program.get());
    // Unit 1 is set first so that unit 0 is the active one afterwards, which draw_scrolling()
    // relies on when it unbinds the overlay.
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, second_texture);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    context_->draw_arrays(GL_TRIANGLES, 0, 3);
}

// Shrinks the scene into `a`, blurs it back and forth between the two small textures, and writes
// scene and glow together into `into`. `scene` and `into` must differ, since a texture cannot be
// read while it is drawn to. Leaves blending off and the framebuffer of `into` bound.
void GlDeckRenderer::bloom(const Target& scene, const Target& into, std::array<Target, 2>& ab,
                           const gl::Buffer& step_h, const gl::Buffer& step_v)
{
    gl::Functions& f = context_->f();
    f.glDisable(GL_BLEND);
    f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    f.glBindVertexArray(empty_layout_.get());
    auto& [a, b] = ab;
    fullscreen(programs_->downsample, a, scene.texture.get());
    // Each round blurs across from `a` into `b` and down from `b` into `a`, so the result is in
    // `a` after any number of rounds.
    for (int round = 0; round < 2; ++round) {
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, step_h.get());
        fullscreen(programs_->blur, b, a.texture.get());
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, step_v.get());
        fullscreen(programs_->blur, a, b.texture.get());
    }
    f.glUseProgram(programs_->composite.get());
    // A uniform is set on the program in use, so glUseProgram has to come first although
    // fullscreen() calls it again.
    f.glUniform1f(programs_->composite_gain, kBloomGain);
    fullscreen(programs_->composite, into, scene.texture.get(), a.texture.get());
    // Unbinds both textures, since they may be drawn into next, and ends with unit 0 active.
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, 0);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, 0);
    f.glViewport(0, 0, into.texture.width(), into.texture.height());
}

// Gives up the GL objects while the renderer itself lives on; the context should be current, or
// the names are left until it ends. With no programs left, draw() returns 0 from then on.
void GlDeckRenderer::release()
{
    pending_lines_.reset();
    pending_ticks_.reset();
    tick_positions_.clear();
    // The context's other renderers may still draw with the programs; the last one releases them.
    programs_.reset();
    lines_.reset(); // deleted here when no other renderer draws it
    // Each framebuffer stands before the texture or renderbuffer attached to it.
    for (gl::GlName* name : std::initializer_list<gl::GlName*>{&uniforms_,
                                                               &overlay_vertices_,
                                                               &loop_vertices_,
                                                               &beatgrid_uniforms_,
                                                               &loop_uniforms_,
                                                               &blur_h_,
                                                               &blur_v_,
                                                               &overlay_layout_,
                                                               &loop_layout_,
                                                               &empty_layout_,
                                                               &lines_layout_,
                                                               &ticks_,
                                                               &ticks_layout_,
                                                               &msaa_framebuffer_,
                                                               &strip_.framebuffer,
                                                               &strip_.texture,
                                                               &overlay_.framebuffer,
                                                               &overlay_.texture,
                                                               &msaa_,
                                                               &scene_.framebuffer,
                                                               &scene_.texture,
                                                               &bloom_output_.framebuffer,
                                                               &bloom_output_.texture,
                                                               &bloom_[0].framebuffer,
                                                               &bloom_[0].texture,
                                                               &bloom_[1].framebuffer,
                                                               &bloom_[1].texture}) {
        name->release();
    }
}

// The returned function can be called many times, each call giving its renderer a copy of the
// clock. Failures are logged and come back as null, which the caller has to check.
RendererGpuFactory gl_renderer_factory(FrameClock clock)
{
    return [clock = std::move(clock)]() -> std::unique_ptr<RendererGpu> {
        // Looked up at each call, not when the factory is made, so the context that is to own the
        // renderer must be current on the calling thread at that moment.
        auto context = gl::GlContext::current();
        if (!context) {
            log::logger("waveform")
                ->error("Failed to create the waveform renderer: no OpenGL 3.3 context is current");
            return nullptr;
        }
        auto renderer = GlDeckRenderer::create_pipelines(std::move(context), clock);
        if (!renderer) {
            log::logger("waveform")->error("Failed to create the waveform renderer: {}", renderer.error());
            return nullptr;
        }
        return std::move(renderer.value());
    };
}

} // namespace qm::waveform
