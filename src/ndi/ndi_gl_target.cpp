// The NDI output's GL context: programs, deck buffers, the frame's passes, the output texture and the
// read-back.
#include "ndi/ndi_gl_target.hpp"

#include "logging/log.hpp"
#include "ndi/ndi_shaders.hpp"
#include "waveform/frame_state.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace qm::ndi {

namespace gl = waveform::gl;
using waveform::WaveformVertex;

namespace {

// Draws NDI frames off screen and returns them as bytes. create makes a private context current
// and build fills it with programs and uniform buffers; resize must then make the sized targets
// before render, which takes its size from the output texture. render uploads changed deck lists,
// draws rectangles, deck lines, overlay and texts into a 4-sample target, resolves that into the
// output texture and ends in read_back, which flips the rows. release drops the sized targets and
// the deck buffers, so a resize must come before the next frame. GL errors are thrown at a few
// checkpoints.
constexpr GLenum kColourFormat = GL_SRGB8_ALPHA8;
constexpr int kSamples = 4;
constexpr GLuint kBlockBinding = 0;

const std::shared_ptr<spdlog::logger>& ndi_log()
{
    static const auto logger = log::logger("waveform_ndi");
    return logger;
}

// Position at 0, colour at 8, 24 bytes a vertex.
void line_layout(gl::VertexArray& layout, const gl::Buffer& buffer)
{
    layout.float_attribute(buffer, 0, 2, sizeof(WaveformVertex), offsetof(WaveformVertex, x));
    layout.float_attribute(buffer, 1, 4, sizeof(WaveformVertex), offsetof(WaveformVertex, r));
}

template <class List> std::span<const std::byte> bytes_of_list(const List& list)
{
    return std::as_bytes(std::span(list));
}

// A pixel rectangle from the top left as GL's rectangle from the bottom left, edges rounded.
struct GlRect
{
    GLint x = 0;
    GLint y = 0;
    GLsizei width = 0;
    GLsizei height = 0;
};

// The edges are rounded, not the size, so rectangles that share an edge also share it in pixels.
// In a frame 1080 high, y = 100.4 with height 200.3 gives top 100 and bottom 301, hence GL's y =
// 1080 - 301 = 779 and height 201.
GlRect gl_rect(const NdiPixelRect& r, int frame_height)
{
    const auto left = static_cast<GLint>(std::lround(r.x));
    const auto right = static_cast<GLint>(std::lround(r.x + r.width));
    const auto top = static_cast<GLint>(std::lround(r.y));
    const auto bottom = static_cast<GLint>(std::lround(r.y + r.height));
    return GlRect{left, frame_height - bottom, right - left, bottom - top};
}

// A list's buffer and layout, or none for an empty list.
void upload_lines(const std::shared_ptr<gl::GlContext>& context, const std::vector<WaveformVertex>* list,
                  gl::Buffer& buffer, gl::VertexArray& layout, std::uint32_t& count, const std::string& label)
{
    // Cleared before the test, so a null or empty list leaves a count of 0, which draw_deck takes
    // as nothing to draw. The layout goes before the buffer it refers to.
    layout = {};
    buffer = {};
    count = 0;
    if (list == nullptr || list->empty()) {
        return;
    }
    buffer = gl::Buffer::create(context, GL_ARRAY_BUFFER, list->size() * sizeof(WaveformVertex),
                                bytes_of_list(*list), label);
    layout = gl::VertexArray::create(context, label);
    line_layout(layout, buffer);
    count = static_cast<std::uint32_t>(list->size());
}

} // namespace

Result<std::unique_ptr<GlNdiTarget>> GlNdiTarget::create(QOffscreenSurface& surface,
                                                         std::int64_t text_image_limit)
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
        // No target exists yet whose destructor would let go of the context, so it is done by
        // hand.
        context->doneCurrent();
        return make_error("the OpenGL context lacks 3.3 core");
    }
    // The constructor is private, so std::make_unique cannot reach it. From here the target owns
    // the context: if build fails or throws, the destructor releases what was made so far.
    std::unique_ptr<GlNdiTarget> target(
        new GlNdiTarget(std::move(context), surface, std::move(functions), text_image_limit));
    if (auto built = target->build(); !built) {
        return make_error(built.error());
    }
    return target;
}

// Makes no GL object itself; that is left to build, which can return an error. The surface is kept
// by reference because the destructor may have to make the context current on it again.
GlNdiTarget::GlNdiTarget(std::unique_ptr<QOpenGLContext> context, QOffscreenSurface& surface,
                         std::shared_ptr<gl::GlContext> gl, std::int64_t text_image_limit)
    : context_(std::move(context)), surface_(surface), gl_(std::move(gl)), text_layer_(text_image_limit)
{
}

Result<void> GlNdiTarget::build()
{
    auto lines = gl::Program::build(gl_, shaders::kNdiVertex, shaders::kNdiFragment, "NDI Waveform Pipeline");
    if (!lines) {
        return make_error(lines.error());
    }
    lines_program_ = std::move(lines.value());
    // Deck lines, rectangles and overlay share this binding point: render and draw_deck choose
    // between the deck and identity values by binding another buffer there, with the program
    // unchanged.
    lines_program_.bind_block("Uniforms", kBlockBinding);
    auto text =
        gl::Program::build(gl_, shaders::kNdiTextVertex, shaders::kNdiTextFragment, "NDI Text Pipeline");
    if (!text) {
        return make_error(text.error());
    }
    text_program_ = std::move(text.value());
    text_program_.bind_sampler("text_image", 0);
    // Each deck has its own buffer, so writing one deck's values never touches a buffer that
    // another deck's draw in the same frame reads from.
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        deck_uniforms_[k] = gl::Buffer::create(gl_, GL_UNIFORM_BUFFER, sizeof(NdiDeckUniforms),
                                               gl::bytes_of(NdiDeckUniforms{}),
                                               fmt::format("NDI Waveform Uniform Buffer {}", k));
    }
    // Written once and not changed afterwards. render binds it for the rectangles and the overlay,
    // which must not move with a deck's offset or zoom.
    identity_uniforms_ = gl::Buffer::create(gl_, GL_UNIFORM_BUFFER, sizeof(NdiDeckUniforms),
                                            gl::bytes_of(NdiDeckUniforms{0.0f, 1.0f, 0.0f, 1.0f}),
                                            "NDI Rect Identity Uniform");
    throw_on_gl_error("making the NDI programs");
    return {};
}

GlNdiTarget::~GlNdiTarget()
{
    // Names are deleted only with their context current; where it cannot be, they go with it.
    if (QOpenGLContext::currentContext() != context_.get()) {
        context_->makeCurrent(&surface_);
    }
    // The GL members are emptied by hand because their own destructors run after this body, when
    // doneCurrent has already let go of the context.
    lines_program_.release();
    text_program_.release();
    for (auto& buffer : deck_uniforms_) {
        buffer.release();
    }
    identity_uniforms_.release();
    decks_ = {};
    rects_ = {};
    overlay_ = {};
    text_quad_ = {};
    msaa_framebuffer_.release();
    msaa_.release();
    framebuffer_.release();
    texture_.release();
    text_texture_.release();
    // Dropped after the objects that were made through it, and while the context is still current.
    gl_.reset();
    context_->doneCurrent();
}

void GlNdiTarget::throw_on_gl_error(const char* what)
{
    // OpenGL keeps an error until it is asked for, so this can report a call made well before the
    // check; `what` names the stage, not the exact call.
    const GLenum error = gl_->f().glGetError();
    if (error != GL_NO_ERROR) {
        throw std::runtime_error(fmt::format("OpenGL error 0x{:04x} in {}", error, what));
    }
}

void GlNdiTarget::resize(int width, int height)
{
    // release() empties texture_, so a resize to the same size after it makes the targets again
    // instead of returning here.
    if (texture_ && texture_.width() == width && texture_.height() == height) {
        return;
    }
    // The old targets go before the new ones are made, so memory for both sizes is not held at
    // once.
    framebuffer_.release();
    texture_.release();
    msaa_framebuffer_.release();
    msaa_.release();
    text_texture_.release();
    texture_ = gl::Texture::create(gl_, kColourFormat, width, height, "NDI Waveform Output Texture");
    framebuffer_ = gl::Framebuffer::with_texture(gl_, texture_, "NDI Waveform Output Framebuffer");
    ++textures_made_;
    if (framebuffer_.status() != GL_FRAMEBUFFER_COMPLETE) {
        throw std::runtime_error(
            fmt::format("the NDI output framebuffer of {} x {} is incomplete", width, height));
    }
    // A multisampled framebuffer cannot be read with glReadPixels, hence the pair: drawing goes
    // here and the blit in render resolves it into texture_. That blit needs both to have the same
    // size and format.
    msaa_ =
        gl::Renderbuffer::create(gl_, kColourFormat, kSamples, width, height, "NDI Waveform MSAA Texture");
    msaa_framebuffer_ = gl::Framebuffer::with_renderbuffer(gl_, msaa_, "NDI Waveform MSAA Framebuffer");
    if (msaa_framebuffer_.status() != GL_FRAMEBUFFER_COMPLETE) {
        throw std::runtime_error(
            fmt::format("the NDI 4-sample target of {} x {} is incomplete", width, height));
    }
    // Plain bytes: the shader decodes them, after undoing the premultiplied alpha.
    text_texture_ = gl::Texture::create(gl_, GL_RGBA8, width, height, "NDI Text Texture");
    throw_on_gl_error("making the NDI output texture");
    // Widened before multiplying, so the product is not computed in int. 1920 x 1080 x 4 gives
    // 8294400 bytes.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    rows_.resize(bytes);
    pixels_.resize(bytes);
}

void GlNdiTarget::release()
{
    framebuffer_.release();
    texture_.release();
    msaa_framebuffer_.release();
    msaa_.release();
    text_texture_.release();
    text_layer_.release();
    // This also forgets the source pointers, so the next upload_deck sees each list that is not
    // null as changed and uploads it again.
    decks_ = {};
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(rows_);
    std::vector<std::uint8_t>().swap(pixels_);
}

void GlNdiTarget::upload_deck(std::size_t k, const NdiDeck& deck)
{
    DeckBuffers& buffers = decks_[k];
    // Pointers are compared, not contents, so a waveform or list changed in place would go
    // unnoticed. Holding the shared pointer also keeps the old address from being reused by a new
    // object that would then look unchanged.
    if (buffers.waveform_source != deck.waveform) {
        buffers.waveform_source = deck.waveform;
        buffers.waveform_layout = {};
        buffers.waveform = {};
        buffers.waveform_vertices = 0;
        const std::size_t count =
            deck.waveform
                ? waveform::line_vertex_count(static_cast<std::size_t>(std::max(deck.waveform->length, 0)))
                : 0;
        if (count > 0) {
            const auto frames = waveform::mix_down(*deck.waveform);
            // The count above only decides whether there is something to build. The buffer is
            // sized by the frames that mix_down returned, so its size and the span filled below
            // agree.
            const std::size_t built = waveform::line_vertex_count(frames.size());
            // The callback writes straight into the bytes it is handed, so no vertex vector is
            // built here first.
            buffers.waveform = gl::Buffer::create_filled(
                gl_, GL_ARRAY_BUFFER, built * sizeof(WaveformVertex),
                [&](std::span<std::byte> bytes) {
                    waveform::build_line_vertices_into(
                        std::span(reinterpret_cast<WaveformVertex*>(bytes.data()), built), frames,
                        deck.waveform->colours);
                },
                fmt::format("NDI Waveform Vertex Buffer Deck {}", k));
            buffers.waveform_layout =
                gl::VertexArray::create(gl_, fmt::format("NDI Waveform Layout Deck {}", k));
            line_layout(buffers.waveform_layout, buffers.waveform);
            buffers.waveform_vertices = static_cast<std::uint32_t>(built);
        }
    }
    // Beats and cues are each checked on their own, so a new cue list does not cause the waveform
    // or the beats to be uploaded again.
    if (buffers.beat_source != deck.beat_vertices) {
        buffers.beat_source = deck.beat_vertices;
        upload_lines(gl_, deck.beat_vertices.get(), buffers.beats, buffers.beat_layout, buffers.beat_vertices,
                     fmt::format("NDI Beatgrid Vertex Buffer Deck {}", k));
    }
    if (buffers.cue_source != deck.cue_vertices) {
        buffers.cue_source = deck.cue_vertices;
        upload_lines(gl_, deck.cue_vertices.get(), buffers.cues, buffers.cue_layout, buffers.cue_vertices,
                     fmt::format("NDI Cue Vertex Buffer Deck {}", k));
    }
}

void GlNdiTarget::stream(StreamBuffer& into, const std::vector<WaveformVertex>& vertices, const char* label)
{
    // Growth at least doubles: with a capacity of 100, 120 vertices give 200 and 250 give 250. A
    // shorter list reuses the buffer and leaves old vertices behind it, so draws take their count
    // from the list and not from the capacity.
    if (vertices.size() > into.capacity) {
        into.capacity = std::max(vertices.size(), 2 * into.capacity);
        // The layout refers to the old buffer, so it is made again with each new one.
        into.layout = {};
        into.buffer =
            gl::Buffer::create(gl_, GL_ARRAY_BUFFER, into.capacity * sizeof(WaveformVertex), {}, label);
        into.layout = gl::VertexArray::create(gl_, label);
        line_layout(into.layout, into.buffer);
    }
    // An empty list on an unused stream makes no buffer or layout, which is why render checks the
    // vertex counts before it binds one.
    if (!vertices.empty()) {
        into.buffer.write(bytes_of_list(vertices));
    }
}

void GlNdiTarget::draw_deck(std::size_t k, const NdiDeckPass& pass, int width, int height)
{
    auto& f = gl_->f();
    const DeckBuffers& buffers = decks_[k];
    // Without waveform vertices the beats and cues are left out too. The count is above 0 only
    // while waveform_source is set, so the code below can read its length without a null test.
    if (!pass.drawn || buffers.waveform_vertices == 0) {
        return;
    }
    if (pass.viewport) {
        const GlRect area = gl_rect(*pass.viewport, height);
        f.glViewport(area.x, area.y, area.width, area.height);
        // Lines that leave the area end at its edge.
        f.glEnable(GL_SCISSOR_TEST);
        f.glScissor(area.x, area.y, area.width, area.height);
    } else {
        f.glViewport(0, 0, width, height);
        // The deck before may have left the scissor test on, which would cut this one to the
        // other's area.
        f.glDisable(GL_SCISSOR_TEST);
    }
    deck_uniforms_[k].write(gl::bytes_of(pass.uniforms));
    f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, deck_uniforms_[k].get());
    // Only the peak frames inside the area: frame i's lines are vertices 6i to 6i + 5.
    waveform::WaveformUniforms visible;
    visible.offset = pass.uniforms.offset;
    visible.zoom = pass.uniforms.zoom;
    const auto [first, count] =
        waveform::visible_lines(visible, buffers.waveform_source->length, buffers.waveform_vertices);
    if (count > 0) {
        f.glBindVertexArray(buffers.waveform_layout.get());
        gl_->draw_arrays(GL_LINES, static_cast<GLint>(first), static_cast<GLsizei>(count));
    }
    // Drawn after the waveform, so the beats lie over it and the cues over both. These lists are
    // drawn whole, and what falls outside the area is clipped.
    if (buffers.beat_vertices > 0) {
        f.glBindVertexArray(buffers.beat_layout.get());
        gl_->draw_arrays(GL_LINES, 0, static_cast<GLsizei>(buffers.beat_vertices));
    }
    if (buffers.cue_vertices > 0) {
        f.glBindVertexArray(buffers.cue_layout.get());
        gl_->draw_arrays(GL_LINES, 0, static_cast<GLsizei>(buffers.cue_vertices));
    }
}

void GlNdiTarget::draw_texts(const NdiFramePlan& plan, int width, int height)
{
    auto& f = gl_->f();
    // A failed paint costs the frame only its texts: the error is logged and render goes on to
    // resolve and read back the rest.
    if (auto painted = text_layer_.paint(plan.texts, width, height); !painted) {
        ndi_log()->error("NDI text prepare failed: {}", painted.error());
        return;
    }
    const QRegion& changed = text_layer_.changed();
    if (!changed.isEmpty()) {
        const QImage& image = text_layer_.image();
        f.glBindTexture(GL_TEXTURE_2D, text_texture_.get());
        f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL counts the row length in pixels, hence the division by 4. With it and the two skips,
        // GL finds each part inside the whole image, so the same constBits() pointer serves for
        // all. In an image 1920 wide, a part at x = 10, y = 20 starts at byte (20 x 1920 + 10) x 4
        // = 153640.
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / 4));
        for (const QRect& part : changed) {
            f.glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.x());
            f.glPixelStorei(GL_UNPACK_SKIP_ROWS, part.y());
            f.glTexSubImage2D(GL_TEXTURE_2D, 0, part.x(), part.y(), part.width(), part.height(), GL_RGBA,
                              GL_UNSIGNED_BYTE, image.constBits());
        }
        // Unpack settings belong to the context and outlast this call; left set, they would shift
        // the reads of later texture uploads.
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        f.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        f.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
    const QRegion& painted = text_layer_.painted();
    if (painted.isEmpty()) {
        f.glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    // Rectangles over what the texts cover, none over another: the shader leaves every pixel without
    // text as it was, and blends each text pixel once.
    std::vector<WaveformVertex> quad;
    for (const QRect& part : painted) {
        push_ndi_rect(static_cast<float>(width), static_cast<float>(height), quad, {1.0f, 1.0f, 1.0f, 1.0f},
                      static_cast<float>(part.x()), static_cast<float>(part.y()),
                      static_cast<float>(part.width()), static_cast<float>(part.height()));
    }
    stream(text_quad_, quad, "NDI Text Vertex Buffer");
    f.glUseProgram(text_program_.get());
    // glUniform1i writes to the program in use, so it must follow glUseProgram.
    f.glUniform1i(f.glGetUniformLocation(text_program_.get(), "frame_height"), height);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindVertexArray(text_quad_.layout.get());
    gl_->draw_arrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quad.size()));
    f.glBindTexture(GL_TEXTURE_2D, 0);
}

std::span<std::uint8_t> GlNdiTarget::render(const NdiRenderer& renderer)
{
    auto& f = gl_->f();
    const int width = texture_.width();
    const int height = texture_.height();
    // Each slot is checked, whether or not the plan draws it, so a deck that comes into view later
    // has its buffers ready.
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        upload_deck(k, renderer.decks[k]);
    }
    const NdiFramePlan plan = plan_ndi_frame(renderer);
    stream(rects_, plan.rects, "NDI Rect Vertex Buffer");
    stream(overlay_, plan.overlay, "NDI Overlay Vertex Buffer");

    f.glBindFramebuffer(GL_FRAMEBUFFER, msaa_framebuffer_.get());
    f.glViewport(0, 0, width, height);
    gl::set_2d_draw_state(f);
    f.glEnable(GL_BLEND);
    f.glBlendEquation(GL_FUNC_ADD);
    f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    f.glClearColor(plan.backdrop[0], plan.backdrop[1], plan.backdrop[2], plan.backdrop[3]);
    f.glClear(GL_COLOR_BUFFER_BIT);

    f.glUseProgram(lines_program_.get());
    // Every rectangle and every deck line is opaque (alpha 1): blending would give the same bytes at the
    // cost of decoding and encoding each sample. The backdrop is the clear colour.
    f.glDisable(GL_BLEND);
    // The plan's list begins with the backdrop's vertices, which the clear has already covered. If
    // 6 of 30 vertices were the backdrop's, 24 would be drawn, starting at index 6.
    if (plan.rects.size() > plan.backdrop_vertices) {
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, identity_uniforms_.get());
        f.glBindVertexArray(rects_.layout.get());
        gl_->draw_arrays(GL_TRIANGLES, static_cast<GLint>(plan.backdrop_vertices),
                         static_cast<GLsizei>(plan.rects.size() - plan.backdrop_vertices));
    }
    // Each flush hands what was drawn so far to the rasteriser, which works on it while this thread
    // prepares the lines, then the overlay and the texts.
    f.glFlush();
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        draw_deck(k, plan.decks[k], width, height);
    }
    f.glFlush();
    // The overlay and texts need blending again, and the whole frame: draw_deck may have left a
    // deck's viewport and scissor area in force.
    f.glEnable(GL_BLEND);
    f.glDisable(GL_SCISSOR_TEST);
    f.glViewport(0, 0, width, height);
    if (!plan.overlay.empty()) {
        f.glBindBufferBase(GL_UNIFORM_BUFFER, kBlockBinding, identity_uniforms_.get());
        f.glBindVertexArray(overlay_.layout.get());
        gl_->draw_arrays(GL_TRIANGLES, 0, static_cast<GLsizei>(plan.overlay.size()));
    }
    if (renderer.full_ui && !plan.texts.empty()) {
        draw_texts(plan, width, height);
    }
    f.glBindVertexArray(0);
    f.glUseProgram(0);
    f.glDisable(GL_BLEND);

    // The 4-sample picture resolved into the output texture.
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_framebuffer_.get());
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_.get());
    // A multisample resolve needs source and target rectangles of the same size; the samples of
    // each pixel become one value.
    f.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f.glDisable(GL_FRAMEBUFFER_SRGB);
    throw_on_gl_error("drawing the NDI frame");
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
    // Reading into plain memory makes this thread wait until GL has finished the frame, so the
    // bytes are complete on return.
    f.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows_.data());
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    throw_on_gl_error("reading the NDI frame back");
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // With a height of 1080, output row 0 comes from GL's row 1079 and output row 1079 from
        // GL's row 0.
        std::memcpy(pixels_.data() + static_cast<std::size_t>(y) * stride,
                    rows_.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride);
    }
    // The span points into pixels_, so the next render or read_back overwrites it, and a resize
    // that changes the size or a release can leave it dangling. Callers must be done with it by
    // then.
    return pixels_;
}

} // namespace qm::ndi
