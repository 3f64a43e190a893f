/*
 * Declares the GL ES 2.0 and 3.0 calls as plain functions in `vlr::platform`, without defining
 * any. Setting `GL_GLES_PROTOTYPES` to 0 leaves `gl3.h` to supply types and constants only. That
 * works only if `gl3.h` has not been included earlier in the translation unit with prototypes on,
 * so this header has to come first. A new entry point needs a definition in every binary that
 * calls it, or linking fails. Calls act on the context current on the calling thread.
 */
#pragma once

// The engine reaches GL only through these functions, one per entry point, named and typed like
// the GL function they stand for. The platform layer defines them on its current GL context; a
// test program may link its own definitions instead. No global GL prototypes are declared, so
// an unqualified call cannot bypass them.
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

namespace vlr::platform {

// OpenGL ES 2.0
void glActiveTexture(GLenum texture);
void glAttachShader(GLuint program, GLuint shader);
// Takes effect at the next `glLinkProgram`; a program that is already linked keeps its locations.
void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name);
// The `GL_ELEMENT_ARRAY_BUFFER` binding belongs to the bound vertex array, so changing it also
// changes that array.
void glBindBuffer(GLenum target, GLuint buffer);
void glBindFramebuffer(GLenum target, GLuint framebuffer);
void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void glBindTexture(GLenum target, GLuint texture);
void glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glBlendEquation(GLenum mode);
void glBlendFunc(GLenum sfactor, GLenum dfactor);
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
GLenum glCheckFramebufferStatus(GLenum target);
// Obeys the scissor, colour, depth and stencil write masks: a mask left at zero by an earlier draw
// keeps its buffer from being cleared.
void glClear(GLbitfield mask);
void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glClearDepthf(GLfloat d);
void glClearStencil(GLint s);
void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void glCompileShader(GLuint shader);
GLuint glCreateProgram();
GLuint glCreateShader(GLenum type);
void glCullFace(GLenum mode);
void glDeleteBuffers(GLsizei n, const GLuint* buffers);
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
void glDeleteProgram(GLuint program);
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
// A shader still attached to a program lives on until it is detached, so it may be deleted right
// after linking.
void glDeleteShader(GLuint shader);
void glDeleteTextures(GLsizei n, const GLuint* textures);
void glDepthFunc(GLenum func);
void glDepthMask(GLboolean flag);
void glDepthRangef(GLfloat n, GLfloat f);
void glDetachShader(GLuint program, GLuint shader);
void glDisable(GLenum cap);
void glDisableVertexAttribArray(GLuint index);
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
// With an element buffer bound, `indices` is a byte offset into it cast to a pointer: index 6 of
// 16-bit indices is offset 12.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void glEnable(GLenum cap);
void glEnableVertexAttribArray(GLuint index);
void glFinish();
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
void glFrontFace(GLenum mode);
void glGenBuffers(GLsizei n, GLuint* buffers);
void glGenerateMipmap(GLenum target);
void glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void glGenTextures(GLsizei n, GLuint* textures);
void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                       GLenum* type, GLchar* name);
// Returns -1 for a name that is not an active attribute. Test for it before converting to the
// unsigned index other calls take.
GLint glGetAttribLocation(GLuint program, const GLchar* name);
// Reading an error also clears it, and several may be pending, so call it until it returns
// `GL_NO_ERROR`.
GLenum glGetError();
void glGetIntegerv(GLenum pname, GLint* data);
void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog);
void glGetProgramiv(GLuint program, GLenum pname, GLint* params);
void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog);
void glGetShaderiv(GLuint shader, GLenum pname, GLint* params);
const GLubyte* glGetString(GLenum name);
GLint glGetUniformLocation(GLuint program, const GLchar* name);
void glLineWidth(GLfloat width);
void glLinkProgram(GLuint program);
// The setting persists across uploads. With the default unpack alignment of 4, a row of 5 one-byte
// texels is read as 8 bytes.
void glPixelStorei(GLenum pname, GLint param);
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length);
void glStencilFunc(GLenum func, GLint ref, GLuint mask);
void glStencilMask(GLuint mask);
void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels);
void glTexParameterf(GLenum target, GLenum pname, GLfloat param);
void glTexParameteri(GLenum target, GLenum pname, GLint param);
void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels);
void glUniform1i(GLint location, GLint v0);
void glUniform4fv(GLint location, GLsizei count, const GLfloat* value);
void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
void glUseProgram(GLuint program);
// Captures the buffer bound to `GL_ARRAY_BUFFER` at this moment, so bind the buffer first;
// `pointer` is then a byte offset into it.
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);

// OpenGL ES 3.0
GLboolean glUnmapBuffer(GLenum target);
// Returns null on failure. The buffer must be unmapped before a draw reads from it.
void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access);
void glBindVertexArray(GLuint array);
void glDeleteVertexArrays(GLsizei n, const GLuint* arrays);
void glGenVertexArrays(GLsizei n, GLuint* arrays);
// `offset` must be a multiple of the context's uniform offset alignment: with 256, a second
// 80-byte block starts at 256, not 80.
void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size);
void glBindBufferBase(GLenum target, GLuint index, GLuint buffer);
void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                         GLsizeiptr size);
GLuint glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName);
void glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params);
// Linking the program again resets its block bindings to 0, so they have to be set after each
// link.
void glUniformBlockBinding(GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding);
GLsync glFenceSync(GLenum condition, GLbitfield flags);
void glDeleteSync(GLsync sync);
// The timeout is in nanoseconds. Without the flush flag or an earlier flush, the fence may never
// reach the GPU and the wait just times out.
GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout);

} // namespace vlr::platform
