// The thin OpenGL 3.3 layer: a context's functions with a draw counter, and the GL names it owns.
#pragma once

#include "util/result.hpp"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qm::waveform::gl {

using Functions = QOpenGLFunctions_3_3_Core;

// The 3.3 core functions of one context and the draw calls issued through them. Never owns the
// context: windows and the NDI thread make theirs. Thread-safe: no (the context's thread).
class GlContext
{
  public:
    // The current context's functions; none when no context is current or it lacks 3.3 core.
    static std::shared_ptr<GlContext> current();

    Functions& f() { return *functions_; }
    // Whether this context, or one sharing its names, is current on the calling thread.
    bool is_current() const;

    // The context these functions belong to; null once it is gone.
    QOpenGLContext* native() const { return context_; }

    void draw_arrays(GLenum mode, GLint first, GLsizei count);
    // Makes sampling the texture return its stored sRGB bytes as they are (no decode to linear), so a
    // window that draws it into a plain framebuffer shows the encoded colours. False when the context
    // lacks EXT_texture_sRGB_decode.
    bool skip_srgb_decode(GLuint texture);
    std::uint64_t draw_calls() const { return draw_calls_; }

  private:
    GlContext(QOpenGLContext* context, Functions* functions) : context_(context), functions_(functions) {}

    QPointer<QOpenGLContext> context_;
    Functions* functions_;
    std::uint64_t draw_calls_ = 0;
    int srgb_decode_ = -1; // whether EXT_texture_sRGB_decode is there; -1 until asked
};

enum class NameKind
{
    buffer,
    texture,
    renderbuffer,
    framebuffer,
    program,
    vertex_array,
};

// One GL name and the context it belongs to. It is deleted only while that context is current;
// otherwise it is left to the context's end (a DEBUG line says so) rather than call GL without one.
class GlName
{
  public:
    GlName() = default;
    GlName(std::shared_ptr<GlContext> context, NameKind kind, GLuint name, std::string label);
    GlName(GlName&& other) noexcept;
    GlName& operator=(GlName&& other) noexcept;
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    ~GlName() { release(); }

    GLuint get() const { return name_; }
    const std::string& label() const { return label_; }
    explicit operator bool() const { return name_ != 0; }
    void release();

  protected:
    GlContext& context() const { return *context_; }

  private:
    std::shared_ptr<GlContext> context_;
    NameKind kind_ = NameKind::buffer;
    GLuint name_ = 0;
    std::string label_;
};

// A buffer of fixed size, written in place.
class Buffer : public GlName
{
  public:
    Buffer() = default;
    // `size` bytes of `target` (GL_ARRAY_BUFFER, GL_UNIFORM_BUFFER), filled from `initial` when given.
    static Buffer create(const std::shared_ptr<GlContext>& context, GLenum target, std::size_t size,
                         std::span<const std::byte> initial, const std::string& label);
    // `size` bytes of `target` written once by `fill` straight into the new buffer's mapped memory, so
    // that the contents are never held in memory a second time; through a copy where mapping fails.
    static Buffer create_filled(const std::shared_ptr<GlContext>& context, GLenum target, std::size_t size,
                                const std::function<void(std::span<std::byte>)>& fill,
                                const std::string& label);
    // Replaces the bytes from `offset`; the caller keeps the write inside the buffer.
    void write(std::span<const std::byte> bytes, std::size_t offset = 0);
    std::size_t size() const { return size_; }

  private:
    using GlName::GlName;
    GLenum target_ = 0;
    std::size_t size_ = 0;
};

// A 2-D texture of one level with linear filtering and clamped edges.
class Texture : public GlName
{
  public:
    Texture() = default;
    static Texture create(const std::shared_ptr<GlContext>& context, GLenum internal_format, int width,
                          int height, const std::string& label);
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    using GlName::GlName;
    int width_ = 0;
    int height_ = 0;
};

// A multisampled render target, resolved into a texture by a blit.
class Renderbuffer : public GlName
{
  public:
    Renderbuffer() = default;
    static Renderbuffer create(const std::shared_ptr<GlContext>& context, GLenum internal_format, int samples,
                               int width, int height, const std::string& label);

  private:
    using GlName::GlName;
};

// A framebuffer with one colour attachment.
class Framebuffer : public GlName
{
  public:
    Framebuffer() = default;
    static Framebuffer with_texture(const std::shared_ptr<GlContext>& context, const Texture& texture,
                                    const std::string& label);
    static Framebuffer with_renderbuffer(const std::shared_ptr<GlContext>& context,
                                         const Renderbuffer& renderbuffer, const std::string& label);
    // GL_FRAMEBUFFER_COMPLETE when usable.
    GLenum status() const;

  private:
    using GlName::GlName;
};

// A vertex array: the attribute layout of one vertex buffer, or none for vertices made from their index.
class VertexArray : public GlName
{
  public:
    VertexArray() = default;
    static VertexArray create(const std::shared_ptr<GlContext>& context, const std::string& label);

    // Float attribute `location` of `components` floats at `offset` bytes, `stride` bytes apart, in `buffer`.
    void float_attribute(const Buffer& buffer, GLuint location, int components, std::size_t stride,
                         std::size_t offset);

  private:
    using GlName::GlName;
};

// A linked vertex and fragment program.
class Program : public GlName
{
  public:
    Program() = default;
    // The compiler's or linker's log as the error when the sources do not build.
    static Result<Program> build(const std::shared_ptr<GlContext>& context, const char* vertex_source,
                                 const char* fragment_source, const std::string& label);
    // Ties the named uniform block to a binding point; a block the program does not use is ignored.
    void bind_block(const char* block, GLuint binding);
    // Sets the sampler uniform to a texture unit.
    void bind_sampler(const char* sampler, GLint unit);

  private:
    using GlName::GlName;
};

// The fixed state the 2D passes draw in, on the current context: no depth, stencil, scissor or face
// culling, every colour channel written, and blending in linear light (the targets are sRGB-encoded).
void set_2d_draw_state(Functions& f);

// Programs linked so far in this process, on any context: shows whether renderers share theirs.
// Thread-safe: yes.
std::uint64_t programs_built();

// The bytes of a plain record, for Buffer::write.
template <class T> std::span<const std::byte> bytes_of(const T& value)
{
    return std::as_bytes(std::span<const T>(&value, 1));
}

} // namespace qm::waveform::gl
