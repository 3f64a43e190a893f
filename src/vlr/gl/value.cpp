/*
 * Passes cached state values on to GL, one set() for each piece of state. Each turns its value
 * into the enums and integer types GL expects and makes the call at once, without comparing or
 * remembering anything. Avoiding repeated calls is therefore left to whoever holds the value. The
 * functions act on the current GL context, which must be current on the calling thread.
 */
#include <vlr/gl/value.hpp>

#include <vlr/gl/enum.hpp>
#include <vlr/gl/gl_functions.hpp>

namespace vlr::gl::value {

namespace {

// GL has no call that takes a flag for a capability, so the bool picks between two calls.
void setCapability(GLenum capability, bool enabled) {
    if (enabled) {
        platform::glEnable(capability);
    } else {
        platform::glDisable(capability);
    }
}

GLboolean toGLBoolean(bool value) {
    return value ? GL_TRUE : GL_FALSE;
}

} // namespace

void ActiveTextureUnit::set(const Type& value) {
    // The value is a unit's index, not an enum: 3 selects GL_TEXTURE0 + 3, which is GL_TEXTURE3.
    platform::glActiveTexture(GL_TEXTURE0 + value);
}

void BindFramebuffer::set(const Type& value) {
    // GL_FRAMEBUFFER sets the draw and the read framebuffer together.
    platform::glBindFramebuffer(GL_FRAMEBUFFER, value);
}

void Viewport::set(const Type& value) {
    platform::glViewport(value.x, value.y, static_cast<GLsizei>(value.width),
                         static_cast<GLsizei>(value.height));
}

void ScissorTest::set(const Type& value) {
    setCapability(GL_SCISSOR_TEST, value);
}

void BindTexture::set(const Type& value) {
    // Changes the unit selected by ActiveTextureUnit, so that one has to be set first.
    platform::glBindTexture(GL_TEXTURE_2D, value);
}

void Program::set(const Type& value) {
    platform::glUseProgram(value);
}

void BindVertexBuffer::set(const Type& value) {
    platform::glBindBuffer(GL_ARRAY_BUFFER, value);
}

void BindElementBuffer::set(const Type& value) {
    // GL stores this binding in the bound vertex array, so the array has to be bound before it.
    platform::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, value);
}

void BindVertexArray::set(const Type& value) {
    platform::glBindVertexArray(value);
}

void PixelStorePack::set(const Type& value) {
    platform::glPixelStorei(GL_PACK_ALIGNMENT, value);
}

void PixelStoreUnpack::set(const Type& value) {
    platform::glPixelStorei(GL_UNPACK_ALIGNMENT, value);
}

void StencilFunc::set(const Type& value) {
    // Sets front and back faces alike, as do the stencil mask and the stencil operations below.
    platform::glStencilFunc(toGL(value.func), value.ref, value.mask);
}

void StencilMask::set(const Type& value) {
    platform::glStencilMask(value);
}

void StencilTest::set(const Type& value) {
    setCapability(GL_STENCIL_TEST, value);
}

void StencilOp::set(const Type& value) {
    platform::glStencilOp(toGL(value.fail), toGL(value.depthFail), toGL(value.pass));
}

void DepthRange::set(const Type& value) {
    // The variant taking floats is the one OpenGL ES offers, as with glClearDepthf below.
    platform::glDepthRangef(value.min, value.max);
}

void DepthMask::set(const Type& value) {
    platform::glDepthMask(toGLBoolean(value));
}

void DepthTest::set(const Type& value) {
    setCapability(GL_DEPTH_TEST, value);
}

void DepthFunc::set(const Type& value) {
    platform::glDepthFunc(toGL(value));
}

void Blend::set(const Type& value) {
    setCapability(GL_BLEND, value);
}

void BlendEquation::set(const Type& value) {
    platform::glBlendEquation(toGL(value));
}

void BlendFunc::set(const Type& value) {
    platform::glBlendFunc(toGL(value.src), toGL(value.dst));
}

void BlendColor::set(const Type& value) {
    platform::glBlendColor(value[0], value[1], value[2], value[3]);
}

void ColorMask::set(const Type& value) {
    platform::glColorMask(toGLBoolean(value.r), toGLBoolean(value.g), toGLBoolean(value.b),
                          toGLBoolean(value.a));
}

void ClearDepth::set(const Type& value) {
    platform::glClearDepthf(value);
}

void ClearColor::set(const Type& value) {
    platform::glClearColor(value[0], value[1], value[2], value[3]);
}

void ClearStencil::set(const Type& value) {
    platform::glClearStencil(value);
}

void LineWidth::set(const Type& value) {
    platform::glLineWidth(value);
}

void BindRenderbuffer::set(const Type& value) {
    platform::glBindRenderbuffer(GL_RENDERBUFFER, value);
}

void CullFace::set(const Type& value) {
    setCapability(GL_CULL_FACE, value);
}

void CullFaceSide::set(const Type& value) {
    platform::glCullFace(toGL(value));
}

void CullFaceWinding::set(const Type& value) {
    platform::glFrontFace(toGL(value));
}

} // namespace vlr::gl::value
