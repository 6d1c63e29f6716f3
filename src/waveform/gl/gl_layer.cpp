// The thin OpenGL 3.3 layer: context functions, owned names and their release rule.
#include "waveform/gl/gl_layer.hpp"

#include "logging/log.hpp"

#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <atomic>
#include <utility>
#include <vector>

namespace qm::waveform::gl {

namespace {

// Gives OpenGL objects owners that remember the context they came from. GlContext::current
// supplies the functions, and the create and build functions make an object with it, set it up and
// return its owner. Moving an owner hands over the name, and release deletes it only while its
// context, or one sharing with it, is current. Creation and use likewise need that context
// current, and several helpers leave 0 bound instead of the caller's object.
std::atomic<std::uint64_t> g_programs_built{0};

const char* kind_text(NameKind kind)
{
    switch (kind) {
    case NameKind::buffer:
        return "buffer";
    case NameKind::texture:
        return "texture";
    case NameKind::renderbuffer:
        return "renderbuffer";
    case NameKind::framebuffer:
        return "framebuffer";
    case NameKind::program:
        return "program";
    case NameKind::vertex_array:
        return "vertex array";
    }
    return "name";
}

// Compiles one stage; the shader name, or the compiler's log.
Result<GLuint> compile(Functions& f, GLenum stage, const char* source)
{
    // On success the shader belongs to the caller, which has to delete it; on failure it is
    // deleted here once its log is read.
    const GLuint shader = f.glCreateShader(stage);
    f.glShaderSource(shader, 1, &source, nullptr);
    f.glCompileShader(shader);
    GLint ok = GL_FALSE;
    f.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) {
        return shader;
    }
    GLint length = 0;
    f.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the closing zero and is 0 when there is no log, so at least one
    // character is kept. Passing c_str() on cuts the text at that zero.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    f.glGetShaderInfoLog(shader, length, nullptr, log.data());
    f.glDeleteShader(shader);
    return make_error(log.c_str());
}

} // namespace

std::shared_ptr<GlContext> GlContext::current()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr || context->isOpenGLES()) {
        return nullptr;
    }
    const QSurfaceFormat format = context->format();
    // Pairs compare the major version first: 3.2 is refused, while 4.0 passes although its minor
    // version is below 3.
    if (std::pair(format.majorVersion(), format.minorVersion()) < std::pair(3, 3)) {
        return nullptr;
    }
    auto* functions = QOpenGLVersionFunctionsFactory::get<Functions>(context);
    if (functions == nullptr || !functions->initializeOpenGLFunctions()) {
        return nullptr;
    }
    return std::shared_ptr<GlContext>(new GlContext(context, functions));
}

bool GlContext::is_current() const
{
    QOpenGLContext* now = QOpenGLContext::currentContext();
    // The functions of a sharing context can reach shared objects under the same names. An empty
    // context_ ends the test before areSharing is asked.
    return context_ && now != nullptr && (now == context_ || QOpenGLContext::areSharing(now, context_));
}

void GlContext::draw_arrays(GLenum mode, GLint first, GLsizei count)
{
    functions_->glDrawArrays(mode, first, count);
    // Counts calls, not vertices, and only those made through this method.
    ++draw_calls_;
}

bool GlContext::skip_srgb_decode(GLuint texture)
{
    constexpr GLenum kTextureSrgbDecode = 0x8A48; // GL_TEXTURE_SRGB_DECODE_EXT
    constexpr GLint kSkipDecode = 0x8A4A;         // GL_SKIP_DECODE_EXT
    // Negative means not asked yet, 0 absent and 1 present, so the extension is looked up once for
    // each GlContext.
    if (srgb_decode_ < 0) {
        srgb_decode_ =
            context_ && context_->hasExtension(QByteArrayLiteral("GL_EXT_texture_sRGB_decode")) ? 1 : 0;
    }
    if (srgb_decode_ == 0) {
        return false;
    }
    // The parameter can only be set on a bound texture, so the caller's binding on the active unit
    // is noted and put back. The setting stays with the texture, and one call for each texture is
    // enough.
    GLint bound = 0;
    functions_->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    functions_->glBindTexture(GL_TEXTURE_2D, texture);
    functions_->glTexParameteri(GL_TEXTURE_2D, kTextureSrgbDecode, kSkipDecode);
    functions_->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return true;
}

GlName::GlName(std::shared_ptr<GlContext> context, NameKind kind, GLuint name, std::string label)
    : context_(std::move(context)), kind_(kind), name_(name), label_(std::move(label))
{
}

// The source is left with name 0, which release() ignores; otherwise both owners would delete the
// same object.
GlName::GlName(GlName&& other) noexcept
    : context_(std::move(other.context_)), kind_(other.kind_), name_(std::exchange(other.name_, 0)),
      label_(std::move(other.label_))
{
}

GlName& GlName::operator=(GlName&& other) noexcept
{
    // Without this test, moving an owner onto itself would release its own object.
    if (this != &other) {
        // Must come before the members are overwritten, because it deletes the old name through
        // the old context.
        release();
        context_ = std::move(other.context_);
        kind_ = other.kind_;
        name_ = std::exchange(other.name_, 0);
        label_ = std::move(other.label_);
    }
    return *this;
}

void GlName::release()
{
    if (name_ == 0) {
        return;
    }
    // Cleared before anything else, so a second call does nothing, even after the path that leaves
    // the name to its context.
    const GLuint name = std::exchange(name_, 0);
    // Names are plain numbers that count only within their context and those sharing with it.
    // Deleting one with an unrelated context current could hit another object of the same number.
    if (!context_ || !context_->is_current()) {
        log::target_logger(log::kGpuTarget)
            ->debug("Leaving GL {} {} (\"{}\") to its context: the context is not current", kind_text(kind_),
                    name, label_);
        return;
    }
    Functions& f = context_->f();
    switch (kind_) {
    case NameKind::buffer:
        f.glDeleteBuffers(1, &name);
        break;
    case NameKind::texture:
        f.glDeleteTextures(1, &name);
        break;
    case NameKind::renderbuffer:
        f.glDeleteRenderbuffers(1, &name);
        break;
    case NameKind::framebuffer:
        f.glDeleteFramebuffers(1, &name);
        break;
    case NameKind::program:
        f.glDeleteProgram(name);
        break;
    case NameKind::vertex_array:
        f.glDeleteVertexArrays(1, &name);
        break;
    }
}

Buffer Buffer::create(const std::shared_ptr<GlContext>& context, GLenum target, std::size_t size,
                      std::span<const std::byte> initial, const std::string& label)
{
    Functions& f = context->f();
    GLuint name = 0;
    f.glGenBuffers(1, &name);
    f.glBindBuffer(target, name);
    std::vector<std::byte> zeros;
    // glBufferData reads `size` bytes from the pointer, so shorter data is padded: 16 bytes for a
    // buffer of 48 are followed by 32 zeros. Longer data is cut at `size`.
    if (initial.size() < size) {
        zeros.assign(size, std::byte{0});
        std::copy(initial.begin(), initial.end(), zeros.begin());
        // The span now points into `zeros`, which is declared outside this block so that it lives
        // until the upload.
        initial = zeros;
    }
    f.glBufferData(target, static_cast<GLsizeiptr>(size), initial.data(), GL_DYNAMIC_DRAW);
    f.glBindBuffer(target, 0);
    Buffer buffer(context, NameKind::buffer, name, label);
    buffer.target_ = target;
    buffer.size_ = size;
    return buffer;
}

Buffer Buffer::create_filled(const std::shared_ptr<GlContext>& context, GLenum target, std::size_t size,
                             const std::function<void(std::span<std::byte>)>& fill, const std::string& label)
{
    Functions& f = context->f();
    GLuint name = 0;
    f.glGenBuffers(1, &name);
    f.glBindBuffer(target, name);
    // Reserves the memory without contents, so that `fill` can write straight into the mapping
    // with no copy in between.
    f.glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STATIC_DRAW);
    bool filled = false;
    // GL does not allow mapping a length of 0; an empty buffer takes the path below, where `fill`
    // gets an empty span.
    if (size > 0) {
        void* mapped = f.glMapBufferRange(target, 0, static_cast<GLsizeiptr>(size),
                                          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (mapped != nullptr) {
            // The mapping is write-only and its old contents are dropped, so `fill` must write
            // every byte and read none. It must also give the same bytes if called again, as it
            // runs a second time when unmapping fails.
            fill(std::span(static_cast<std::byte*>(mapped), size));
            // False: the buffer's memory was lost while mapped; written again below.
            filled = f.glUnmapBuffer(target) == GL_TRUE;
        }
    }
    // Taken when the buffer could not be mapped, lost its memory or has size 0: the bytes are
    // built in ordinary memory and then uploaded.
    if (!filled) {
        std::vector<std::byte> copy(size);
        fill(copy);
        f.glBufferSubData(target, 0, static_cast<GLsizeiptr>(size), copy.data());
    }
    f.glBindBuffer(target, 0);
    Buffer buffer(context, NameKind::buffer, name, label);
    buffer.target_ = target;
    buffer.size_ = size;
    return buffer;
}

void Buffer::write(std::span<const std::byte> bytes, std::size_t offset)
{
    Functions& f = context().f();
    f.glBindBuffer(target_, get());
    // The range from `offset` to `offset` plus the byte count must lie within the size given at
    // creation, since this call cannot enlarge the buffer.
    f.glBufferSubData(target_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                      bytes.data());
    f.glBindBuffer(target_, 0);
}

Texture Texture::create(const std::shared_ptr<GlContext>& context, GLenum internal_format, int width,
                        int height, const std::string& label)
{
    Functions& f = context->f();
    GLuint name = 0;
    f.glGenTextures(1, &name);
    f.glBindTexture(GL_TEXTURE_2D, name);
    // Only storage is made: the texels are undefined until something is drawn or uploaded.
    f.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and a texture with a single level would be
    // incomplete under it.
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Samples beyond the border, such as those of a blur near the edge, repeat the edge texel
    // instead of wrapping round to the opposite side.
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    f.glBindTexture(GL_TEXTURE_2D, 0);
    Texture texture(context, NameKind::texture, name, label);
    texture.width_ = width;
    texture.height_ = height;
    return texture;
}

Renderbuffer Renderbuffer::create(const std::shared_ptr<GlContext>& context, GLenum internal_format,
                                  int samples, int width, int height, const std::string& label)
{
    Functions& f = context->f();
    GLuint name = 0;
    f.glGenRenderbuffers(1, &name);
    f.glBindRenderbuffer(GL_RENDERBUFFER, name);
    // A sample count of 0 gives ordinary storage with one sample a pixel.
    f.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal_format, width, height);
    f.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return Renderbuffer(context, NameKind::renderbuffer, name, label);
}

namespace {

// A new framebuffer with `attach` run on it, the caller's draw framebuffer bound again afterwards.
template <class Attach> GLuint new_framebuffer(Functions& f, Attach attach)
{
    // The caller may be drawing into a framebuffer other than 0, so its binding is noted and
    // restored. Only the draw binding is changed; the read binding stays as it was.
    GLint previous = 0;
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint name = 0;
    f.glGenFramebuffers(1, &name);
    // A generated name becomes a framebuffer object when it is first bound, so this has to come
    // before `attach`.
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    attach();
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    return name;
}

} // namespace

Framebuffer Framebuffer::with_texture(const std::shared_ptr<GlContext>& context, const Texture& texture,
                                      const std::string& label)
{
    Functions& f = context->f();
    const GLuint name = new_framebuffer(f, [&] {
        // The framebuffer refers to the texture without owning it here, so the texture has to be
        // kept for as long as it is drawn into.
        f.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    });
    return Framebuffer(context, NameKind::framebuffer, name, label);
}

Framebuffer Framebuffer::with_renderbuffer(const std::shared_ptr<GlContext>& context,
                                           const Renderbuffer& renderbuffer, const std::string& label)
{
    Functions& f = context->f();
    const GLuint name = new_framebuffer(f, [&] {
        f.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    renderbuffer.get());
    });
    // Completeness is not tested on creation; status() asks for it.
    return Framebuffer(context, NameKind::framebuffer, name, label);
}

GLenum Framebuffer::status() const
{
    Functions& f = context().f();
    GLint previous = 0;
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, get());
    // Checks whatever is bound as the draw framebuffer, hence the binding before it and the
    // restoring after it. GL_FRAMEBUFFER_COMPLETE means it can be drawn into.
    const GLenum status = f.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    return status;
}

VertexArray VertexArray::create(const std::shared_ptr<GlContext>& context, const std::string& label)
{
    GLuint name = 0;
    context->f().glGenVertexArrays(1, &name);
    return VertexArray(context, NameKind::vertex_array, name, label);
}

void VertexArray::float_attribute(const Buffer& buffer, GLuint location, int components, std::size_t stride,
                                  std::size_t offset)
{
    Functions& f = context().f();
    f.glBindVertexArray(get());
    // glVertexAttribPointer records the buffer bound at that moment in the vertex array. The
    // binding therefore has to come first, and undoing it at the end does not affect the
    // attribute.
    f.glBindBuffer(GL_ARRAY_BUFFER, buffer.get());
    f.glEnableVertexAttribArray(location);
    // With a buffer bound, the pointer argument is a byte offset. For six packed floats, two for
    // the position and four for the colour, the stride is 24 and the colour starts at 8.
    f.glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(offset));
    f.glBindVertexArray(0);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Result<Program> Program::build(const std::shared_ptr<GlContext>& context, const char* vertex_source,
                               const char* fragment_source, const std::string& label)
{
    Functions& f = context->f();
    auto vertex = compile(f, GL_VERTEX_SHADER, vertex_source);
    if (!vertex) {
        return make_error(label + " vertex stage: " + vertex.error());
    }
    auto fragment = compile(f, GL_FRAGMENT_SHADER, fragment_source);
    if (!fragment) {
        // The vertex stage has already compiled and has no owner object, so it must be deleted by
        // hand on this path.
        f.glDeleteShader(*vertex);
        return make_error(label + " fragment stage: " + fragment.error());
    }
    const GLuint name = f.glCreateProgram();
    // Counted before linking, so a program that fails to link is included, while a stage that
    // fails to compile adds nothing.
    g_programs_built.fetch_add(1, std::memory_order_relaxed);
    f.glAttachShader(name, *vertex);
    f.glAttachShader(name, *fragment);
    f.glLinkProgram(name);
    // While attached, the shaders are only marked for deletion; GL frees them when the program
    // goes.
    f.glDeleteShader(*vertex);
    f.glDeleteShader(*fragment);
    // The name gets its owner before the link status is read, so the failure path below does not
    // return with a bare name.
    Program program(context, NameKind::program, name, label);
    GLint ok = GL_FALSE;
    f.glGetProgramiv(name, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        f.glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        f.glGetProgramInfoLog(name, length, nullptr, log.data());
        return make_error(label + " link: " + log.c_str());
    }
    return program;
}

void set_2d_draw_state(Functions& f)
{
    // Any of these tests left on by earlier drawing could drop pixels of a flat picture, and a
    // colour mask could hold back channels. The state is set without being saved, so a caller that
    // needs its own must restore it.
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_STENCIL_TEST);
    f.glDisable(GL_SCISSOR_TEST);
    f.glDisable(GL_CULL_FACE);
    f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Linear shader output is encoded when it is written to an sRGB target; targets in other
    // formats are not affected.
    f.glEnable(GL_FRAMEBUFFER_SRGB);
}

std::uint64_t programs_built()
{
    // Relaxed order is enough because the count guards no other data; it covers all contexts of
    // the process.
    return g_programs_built.load(std::memory_order_relaxed);
}

void Program::bind_block(const char* block, GLuint binding)
{
    Functions& f = context().f();
    const GLuint index = f.glGetUniformBlockIndex(get(), block);
    // A block that the program lacks, or that the linker dropped as unused, has no index and is
    // skipped without an error.
    if (index != GL_INVALID_INDEX) {
        f.glUniformBlockBinding(get(), index, binding);
    }
}

void Program::bind_sampler(const char* sampler, GLint unit)
{
    Functions& f = context().f();
    const GLint location = f.glGetUniformLocation(get(), sampler);
    // The location is -1 for a sampler that is absent or unused.
    if (location >= 0) {
        // glUniform1i writes to the program in use, so this one is made current first. Afterwards
        // none is in use, and a caller in the middle of drawing has to select its program again.
        f.glUseProgram(get());
        // The value is a unit number, 0 for GL_TEXTURE0, and not a texture name. It stays with the
        // program, so later draws only bind their texture to that unit.
        f.glUniform1i(location, unit);
        f.glUseProgram(0);
    }
}

} // namespace qm::waveform::gl
