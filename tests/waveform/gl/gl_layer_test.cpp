// The thin GL layer: program errors, draw counting and the rule that names die only with their context.
#include "waveform/gl/gl_fixture.hpp"

#include <QOffscreenSurface>

namespace qm::waveform::test {
namespace {

using GlLayer = GlTest;

// Positions come from gl_VertexID, so the draws here need no vertex buffer.
constexpr const char* kVertex = R"(#version 330 core
void main() { gl_Position = vec4(float(gl_VertexID), 0.0, 0.0, 1.0); }
)";
constexpr const char* kFragment = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0); }
)";

// Build failures come back as text starting with the program's name and the stage. Only that
// prefix is compared, since the rest of the message may differ between drivers.
TEST_F(GlLayer, ProgramsReportTheStageThatFailed)
{
    EXPECT_TRUE(gl::Program::build(gl_, kVertex, kFragment, "Good"));
    const auto broken =
        gl::Program::build(gl_, kVertex, "#version 330 core\nvoid main() { nope; }\n", "Broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("Broken fragment stage: ", 0), 0u) << broken.error();
    // This source compiles, but a fragment stage without main cannot link, so the failure reaches
    // the link step.
    const auto unlinked =
        gl::Program::build(gl_, kVertex, "#version 330 core\nvoid helper() {}\n", "Unlinked");
    ASSERT_FALSE(unlinked);
    EXPECT_EQ(unlinked.error().rfind("Unlinked link: ", 0), 0u) << unlinked.error();
}

TEST_F(GlLayer, NamesAreDeletedWithTheirContextCurrent)
{
    auto buffer = gl::Buffer::create(gl_, GL_ARRAY_BUFFER, 16, {}, "Test Buffer");
    auto texture = gl::Texture::create(gl_, GL_SRGB8_ALPHA8, 4, 2, "Test Texture");
    // The raw names are kept because the wrappers forget theirs on move or release, and GL must
    // still be asked about them afterwards.
    const GLuint buffer_name = buffer.get();
    const GLuint texture_name = texture.get();
    ASSERT_TRUE(f().glIsBuffer(buffer_name));
    EXPECT_EQ(gl::Framebuffer::with_texture(gl_, texture, "Test").status(), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // A moved-from name releases nothing; the new owner releases once.
    gl::Buffer moved = std::move(buffer);
    EXPECT_FALSE(buffer);
    moved.release();
    EXPECT_FALSE(f().glIsBuffer(buffer_name));
    moved.release();

    // Without a current context the name is left alone rather than deleted on another context.
    context_->doneCurrent();
    texture.release();
    EXPECT_FALSE(texture);
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    EXPECT_TRUE(f().glIsTexture(texture_name));
    // The wrapper gave up its name without deleting it, so the test has to delete the texture
    // itself.
    f().glDeleteTextures(1, &texture_name);
}

TEST_F(GlLayer, CountsDrawCalls)
{
    auto program = gl::Program::build(gl_, kVertex, kFragment, "Count");
    ASSERT_TRUE(program);
    // A core profile context draws only with a vertex array bound, even when the shader reads no
    // attributes.
    auto layout = gl::VertexArray::create(gl_, "Empty");
    f().glUseProgram(program->get());
    f().glBindVertexArray(layout.get());
    EXPECT_EQ(gl_->draw_calls(), 0u);
    gl_->draw_arrays(GL_POINTS, 0, 1);
    gl_->draw_arrays(GL_POINTS, 0, 1);
    EXPECT_EQ(gl_->draw_calls(), 2u);
    f().glBindVertexArray(0);
    f().glUseProgram(0);
}

// The held gl_ object stays valid while its context is not current; is_current follows the
// context's state at each call.
TEST_F(GlLayer, NoContextNoFunctions)
{
    context_->doneCurrent();
    EXPECT_FALSE(gl::GlContext::current());
    EXPECT_FALSE(gl_->is_current());
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    EXPECT_TRUE(gl_->is_current());
}

} // namespace
} // namespace qm::waveform::test
