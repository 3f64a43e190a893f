// The engine's GL entry points on the OpenGL context that Qt made current on the calling thread.
#include <vlr/gl/gl_functions.hpp>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

namespace vlr::platform {

// Framebuffer 0 is the surface's own framebuffer, which is not GL name 0 when Qt renders into an
// offscreen framebuffer.
void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    // The context is looked up again on each call and never cached, so calls follow whichever
    // context is current on this thread. currentContext() returns null when there is none and the
    // result is dereferenced at once, so a context must be made current before a call.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // With a default framebuffer of 3, a request for 0 binds 3 and a request for 7 binds 7. The
    // default is asked for at each bind because it can change with the surface or when Qt
    // redirects its rendering.
    context->functions()->glBindFramebuffer(target, framebuffer == 0 ? context->defaultFramebufferObject()
                                                                     : framebuffer);
}

// The selected unit is context state: later texture binds, uploads and parameter changes act on it
// until another unit is chosen.
void glActiveTexture(GLenum texture) {
    QOpenGLContext::currentContext()->functions()->glActiveTexture(texture);
}

void glAttachShader(GLuint program, GLuint shader) {
    QOpenGLContext::currentContext()->functions()->glAttachShader(program, shader);
}

// Takes effect at the next glLinkProgram; a program that is already linked keeps its locations
// until then.
void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    QOpenGLContext::currentContext()->functions()->glBindAttribLocation(program, index, name);
}

void glBindBuffer(GLenum target, GLuint buffer) {
    QOpenGLContext::currentContext()->functions()->glBindBuffer(target, buffer);
}

void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    QOpenGLContext::currentContext()->functions()->glBindRenderbuffer(target, renderbuffer);
}

void glBindTexture(GLenum target, GLuint texture) {
    QOpenGLContext::currentContext()->functions()->glBindTexture(target, texture);
}

void glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    QOpenGLContext::currentContext()->functions()->glBlendColor(red, green, blue, alpha);
}

void glBlendEquation(GLenum mode) {
    QOpenGLContext::currentContext()->functions()->glBlendEquation(mode);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    QOpenGLContext::currentContext()->functions()->glBlendFunc(sfactor, dfactor);
}

// Null data allocates the store with undefined contents. An existing store of the bound buffer is
// replaced, whatever its size was.
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    QOpenGLContext::currentContext()->functions()->glBufferData(target, size, data, usage);
}

// Writes into the store that glBufferData allocated and cannot enlarge it: offset + size must stay
// within that store, so 16 bytes at offset 48 just fit into 64.
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    QOpenGLContext::currentContext()->functions()->glBufferSubData(target, offset, size, data);
}

// Checks the framebuffer that is really bound, so after a bind of 0 the answer is about Qt's
// default framebuffer.
GLenum glCheckFramebufferStatus(GLenum target) {
    return QOpenGLContext::currentContext()->functions()->glCheckFramebufferStatus(target);
}

// The write masks apply here too: with glDepthMask(GL_FALSE) in force a depth clear changes
// nothing, and the colour and stencil masks limit their clears in the same way.
void glClear(GLbitfield mask) {
    QOpenGLContext::currentContext()->functions()->glClear(mask);
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    QOpenGLContext::currentContext()->functions()->glClearColor(red, green, blue, alpha);
}

// Desktop GL traditionally takes a double here and GL ES a float; Qt's wrapper picks the call that
// the context has.
void glClearDepthf(GLfloat d) {
    QOpenGLContext::currentContext()->functions()->glClearDepthf(d);
}

void glClearStencil(GLint s) {
    QOpenGLContext::currentContext()->functions()->glClearStencil(s);
}

void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    QOpenGLContext::currentContext()->functions()->glColorMask(red, green, blue, alpha);
}

// Failure is not returned: read GL_COMPILE_STATUS through glGetShaderiv, then the text through
// glGetShaderInfoLog.
void glCompileShader(GLuint shader) {
    QOpenGLContext::currentContext()->functions()->glCompileShader(shader);
}

GLuint glCreateProgram() {
    return QOpenGLContext::currentContext()->functions()->glCreateProgram();
}

GLuint glCreateShader(GLenum type) {
    return QOpenGLContext::currentContext()->functions()->glCreateShader(type);
}

void glCullFace(GLenum mode) {
    QOpenGLContext::currentContext()->functions()->glCullFace(mode);
}

void glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    QOpenGLContext::currentContext()->functions()->glDeleteBuffers(n, buffers);
}

// Names go to GL untranslated, and GL ignores 0. Deleting the bound framebuffer makes GL fall back
// to its own name 0, not to Qt's default, so bind 0 through glBindFramebuffer afterwards to draw
// to the surface again.
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    QOpenGLContext::currentContext()->functions()->glDeleteFramebuffers(n, framebuffers);
}

void glDeleteProgram(GLuint program) {
    QOpenGLContext::currentContext()->functions()->glDeleteProgram(program);
}

void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    QOpenGLContext::currentContext()->functions()->glDeleteRenderbuffers(n, renderbuffers);
}

// A shader still attached to a program is only marked for deletion and goes away once it is
// detached or the program is deleted.
void glDeleteShader(GLuint shader) {
    QOpenGLContext::currentContext()->functions()->glDeleteShader(shader);
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
    QOpenGLContext::currentContext()->functions()->glDeleteTextures(n, textures);
}

void glDepthFunc(GLenum func) {
    QOpenGLContext::currentContext()->functions()->glDepthFunc(func);
}

void glDepthMask(GLboolean flag) {
    QOpenGLContext::currentContext()->functions()->glDepthMask(flag);
}

void glDepthRangef(GLfloat n, GLfloat f) {
    QOpenGLContext::currentContext()->functions()->glDepthRangef(n, f);
}

void glDetachShader(GLuint program, GLuint shader) {
    QOpenGLContext::currentContext()->functions()->glDetachShader(program, shader);
}

void glDisable(GLenum cap) {
    QOpenGLContext::currentContext()->functions()->glDisable(cap);
}

void glDisableVertexAttribArray(GLuint index) {
    QOpenGLContext::currentContext()->functions()->glDisableVertexAttribArray(index);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    QOpenGLContext::currentContext()->functions()->glDrawArrays(mode, first, count);
}

// With an element buffer bound, indices is a byte offset and not an address: 12 with
// GL_UNSIGNED_SHORT starts at the seventh index.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    QOpenGLContext::currentContext()->functions()->glDrawElements(mode, count, type, indices);
}

void glEnable(GLenum cap) {
    QOpenGLContext::currentContext()->functions()->glEnable(cap);
}

void glEnableVertexAttribArray(GLuint index) {
    QOpenGLContext::currentContext()->functions()->glEnableVertexAttribArray(index);
}

void glFinish() {
    QOpenGLContext::currentContext()->functions()->glFinish();
}

// Attaches to the bound framebuffer. After a bind of 0 that may be Qt's offscreen framebuffer,
// whose own attachment would be replaced, so bind a framebuffer of your own first.
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
    QOpenGLContext::currentContext()->functions()->glFramebufferTexture2D(target, attachment, textarget,
                                                                          texture, level);
}

void glFrontFace(GLenum mode) {
    QOpenGLContext::currentContext()->functions()->glFrontFace(mode);
}

void glGenBuffers(GLsizei n, GLuint* buffers) {
    QOpenGLContext::currentContext()->functions()->glGenBuffers(n, buffers);
}

// Builds the smaller levels from the base level as it is now; a later upload to the base level
// needs another call.
void glGenerateMipmap(GLenum target) {
    QOpenGLContext::currentContext()->functions()->glGenerateMipmap(target);
}

void glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    QOpenGLContext::currentContext()->functions()->glGenFramebuffers(n, framebuffers);
}

void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    QOpenGLContext::currentContext()->functions()->glGenRenderbuffers(n, renderbuffers);
}

void glGenTextures(GLsizei n, GLuint* textures) {
    QOpenGLContext::currentContext()->functions()->glGenTextures(n, textures);
}

// bufSize counts the terminating null, while the returned length does not. The size is in units of
// type, so a single vec4 reports 1, not 4.
void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                       GLenum* type, GLchar* name) {
    QOpenGLContext::currentContext()->functions()->glGetActiveAttrib(program, index, bufSize, length, size,
                                                                     type, name);
}

// Gives -1 for a name that is not an active attribute, for instance one the linker removed. Check
// before using it as an index, because the attribute calls take an unsigned value and -1 would
// become a huge one.
GLint glGetAttribLocation(GLuint program, const GLchar* name) {
    return QOpenGLContext::currentContext()->functions()->glGetAttribLocation(program, name);
}

// Reading an error also clears it, so a caller that wants only its own errors has to drain earlier
// ones first.
GLenum glGetError() {
    return QOpenGLContext::currentContext()->functions()->glGetError();
}

// Framebuffer queries return the real GL name: after a bind of 0 with default framebuffer 3,
// GL_FRAMEBUFFER_BINDING gives 3. Handing that 3 back to glBindFramebuffer restores the same
// binding.
void glGetIntegerv(GLenum pname, GLint* data) {
    QOpenGLContext::currentContext()->functions()->glGetIntegerv(pname, data);
}

void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    QOpenGLContext::currentContext()->functions()->glGetProgramInfoLog(program, bufSize, length, infoLog);
}

void glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    QOpenGLContext::currentContext()->functions()->glGetProgramiv(program, pname, params);
}

void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    QOpenGLContext::currentContext()->functions()->glGetShaderInfoLog(shader, bufSize, length, infoLog);
}

void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    QOpenGLContext::currentContext()->functions()->glGetShaderiv(shader, pname, params);
}

// The string belongs to GL and must not be freed; it is null when the query fails.
const GLubyte* glGetString(GLenum name) {
    return QOpenGLContext::currentContext()->functions()->glGetString(name);
}

// Gives -1 for a name that is not an active uniform. The glUniform calls silently ignore -1, so an
// unused uniform needs no special case. Ask again after relinking, since locations may change.
GLint glGetUniformLocation(GLuint program, const GLchar* name) {
    return QOpenGLContext::currentContext()->functions()->glGetUniformLocation(program, name);
}

void glLineWidth(GLfloat width) {
    QOpenGLContext::currentContext()->functions()->glLineWidth(width);
}

void glLinkProgram(GLuint program) {
    QOpenGLContext::currentContext()->functions()->glLinkProgram(program);
}

// Row alignment starts at 4 bytes: a row of three RGB byte pixels takes 9 bytes but is stepped
// over as 12. Tightly packed rows need an alignment of 1, or uploads and reads run past the
// expected data.
void glPixelStorei(GLenum pname, GLint param) {
    QOpenGLContext::currentContext()->functions()->glPixelStorei(pname, param);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    QOpenGLContext::currentContext()->functions()->glReadPixels(x, y, width, height, format, type, pixels);
}

void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    QOpenGLContext::currentContext()->functions()->glRenderbufferStorage(target, internalformat, width,
                                                                         height);
}

// Qt's signature lacks the inner const, hence the cast; GL only reads the strings. A null length
// means that the strings are null-terminated.
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length) {
    QOpenGLContext::currentContext()->functions()->glShaderSource(shader, count,
                                                                  const_cast<const char**>(string), length);
}

void glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    QOpenGLContext::currentContext()->functions()->glStencilFunc(func, ref, mask);
}

void glStencilMask(GLuint mask) {
    QOpenGLContext::currentContext()->functions()->glStencilMask(mask);
}

void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    QOpenGLContext::currentContext()->functions()->glStencilOp(fail, zfail, zpass);
}

// Null pixels reserve the level without filling it, unless a pixel unpack buffer is bound, in
// which case the value is a byte offset into that buffer.
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    QOpenGLContext::currentContext()->functions()->glTexImage2D(target, level, internalformat, width, height,
                                                                border, format, type, pixels);
}

void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    QOpenGLContext::currentContext()->functions()->glTexParameterf(target, pname, param);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    QOpenGLContext::currentContext()->functions()->glTexParameteri(target, pname, param);
}

void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels) {
    QOpenGLContext::currentContext()->functions()->glTexSubImage2D(target, level, xoffset, yoffset, width,
                                                                   height, format, type, pixels);
}

void glUniform1i(GLint location, GLint v0) {
    QOpenGLContext::currentContext()->functions()->glUniform1i(location, v0);
}

// Acts on the program in use, so glUseProgram comes first. The count is in vectors, not floats: 2
// reads 8 floats.
void glUniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    QOpenGLContext::currentContext()->functions()->glUniform4fv(location, count, value);
}

void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
    QOpenGLContext::currentContext()->functions()->glUniformMatrix4fv(location, count, transpose, value);
}

void glUseProgram(GLuint program) {
    QOpenGLContext::currentContext()->functions()->glUseProgram(program);
}

// Records the buffer bound to GL_ARRAY_BUFFER at this moment, so bind it first; pointer is then a
// byte offset into it. A stride of 0 means tightly packed, so three floats advance by 12 bytes.
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer) {
    QOpenGLContext::currentContext()->functions()->glVertexAttribPointer(index, size, type, normalized,
                                                                         stride, pointer);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    QOpenGLContext::currentContext()->functions()->glViewport(x, y, width, height);
}

// From here on the calls go through extraFunctions(), since QOpenGLFunctions covers only the GL ES
// 2.0 set. The context must offer the matching GL ES 3 features. GL_FALSE means the contents were
// lost while mapped and must be written again.
GLboolean glUnmapBuffer(GLenum target) {
    return QOpenGLContext::currentContext()->extraFunctions()->glUnmapBuffer(target);
}

// Returns null on failure. The pointer is valid only until glUnmapBuffer, which must come before
// GL uses the buffer for drawing.
void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    return QOpenGLContext::currentContext()->extraFunctions()->glMapBufferRange(target, offset, length,
                                                                                access);
}

// The array holds the attribute set-up and the element buffer binding, but not the GL_ARRAY_BUFFER
// binding. Binding an element buffer while it is bound therefore changes the array.
void glBindVertexArray(GLuint array) {
    QOpenGLContext::currentContext()->extraFunctions()->glBindVertexArray(array);
}

// Vertex arrays are not shared between contexts, even sharing ones: the context that generated
// these names must be current, or the same numbers may name other arrays.
void glDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    QOpenGLContext::currentContext()->extraFunctions()->glDeleteVertexArrays(n, arrays);
}

void glGenVertexArrays(GLsizei n, GLuint* arrays) {
    QOpenGLContext::currentContext()->extraFunctions()->glGenVertexArrays(n, arrays);
}

// For uniform buffers the offset must be a multiple of GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT: with
// 256, data following a 300-byte block starts at 512, not 300. The buffer also becomes the one
// bound to target itself.
void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    QOpenGLContext::currentContext()->extraFunctions()->glBindBufferRange(target, index, buffer, offset,
                                                                          size);
}

void glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
    QOpenGLContext::currentContext()->extraFunctions()->glBindBufferBase(target, index, buffer);
}

// Both targets may name the same buffer, but then the two ranges must not overlap.
void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                         GLsizeiptr size) {
    QOpenGLContext::currentContext()->extraFunctions()->glCopyBufferSubData(readTarget, writeTarget,
                                                                            readOffset, writeOffset, size);
}

// An unknown block gives GL_INVALID_INDEX, not -1 as a signed location or 0, which is a valid
// index.
GLuint glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName) {
    return QOpenGLContext::currentContext()->extraFunctions()->glGetUniformBlockIndex(program,
                                                                                      uniformBlockName);
}

void glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
    QOpenGLContext::currentContext()->extraFunctions()->glGetActiveUniformBlockiv(program, uniformBlockIndex,
                                                                                  pname, params);
}

// Ties a block of the program to the index that glBindBufferRange and glBindBufferBase use.
// Linking again resets this, so repeat it after each link.
void glUniformBlockBinding(GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding) {
    QOpenGLContext::currentContext()->extraFunctions()->glUniformBlockBinding(program, uniformBlockIndex,
                                                                              uniformBlockBinding);
}

// The returned fence is owned by the caller, who releases it with glDeleteSync.
GLsync glFenceSync(GLenum condition, GLbitfield flags) {
    return QOpenGLContext::currentContext()->extraFunctions()->glFenceSync(condition, flags);
}

void glDeleteSync(GLsync sync) {
    QOpenGLContext::currentContext()->extraFunctions()->glDeleteSync(sync);
}

// The timeout is in nanoseconds, so 1000000 waits up to one millisecond and 0 only polls. Without
// GL_SYNC_FLUSH_COMMANDS_BIT or an earlier flush, the fence may still sit in the command queue and
// the wait run out.
GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    return QOpenGLContext::currentContext()->extraFunctions()->glClientWaitSync(sync, flags, timeout);
}

} // namespace vlr::platform
