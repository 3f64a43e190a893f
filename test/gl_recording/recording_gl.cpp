// A definition of the engine's GL entry points that records every call instead of reaching GL.
#include "recording_gl.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vlr::test {

// The one instance that the entry points below write to and take their answers from. Tests share
// it, so whatever one test scripts or records stays until it is reset or taken.
RecordingGL recorder;

// Builds one line per call from arguments that are already text, for example "glDrawArrays(6, 0,
// 73)". Tests compare these strings, so a change to the separators or brackets breaks their
// expectations.
void RecordingGL::record(const char* name, std::initializer_list<std::string> args) {
    std::string call = name;
    call += '(';
    bool first = true;
    for (const auto& value : args) {
        if (!first) {
            call += ", ";
        }
        call += value;
        first = false;
    }
    call += ')';
    calls.push_back(std::move(call));
}

// Moves the list out and leaves an empty one, so two successive calls split the record into
// separate periods. Scripted errors, strings and the name counter are not touched.
std::vector<std::string> RecordingGL::take() {
    return std::exchange(calls, {});
}

// Includes the opening bracket in the comparison, so asking for glBindBuffer does not match
// glBindBufferBase. A recorded call shorter than the name simply compares unequal.
bool RecordingGL::called(const std::string& name) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.compare(0, name.size() + 1, name + "(") == 0;
    });
}

// Hands out scripted errors one at a time in the order they were queued, then GL_NO_ERROR. A
// caller that loops until there is no error therefore comes to an end.
GLenum RecordingGL::takeError() {
    if (errors.empty()) {
        return GL_NO_ERROR;
    }
    const GLenum error = errors.front();
    errors.pop_front();
    return error;
}

// A name that was not scripted reads as 0.
GLint RecordingGL::integer(GLenum name) const {
    const auto it = integers.find(name);
    return it == integers.end() ? 0 : it->second;
}

// The log length is derived from shaderLog and cannot be scripted separately. As in GL it counts
// the terminator, so "abc" gives 4, while an empty log gives 0. Other names missing from the map
// read 0, which for GL_COMPILE_STATUS means that compilation failed.
GLint RecordingGL::shaderParameter(GLenum name) const {
    if (name == GL_INFO_LOG_LENGTH) {
        return shaderLog.empty() ? 0 : static_cast<GLint>(shaderLog.size() + 1);
    }
    const auto it = shaderParameters.find(name);
    return it == shaderParameters.end() ? 0 : it->second;
}

// Follows the same rules as shaderParameter(), with programLog and the program's own map; a
// missing GL_LINK_STATUS reads as a failed link.
GLint RecordingGL::programParameter(GLenum name) const {
    if (name == GL_INFO_LOG_LENGTH) {
        return programLog.empty() ? 0 : static_cast<GLint>(programLog.size() + 1);
    }
    const auto it = programParameters.find(name);
    return it == programParameters.end() ? 0 : it->second;
}

// Copies as much of the log as fits and terminates it. With the log "error" and size 4, out
// receives "err" and length 3, since the terminator is not counted. A null length is allowed.
void RecordingGL::copyLog(const std::string& log, GLsizei size, GLsizei* length, GLchar* out) const {
    // Without room for even the terminator nothing is written, and length keeps its old value. The
    // return also keeps size - 1 below from going negative and turning into a huge unsigned
    // number.
    if (size <= 0) {
        return;
    }
    const auto n = std::min(log.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, log.data(), n);
    out[n] = '\0';
    if (length != nullptr) {
        *length = static_cast<GLsizei>(n);
    }
}

// The pointer refers to the text stored in the map, so it is valid only until that entry is
// changed or removed. A name without an entry gives null.
const GLubyte* RecordingGL::string(GLenum name) const {
    const auto it = strings.find(name);
    return it == strings.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}

// Gives out the recorder's own storage, resized to length and zeroed. What the caller writes stays
// readable in mapped until the next mapping, which reuses the same storage and ends the validity
// of the earlier pointer.
void* RecordingGL::map(GLsizeiptr length) {
    // Lets a test take the caller through its failure path; mapped keeps its previous content.
    if (mapFails) {
        return nullptr;
    }
    mapped.assign(static_cast<std::size_t>(length), 0);
    return mapped.data();
}

// The handle is a number from the name counter dressed up as a pointer. It points to nothing and
// must not be dereferenced; syncName() turns it back into the number.
GLsync RecordingGL::newSync() {
    return reinterpret_cast<GLsync>(static_cast<std::uintptr_t>(nextName++));
}

// Writes n consecutive numbers: with nextName at 5 and n at 3, out receives 5, 6 and 7. Buffers,
// textures, framebuffers, renderbuffers, vertex arrays and syncs share this counter, so a number
// in the record identifies one object whatever its kind.
void RecordingGL::generate(GLsizei n, GLuint* out) {
    for (GLsizei i = 0; i < n; ++i) {
        out[i] = nextName++;
    }
}

// The lookup goes by name alone, so every program gives the same answer. An unknown block yields
// GL_INVALID_INDEX, as in GL, and not 0, which is a valid index.
GLuint RecordingGL::uniformBlockIndex(const GLchar* name) const {
    const auto it = uniformBlocks.find(name);
    return it == uniformBlocks.end() ? GL_INVALID_INDEX : it->second;
}

// Unknown names give -1, GL's value for an attribute that is not active; 0 would be a real
// location.
GLint RecordingGL::attributeLocation(const GLchar* name) const {
    const auto it = attributeLocations.find(name);
    return it == attributeLocations.end() ? -1 : it->second;
}

// Unknown names give -1, a location that GL's uniform setters silently ignore.
GLint RecordingGL::uniformLocation(const GLchar* name) const {
    const auto it = uniformLocations.find(name);
    return it == uniformLocations.end() ? -1 : it->second;
}

// Describes an attribute with an empty name, count 0 and type 0, whichever program and index are
// asked for. Only length may be null; count and type are written unconditionally.
void RecordingGL::activeAttribute(GLuint, GLuint, GLsizei size, GLsizei* length, GLint* count, GLenum* type,
                                  GLchar* name) const {
    if (length != nullptr) {
        *length = 0;
    }
    *count = 0;
    *type = 0;
    // The terminator needs one byte, so a buffer of size 0 is left alone.
    if (size > 0) {
        name[0] = '\0';
    }
}

} // namespace vlr::test

namespace vlr::platform {

namespace {

using test::recorder;

// Turns a number into the text that tests compare. Enumerants come out in decimal, GL_TEXTURE_2D
// as 3553, and a GLboolean as 0 or 1 because std::to_string promotes it to an integer.
template <class T> std::string arg(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        // %g drops trailing zeros, so 1.0f becomes "1" and 0.5f "0.5", where std::to_string would
        // give "1.000000". It keeps six significant digits, so values that differ only beyond
        // those look the same.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}

// Lists the names themselves, since the address of the array would say nothing: two names 4 and 5
// become "[4, 5]", and n = 0 gives "[]" without reading values.
std::string names(GLsizei n, const GLuint* values) {
    std::string text = "[";
    for (GLsizei i = 0; i < n; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    }
    return text + "]";
}

// The quotes keep a null pointer, written as null, apart from the string "null".
std::string text(const GLchar* value) {
    return value == nullptr ? "null" : "\"" + std::string(value) + "\"";
}

// Addresses change from run to run, so only whether there is one is recorded.
std::string pointer(const void* value) {
    return value == nullptr ? "null" : "ptr";
}

// A byte offset passed in a pointer.
std::string offset(const void* value) {
    // Here the number itself matters, unlike in pointer(): an offset of 12 bytes is recorded as
    // "12" and a null pointer as "0".
    return std::to_string(reinterpret_cast<std::uintptr_t>(value));
}

// Recovers the number given out by newSync(), so a wait or a deletion can be matched to its fence.
std::string syncName(GLsync value) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(value));
}

} // namespace

// This and the functions below record their call first, with the arguments in GL's order, and only
// then produce a result from the recorder. GL_TEXTURE0, for example, appears as 33984.
void glActiveTexture(GLenum texture) {
    recorder.record("glActiveTexture", {arg(texture)});
}

void glAttachShader(GLuint program, GLuint shader) {
    recorder.record("glAttachShader", {arg(program), arg(shader)});
}

// The attribute name is quoted in the record, as in glBindAttribLocation(1, 0, "a_pos").
void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    recorder.record("glBindAttribLocation", {arg(program), arg(index), text(name)});
}

void glBindBuffer(GLenum target, GLuint buffer) {
    recorder.record("glBindBuffer", {arg(target), arg(buffer)});
}

void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    recorder.record("glBindFramebuffer", {arg(target), arg(framebuffer)});
}

void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    recorder.record("glBindRenderbuffer", {arg(target), arg(renderbuffer)});
}

void glBindTexture(GLenum target, GLuint texture) {
    recorder.record("glBindTexture", {arg(target), arg(texture)});
}

void glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    recorder.record("glBlendColor", {arg(red), arg(green), arg(blue), arg(alpha)});
}

void glBlendEquation(GLenum mode) {
    recorder.record("glBlendEquation", {arg(mode)});
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    recorder.record("glBlendFunc", {arg(sfactor), arg(dfactor)});
}

// The contents are not kept. The record only tells an allocation without data, written as null,
// from one with data, written as ptr.
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    recorder.record("glBufferData", {arg(target), arg(size), pointer(data), arg(usage)});
}

// The parameter named offset hides the helper of that name inside this function, so the value goes
// through arg() as a plain integer.
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    recorder.record("glBufferSubData", {arg(target), arg(offset), arg(size), pointer(data)});
}

// The answer is whatever framebufferStatus holds, for every target and whatever was attached
// before.
GLenum glCheckFramebufferStatus(GLenum target) {
    recorder.record("glCheckFramebufferStatus", {arg(target)});
    return recorder.framebufferStatus;
}

void glClear(GLbitfield mask) {
    recorder.record("glClear", {arg(mask)});
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    recorder.record("glClearColor", {arg(red), arg(green), arg(blue), arg(alpha)});
}

void glClearDepthf(GLfloat d) {
    recorder.record("glClearDepthf", {arg(d)});
}

void glClearStencil(GLint s) {
    recorder.record("glClearStencil", {arg(s)});
}

// The four flags appear as numbers, so writing everything but alpha reads glColorMask(1, 1, 1, 0).
void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    recorder.record("glColorMask", {arg(red), arg(green), arg(blue), arg(alpha)});
}

void glCompileShader(GLuint shader) {
    recorder.record("glCompileShader", {arg(shader)});
}

// The new name is not part of this record; it shows up in later calls that use the program.
GLuint glCreateProgram() {
    recorder.record("glCreateProgram", {});
    return recorder.newName();
}

GLuint glCreateShader(GLenum type) {
    recorder.record("glCreateShader", {arg(type)});
    return recorder.newName();
}

void glCullFace(GLenum mode) {
    recorder.record("glCullFace", {arg(mode)});
}

// One call is one line however many buffers it deletes. A test that counts lines counts calls, and
// has to read the list to count objects.
void glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    recorder.record("glDeleteBuffers", {arg(n), names(n, buffers)});
}

void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    recorder.record("glDeleteFramebuffers", {arg(n), names(n, framebuffers)});
}

void glDeleteProgram(GLuint program) {
    recorder.record("glDeleteProgram", {arg(program)});
}

void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    recorder.record("glDeleteRenderbuffers", {arg(n), names(n, renderbuffers)});
}

void glDeleteShader(GLuint shader) {
    recorder.record("glDeleteShader", {arg(shader)});
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
    recorder.record("glDeleteTextures", {arg(n), names(n, textures)});
}

void glDepthFunc(GLenum func) {
    recorder.record("glDepthFunc", {arg(func)});
}

void glDepthMask(GLboolean flag) {
    recorder.record("glDepthMask", {arg(flag)});
}

void glDepthRangef(GLfloat n, GLfloat f) {
    recorder.record("glDepthRangef", {arg(n), arg(f)});
}

void glDetachShader(GLuint program, GLuint shader) {
    recorder.record("glDetachShader", {arg(program), arg(shader)});
}

void glDisable(GLenum cap) {
    recorder.record("glDisable", {arg(cap)});
}

void glDisableVertexAttribArray(GLuint index) {
    recorder.record("glDisableVertexAttribArray", {arg(index)});
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    recorder.record("glDrawArrays", {arg(mode), arg(first), arg(count)});
}

// The indices argument is recorded as a byte offset into the bound index buffer, so draws of
// different segments can be told apart.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    recorder.record("glDrawElements", {arg(mode), arg(count), arg(type), offset(indices)});
}

void glEnable(GLenum cap) {
    recorder.record("glEnable", {arg(cap)});
}

void glEnableVertexAttribArray(GLuint index) {
    recorder.record("glEnableVertexAttribArray", {arg(index)});
}

void glFinish() {
    recorder.record("glFinish", {});
}

void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
    recorder.record("glFramebufferTexture2D",
                    {arg(target), arg(attachment), arg(textarget), arg(texture), arg(level)});
}

void glFrontFace(GLenum mode) {
    recorder.record("glFrontFace", {arg(mode)});
}

// Only the count is recorded, because the array holds no names until generate() fills it.
void glGenBuffers(GLsizei n, GLuint* buffers) {
    recorder.record("glGenBuffers", {arg(n)});
    recorder.generate(n, buffers);
}

void glGenerateMipmap(GLenum target) {
    recorder.record("glGenerateMipmap", {arg(target)});
}

void glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    recorder.record("glGenFramebuffers", {arg(n)});
    recorder.generate(n, framebuffers);
}

void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    recorder.record("glGenRenderbuffers", {arg(n)});
    recorder.generate(n, renderbuffers);
}

// As with buffers, one line can stand for several textures; the count in the record says how many.
void glGenTextures(GLsizei n, GLuint* textures) {
    recorder.record("glGenTextures", {arg(n)});
    recorder.generate(n, textures);
}

void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                       GLenum* type, GLchar* name) {
    recorder.record("glGetActiveAttrib", {arg(program), arg(index), arg(bufSize), pointer(length),
                                          pointer(size), pointer(type), pointer(name)});
    recorder.activeAttribute(program, index, bufSize, length, size, type, name);
}

// The program is recorded but plays no part in the answer, which comes from the scripted
// locations.
GLint glGetAttribLocation(GLuint program, const GLchar* name) {
    recorder.record("glGetAttribLocation", {arg(program), text(name)});
    return recorder.attributeLocation(name);
}

// The query is itself recorded, so error checks appear in the list and an exact comparison of
// calls has to include them. Each query uses up one scripted error.
GLenum glGetError() {
    recorder.record("glGetError", {});
    return recorder.takeError();
}

// Writes a single GLint whatever the name, so only the first element of a larger array is set.
void glGetIntegerv(GLenum pname, GLint* data) {
    recorder.record("glGetIntegerv", {arg(pname), pointer(data)});
    *data = recorder.integer(pname);
}

// Takes its text from programLog, the same string that sets GL_INFO_LOG_LENGTH in
// programParameter(), so the length a caller asks for first fits the text copied here.
void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    recorder.record("glGetProgramInfoLog", {arg(program), arg(bufSize), pointer(length), pointer(infoLog)});
    recorder.copyLog(recorder.programLog, bufSize, length, infoLog);
}

void glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    recorder.record("glGetProgramiv", {arg(program), arg(pname), pointer(params)});
    *params = recorder.programParameter(pname);
}

// The counterpart for shaders reads shaderLog, so compile and link messages can be scripted
// independently.
void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    recorder.record("glGetShaderInfoLog", {arg(shader), arg(bufSize), pointer(length), pointer(infoLog)});
    recorder.copyLog(recorder.shaderLog, bufSize, length, infoLog);
}

void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    recorder.record("glGetShaderiv", {arg(shader), arg(pname), pointer(params)});
    *params = recorder.shaderParameter(pname);
}

// Null is returned for a name without a scripted string, so callers under test meet that case
// unless the test sets one.
const GLubyte* glGetString(GLenum name) {
    recorder.record("glGetString", {arg(name)});
    return recorder.string(name);
}

GLint glGetUniformLocation(GLuint program, const GLchar* name) {
    recorder.record("glGetUniformLocation", {arg(program), text(name)});
    return recorder.uniformLocation(name);
}

void glLineWidth(GLfloat width) {
    recorder.record("glLineWidth", {arg(width)});
}

void glLinkProgram(GLuint program) {
    recorder.record("glLinkProgram", {arg(program)});
}

void glPixelStorei(GLenum pname, GLint param) {
    recorder.record("glPixelStorei", {arg(pname), arg(param)});
}

// Copies all of the scripted pixels whatever width, height and format say, so the test must script
// no more bytes than the caller's buffer holds. With none scripted the buffer stays as it was.
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    recorder.record("glReadPixels", {arg(x), arg(y), arg(width), arg(height), arg(format), arg(type)});
    std::copy(recorder.pixels.begin(), recorder.pixels.end(), static_cast<std::uint8_t*>(pixels));
}

void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    recorder.record("glRenderbufferStorage", {arg(target), arg(internalformat), arg(width), arg(height)});
}

// The array of lengths is ignored, so each piece must be null-terminated. The call line carries
// only the shader and the count; the text goes to shaderSources.
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint*) {
    recorder.record("glShaderSource", {arg(shader), arg(count)});
    std::string source;
    for (GLsizei i = 0; i < count; ++i) {
        source += string[i];
    }
    // The pieces are joined first, so there is one entry per call, in call order, however the
    // source was split.
    recorder.shaderSources.push_back(source);
}

void glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    recorder.record("glStencilFunc", {arg(func), arg(ref), arg(mask)});
}

void glStencilMask(GLuint mask) {
    recorder.record("glStencilMask", {arg(mask)});
}

void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    recorder.record("glStencilOp", {arg(fail), arg(zfail), arg(zpass)});
}

// The last argument tells storage allocated without data, null, from a real upload, ptr.
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    recorder.record("glTexImage2D", {arg(target), arg(level), arg(internalformat), arg(width), arg(height),
                                     arg(border), arg(format), arg(type), pointer(pixels)});
}

// Recorded under a different name from the integer variant below, so a test has to look for the
// one the engine uses.
void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    recorder.record("glTexParameterf", {arg(target), arg(pname), arg(param)});
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    recorder.record("glTexParameteri", {arg(target), arg(pname), arg(param)});
}

void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels) {
    recorder.record("glTexSubImage2D", {arg(target), arg(level), arg(xoffset), arg(yoffset), arg(width),
                                        arg(height), arg(format), arg(type), pointer(pixels)});
}

void glUniform1i(GLint location, GLint v0) {
    recorder.record("glUniform1i", {arg(location), arg(v0)});
}

// The four-component values are not recorded, only their location and count. Two calls that set
// different colours at one location look the same.
void glUniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    recorder.record("glUniform4fv", {arg(location), arg(count), pointer(value)});
}

void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
    recorder.record("glUniformMatrix4fv", {arg(location), arg(count), arg(transpose), pointer(value)});
}

void glUseProgram(GLuint program) {
    recorder.record("glUseProgram", {arg(program)});
}

// The last argument is a byte offset into the bound vertex buffer and is recorded as a number, so
// the layout of interleaved attributes can be checked.
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* offsetInBuffer) {
    recorder.record("glVertexAttribPointer",
                    {arg(index), arg(size), arg(type), arg(normalized), arg(stride), offset(offsetInBuffer)});
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    recorder.record("glViewport", {arg(x), arg(y), arg(width), arg(height)});
}

// GL_TRUE tells the caller that the mapped contents survived. The bytes it wrote remain in the
// recorder's mapped storage.
GLboolean glUnmapBuffer(GLenum target) {
    recorder.record("glUnmapBuffer", {arg(target)});
    return GL_TRUE;
}

// The offset is only recorded. The caller gets zeroed memory of the given length and not the
// earlier contents of the buffer, or null when mapFails is set.
void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    recorder.record("glMapBufferRange", {arg(target), arg(offset), arg(length), arg(access)});
    return recorder.map(length);
}

// Array 0 means that no vertex array object is bound, and is recorded like any other name.
void glBindVertexArray(GLuint array) {
    recorder.record("glBindVertexArray", {arg(array)});
}

void glDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    recorder.record("glDeleteVertexArrays", {arg(n), names(n, arrays)});
}

void glGenVertexArrays(GLsizei n, GLuint* arrays) {
    recorder.record("glGenVertexArrays", {arg(n)});
    recorder.generate(n, arrays);
}

// The offset and size are plain integers in the record, so a test can tell apart several blocks
// bound from one buffer.
void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    recorder.record("glBindBufferRange", {arg(target), arg(index), arg(buffer), arg(offset), arg(size)});
}

void glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
    recorder.record("glBindBufferBase", {arg(target), arg(index), arg(buffer)});
}

void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                         GLsizeiptr size) {
    recorder.record("glCopyBufferSubData",
                    {arg(readTarget), arg(writeTarget), arg(readOffset), arg(writeOffset), arg(size)});
}

// A block that was not scripted comes back as GL_INVALID_INDEX, which GL uses for a block that is
// not active in the program.
GLuint glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName) {
    recorder.record("glGetUniformBlockIndex", {arg(program), text(uniformBlockName)});
    return recorder.uniformBlockIndex(uniformBlockName);
}

// Reports 0 for every parameter, so a queried block size, for example, is 0 even for a scripted
// block.
void glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
    recorder.record("glGetActiveUniformBlockiv",
                    {arg(program), arg(uniformBlockIndex), arg(pname), pointer(params)});
    *params = 0;
}

void glUniformBlockBinding(GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding) {
    recorder.record("glUniformBlockBinding",
                    {arg(program), arg(uniformBlockIndex), arg(uniformBlockBinding)});
}

// Creates no real fence; the handle only carries a number that later waits and deletions print.
GLsync glFenceSync(GLenum condition, GLbitfield flags) {
    recorder.record("glFenceSync", {arg(condition), arg(flags)});
    return recorder.newSync();
}

void glDeleteSync(GLsync sync) {
    recorder.record("glDeleteSync", {syncName(sync)});
}

// Returns at once with the scripted result, whatever the timeout, and for every sync alike. A test
// chooses between a signalled and an expired wait through waitResult.
GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    recorder.record("glClientWaitSync", {syncName(sync), arg(flags), arg(timeout)});
    return recorder.waitResult;
}

} // namespace vlr::platform
