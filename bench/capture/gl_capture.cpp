// The engine's GL entry points for the frame benchmark: each forwards to the Qt context current on
// the calling thread, as the platform's definitions do, and records itself while a capture runs.
#include "gl_capture.hpp"

#include <vlr/gl/gl_functions.hpp>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace vlr::bench {

namespace {

// GL's name spaces: the same number names different objects in each.
enum class Kind { Buffer, Texture, VertexArray, Framebuffer, Renderbuffer, Program, Shader };

// A name as recorded: made before the capture (slot < 0, replayed as it is) or by a call of the
// capture (replayed as the name the replay made in its place).
struct Name {
    // The GL name as the engine saw it at recording time. For a name made during the capture it is
    // kept along with the slot, but Replay::name() then reads the slot and ignores this number.
    GLuint value = 0;
    // Index shared by State::kinds and Replay's names, kinds and alive. The default Name is GL
    // name 0 without a slot, which replays as 0.
    int slot = -1;
};

using Bytes = std::vector<std::byte>;

// Takes the bytes while the caller's pointer is still valid, since GL lets the caller reuse client
// memory once the call returns. With null data the result is still `size` bytes long, filled with
// zeros, so a caller for which null has a meaning of its own has to remember that separately, as
// glBufferData does.
Bytes copyOf(const void* data, std::size_t size) {
    Bytes bytes(size);
    if (data != nullptr && size > 0) {
        std::memcpy(bytes.data(), data, size);
    }
    return bytes;
}

// Bytes per pixel of the client-side layouts the engine uploads and reads, or 0.
std::size_t pixelBytes(GLenum format, GLenum type) {
    std::size_t channels = 0;
    switch (format) {
    case GL_RGBA:
        channels = 4;
        break;
    case GL_RGB:
        channels = 3;
        break;
    case GL_RG:
    case GL_LUMINANCE_ALPHA:
        channels = 2;
        break;
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT:
        channels = 1;
        break;
    default:
        // Zero stands for "cannot be sized" rather than for an empty pixel; texels() and
        // glReadPixels turn it into an unsupported capture.
        return 0;
    }
    // The component size multiplies the channel count: GL_RGB with GL_HALF_FLOAT gives 3 * 2 = 6
    // bytes, GL_RGBA with GL_FLOAT gives 4 * 4 = 16. Packed types, which put several channels into
    // one value, do not fit this scheme and fall through to 0.
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return channels;
    case GL_HALF_FLOAT:
    case GL_UNSIGNED_SHORT:
        return channels * 2;
    case GL_FLOAT:
    case GL_UNSIGNED_INT:
        return channels * 4;
    default:
        return 0;
    }
}

// The bytes GL reads for a width × height image whose rows start at multiples of alignment.
std::size_t imageBytes(GLsizei width, GLsizei height, std::size_t pixel, std::size_t alignment) {
    // Besides covering empty images, this keeps `height - 1` below from wrapping around in
    // unsigned arithmetic when the height is 0.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const std::size_t row = std::size_t(width) * pixel;
    // Rounds the row up to the alignment. Three GL_RGB byte pixels make a row of 9 bytes, which at
    // alignment 4 becomes a stride of (9 + 3) / 4 * 4 = 12.
    const std::size_t stride = (row + alignment - 1) / alignment * alignment;
    // The last row counts without its padding, because GL does not read past its final pixel and
    // the caller's memory may end there. Two rows of the 9-byte example need 12 + 9 = 21 bytes,
    // not 24.
    return stride * (std::size_t(height) - 1) + row;
}

// Looks the context up on every call, so the functions follow a change of context. A context has
// to be current on the calling thread: the result of currentContext() is used without a null
// check.
QOpenGLExtraFunctions* currentFunctions() {
    return QOpenGLContext::currentContext()->extraFunctions();
}

} // namespace

// What the recorded calls work on while they are played back. The three vectors names, kinds and
// alive run in parallel and are indexed by slot; the object outlives a single replay so that
// release() can clean up after it.
struct GLCapture::Replay {
    QOpenGLExtraFunctions* gl = nullptr;
    // Read anew from the context at each replay, since the surface may have another framebuffer
    // then than during the capture.
    GLuint defaultFramebuffer = 0;
    // The name the current replay got for each slot, 0 until the call that makes it has been
    // played.
    std::vector<GLuint> names;
    std::vector<Kind> kinds;
    // True from the replayed creation to the replayed deletion. What is still true at the end is
    // what release() has to delete.
    std::vector<bool> alive;
    // Fences made by the replay, numbered apart from the named objects; null before creation and
    // after deletion.
    std::vector<GLsync> syncs;
    // Pointers from the replay's own mappings by target, held between the replayed
    // glMapBufferRange and glUnmapBuffer.
    std::map<GLenum, void*> mapped;
    // Where queries write what the replay does not need.
    std::array<GLint, 16> integers{};
    std::vector<GLchar> text;
    std::vector<std::byte> pixels;

    // Relies on the calls being played in recorded order: the creating call fills the slot before
    // a later call reads it.
    GLuint name(Name recorded) const {
        return recorded.slot < 0 ? recorded.value : names[std::size_t(recorded.slot)];
    }
    void made(int slot, GLuint value) {
        names[std::size_t(slot)] = value;
        alive[std::size_t(slot)] = true;
    }
    // Name 0 becomes the surface's framebuffer here and not in name(), because for the other kinds
    // 0 has to stay 0 to unbind or detach.
    GLuint framebuffer(Name recorded) const {
        const GLuint value = name(recorded);
        return value == 0 ? defaultFramebuffer : value;
    }
    // Gives a query at least one character of room, even for a size of 0 or less. The pointer
    // holds until the next scratch() call, which may move the storage.
    GLchar* scratch(GLsizei size) {
        text.resize(std::size_t(std::max(size, 1)));
        return text.data();
    }
};

// The record of one capture, filled by the GL entry points while `active` points at it and
// replaced as a whole by start(). It maps the engine's names to slots at recording time, so the
// stored calls carry slots and need no lookup by name during a replay.
struct GLCapture::State {
    // Closures in the order the engine made the calls. Each owns copies of the client data it
    // needs, so they can run long after the engine's memory is gone, and more than once.
    std::vector<Call> calls;
    std::size_t draws = 0;
    // Names and fences from before the capture whose deletion, or waiting on, was not recorded.
    std::size_t leftOut = 0;
    std::string unsupported;
    // The slot each name stands for at this point of the recording. The kind is part of the key
    // because buffer 1 and texture 1 are different objects.
    std::map<std::pair<Kind, GLuint>, int> made;
    // One entry per slot; its size is the next free slot. Deleting a name leaves its entry in
    // place, so a slot number is not used twice within a capture.
    std::vector<Kind> kinds;
    std::map<GLsync, int> syncs;
    // Counts fences made, deleted ones included, and so gives replay() the size of its fence
    // table.
    int syncCount = 0;
    // The engine's own mapped pointer and length by target, needed to read the written bytes at
    // the unmapping. An entry left at stop() marks the capture unsupported.
    std::map<GLenum, std::pair<void*, std::size_t>> mapped;
    // GL's initial value; start() overwrites it with the context's, and glPixelStorei keeps it
    // current from then on.
    GLint unpackAlignment = 4;
    GLint packAlignment = 4;

    void add(Call call) { calls.push_back(std::move(call)); }
    // Recording goes on after a failure and only the first reason is kept, so the user of a
    // capture has to look at unsupported() before relying on its replay.
    void fail(const std::string& why) {
        if (unsupported.empty()) {
            unsupported = why;
        }
    }
    // Has to run at recording time, while the map still reflects this moment. Suppose texture 7 is
    // made in slot 0, deleted, and handed out again in slot 3: a bind before the deletion is
    // stored with slot 0 and one after it with slot 3, though both carry the number 7.
    Name name(Kind kind, GLuint value) const {
        const auto found = made.find({kind, value});
        return found == made.end() ? Name{value, -1} : Name{value, found->second};
    }
    // A name a call of the capture made; GL may give out a deleted name again, so the newest wins.
    int make(Kind kind, GLuint value) {
        const int slot = int(kinds.size());
        kinds.push_back(kind);
        // Plain assignment rather than insert(), which would keep the slot of an older object with
        // the same number.
        made[{kind, value}] = slot;
        return slot;
    }
    // Names made by `n` generating calls, each replayed into the slot of its recorded name.
    template <class Generate>
    void generate(Kind kind, GLsizei n, const GLuint* values, Generate generateCall) {
        // The closure takes these slots and not `values`, which points into the engine's memory.
        std::vector<int> targets;
        for (GLsizei i = 0; i < n; ++i) {
            targets.push_back(make(kind, values[i]));
        }
        add([targets, generateCall](Replay& r) {
            // The replay generates as many names in one call as the engine did, then pairs them by
            // position: if slots 4 and 5 stood for buffers 10 and 11 and the driver now returns 21
            // and 22, slot 4 holds 21 and slot 5 holds 22.
            std::vector<GLuint> fresh(targets.size());
            generateCall(r, GLsizei(fresh.size()), fresh.data());
            for (std::size_t i = 0; i < targets.size(); ++i) {
                r.made(targets[i], fresh[i]);
            }
        });
    }
    // Deletes only names the capture made: an older name may belong to another object by now.
    template <class Delete> void remove(Kind kind, GLsizei n, const GLuint* values, Delete deleteCall) {
        std::vector<int> targets;
        for (GLsizei i = 0; i < n; ++i) {
            const Name recorded = name(kind, values[i]);
            if (recorded.slot >= 0) {
                targets.push_back(recorded.slot);
                // Forgetting the name here lets a later use of the same number count as a name
                // from outside the capture until a call makes it again.
                made.erase({kind, values[i]});
            } else if (values[i] != 0) {
                ++leftOut;
            }
        }
        // No call is stored when nothing remains to delete. The single-name deletions depend on
        // this: their closures read names[0] without looking at the count.
        if (targets.empty()) {
            return;
        }
        add([targets, deleteCall](Replay& r) {
            std::vector<GLuint> names;
            for (const int slot : targets) {
                names.push_back(r.names[std::size_t(slot)]);
                // Keeps release() from deleting the name a second time, by when the driver may
                // have given it to another object.
                r.alive[std::size_t(slot)] = false;
            }
            deleteCall(r, GLsizei(names.size()), names.data());
        });
    }
};

namespace {

// The record the entry points write to, or null when no capture runs. It is one pointer for the
// whole process, without a lock and not per thread, so GL calls on different threads must not
// overlap while a capture runs. It does not own the State: the GLCapture that does has to clear it
// before the State goes.
GLCapture::State* active = nullptr;

} // namespace

// Both parts exist from the start, so the counters read 0 and release() does nothing before the
// first capture.
GLCapture::GLCapture()
    : state_(std::make_unique<State>())
    , replay_(std::make_unique<Replay>()) {}

// Clears the pointer only if it is this capture's own; another GLCapture may have started since
// and must keep recording. GL objects of a replay are not deleted here, as that takes a current
// context: release() does it.
GLCapture::~GLCapture() {
    if (active == state_.get()) {
        active = nullptr;
    }
}

void GLCapture::start() {
    // Drops the previous record but leaves replay_ alone, so release() can still delete what a
    // replay of the old record made.
    state_ = std::make_unique<State>();
    QOpenGLExtraFunctions* gl = currentFunctions();
    // The queries here go straight to Qt's functions and not through the entry points below, so
    // they do not become part of a capture. The alignments may have been set long before the
    // capture and decide how many bytes an upload or read-back covers.
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &state_->unpackAlignment);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &state_->packAlignment);
    // Client pointers of uploads are sized from the alignment alone.
    for (const GLenum layout : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
                                GL_UNPACK_IMAGE_HEIGHT, GL_PIXEL_UNPACK_BUFFER_BINDING}) {
        GLint value = 0;
        gl->glGetIntegerv(layout, &value);
        // Row length, skips and image height would change which bytes GL reads. With an unpack
        // buffer bound, the upload's pointer would be an offset into that buffer and not memory to
        // copy.
        if (value != 0) {
            state_->fail("an unpack layout other than the alignment");
        }
    }
    // Recording begins here, once the state is filled. If another capture was recording, it
    // receives no further calls.
    active = state_.get();
}

void GLCapture::stop() {
    active = nullptr;
    if (!state_->mapped.empty()) {
        // Mapped bytes are collected at the unmapping, so for a range still open here the record
        // has the mapping but not what the engine wrote.
        state_->fail("a buffer is still mapped");
    }
}

// Plays the record in the context current now. The closures call Qt's functions through r.gl and
// not the entry points below, so a replay does not record itself even while a capture runs. A
// record can be replayed repeatedly, with release() between the runs.
void GLCapture::replay() {
    Replay& r = *replay_;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    r.gl = context->extraFunctions();
    r.defaultFramebuffer = context->defaultFramebufferObject();
    // Overwrites the names of the previous replay. Without a release() beforehand, objects that
    // replay left alive can no longer be found and stay in the context.
    r.names.assign(state_->kinds.size(), 0);
    // A copy, so that release() still knows the kinds after start() has replaced the state.
    r.kinds = state_->kinds;
    r.alive.assign(state_->kinds.size(), false);
    r.syncs.assign(std::size_t(state_->syncCount), nullptr);
    for (const Call& call : state_->calls) {
        call(r);
    }
}

// Deletes what the last replay made and did not delete itself. The context of that replay, or one
// sharing its objects, has to be current. Cleared flags and fences make a second call do nothing.
void GLCapture::release() {
    Replay& r = *replay_;
    // Null until the first replay, when there is nothing to delete.
    if (r.gl == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < r.names.size(); ++i) {
        if (!r.alive[i]) {
            continue;
        }
        const GLuint value = r.names[i];
        // Each kind has its own deletion function because a bare number does not say which sort of
        // object it names.
        switch (r.kinds[i]) {
        case Kind::Buffer:
            r.gl->glDeleteBuffers(1, &value);
            break;
        case Kind::Texture:
            r.gl->glDeleteTextures(1, &value);
            break;
        case Kind::VertexArray:
            r.gl->glDeleteVertexArrays(1, &value);
            break;
        case Kind::Framebuffer:
            r.gl->glDeleteFramebuffers(1, &value);
            break;
        case Kind::Renderbuffer:
            r.gl->glDeleteRenderbuffers(1, &value);
            break;
        case Kind::Program:
            r.gl->glDeleteProgram(value);
            break;
        case Kind::Shader:
            r.gl->glDeleteShader(value);
            break;
        }
        // The flag goes down with the object, so neither another release() nor the next one after
        // a failed start of a capture touches this name again.
        r.alive[i] = false;
    }
    for (GLsync& sync : r.syncs) {
        // Non-null means that the replay made this fence and did not delete it.
        if (sync != nullptr) {
            r.gl->glDeleteSync(sync);
            sync = nullptr;
        }
    }
}

std::size_t GLCapture::calls() const {
    // Counts stored closures, which can be fewer than the GL calls the engine made: deletions of
    // older names and waits on older fences add none.
    return state_->calls.size();
}

std::size_t GLCapture::draws() const {
    return state_->draws;
}

std::size_t GLCapture::made() const {
    // Slots are not given back, so this includes names deleted again during the capture. Fences
    // have their own count and are not in it.
    return state_->kinds.size();
}

std::size_t GLCapture::leftOut() const {
    return state_->leftOut;
}

const std::string& GLCapture::unsupported() const {
    return state_->unsupported;
}

} // namespace vlr::bench

namespace vlr::platform {

using bench::Bytes;
using bench::copyOf;
using bench::Kind;
using bench::Name;
using Replay = bench::GLCapture::Replay;

namespace {

QOpenGLExtraFunctions* gl() {
    return bench::currentFunctions();
}

// Asked anew by each entry point; null means that the call is just forwarded.
bench::GLCapture::State* recording() {
    return bench::active;
}

// For use only where recording() is known to be non-null. In the entry points it stands in the
// closure's capture list, so it runs as the call is recorded and not as it is replayed.
Name named(Kind kind, GLuint value) {
    return recording()->name(kind, value);
}

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// The copy frees the closure from the caller's buffer.
std::string stringOf(const GLchar* text) {
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

// Framebuffer 0 is the surface's own framebuffer, which is not GL name 0 when Qt renders into an
// offscreen framebuffer.
void glBindFramebuffer(GLenum target, GLuint framebuffer) {
    // The entry points below share this pattern: while recording, store a closure holding the
    // arguments by value, then make the real call. Those that give out a name, a fence or a mapped
    // pointer make the real call first, because its result is what they record.
    if (auto* s = recording()) {
        // The engine's 0 is recorded as 0 and turned into the surface's framebuffer by
        // r.framebuffer() at each replay. Recording the translated number would tie the replay to
        // the framebuffer of the capture.
        s->add([=, f = named(Kind::Framebuffer, framebuffer)](Replay& r) {
            r.gl->glBindFramebuffer(target, r.framebuffer(f));
        });
    }
    QOpenGLContext* context = QOpenGLContext::currentContext();
    context->functions()->glBindFramebuffer(target, framebuffer == 0 ? context->defaultFramebufferObject()
                                                                     : framebuffer);
}

void glActiveTexture(GLenum texture) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glActiveTexture(texture); });
    }
    gl()->glActiveTexture(texture);
}

void glAttachShader(GLuint program, GLuint shader) {
    if (auto* s = recording()) {
        s->add([p = named(Kind::Program, program), sh = named(Kind::Shader, shader)](Replay& r) {
            r.gl->glAttachShader(r.name(p), r.name(sh));
        });
    }
    gl()->glAttachShader(program, shader);
}

void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    if (auto* s = recording()) {
        // The attribute name is copied because the replay runs after the caller's string may have
        // gone.
        s->add([=, p = named(Kind::Program, program), n = stringOf(name)](Replay& r) {
            r.gl->glBindAttribLocation(r.name(p), index, n.c_str());
        });
    }
    gl()->glBindAttribLocation(program, index, name);
}

void glBindBuffer(GLenum target, GLuint buffer) {
    if (auto* s = recording()) {
        // A buffer from before the capture replays under its own number, so it still has to exist
        // in the context when the replay runs.
        s->add([=, b = named(Kind::Buffer, buffer)](Replay& r) { r.gl->glBindBuffer(target, r.name(b)); });
    }
    gl()->glBindBuffer(target, buffer);
}

void glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
    if (auto* s = recording()) {
        s->add([=, b = named(Kind::Renderbuffer, renderbuffer)](Replay& r) {
            r.gl->glBindRenderbuffer(target, r.name(b));
        });
    }
    gl()->glBindRenderbuffer(target, renderbuffer);
}

void glBindTexture(GLenum target, GLuint texture) {
    if (auto* s = recording()) {
        s->add([=, t = named(Kind::Texture, texture)](Replay& r) { r.gl->glBindTexture(target, r.name(t)); });
    }
    gl()->glBindTexture(target, texture);
}

void glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glBlendColor(red, green, blue, alpha); });
    }
    gl()->glBlendColor(red, green, blue, alpha);
}

void glBlendEquation(GLenum mode) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glBlendEquation(mode); });
    }
    gl()->glBlendEquation(mode);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glBlendFunc(sfactor, dfactor); });
    }
    gl()->glBlendFunc(sfactor, dfactor);
}

void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (auto* s = recording()) {
        // Null data asks GL for storage without contents. copyOf() would give zeros for it, and
        // passing those on would turn a bare allocation into an upload, so the closure remembers
        // the difference.
        const bool empty = data == nullptr;
        s->add([=, bytes = copyOf(data, std::size_t(size))](Replay& r) {
            r.gl->glBufferData(target, size, empty ? nullptr : bytes.data(), usage);
        });
    }
    gl()->glBufferData(target, size, data, usage);
}

void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    if (auto* s = recording()) {
        // The copy holds what the engine's memory contained at this call; the engine may refill
        // the same memory for its next upload.
        s->add([=, bytes = copyOf(data, std::size_t(size))](Replay& r) {
            r.gl->glBufferSubData(target, offset, size, bytes.data());
        });
    }
    gl()->glBufferSubData(target, offset, size, data);
}

GLenum glCheckFramebufferStatus(GLenum target) {
    if (auto* s = recording()) {
        // The replay repeats the query and drops the answer. The engine's own decision was made
        // from the real call below, and its consequences are in the record already.
        s->add([=](Replay& r) { r.gl->glCheckFramebufferStatus(target); });
    }
    return gl()->glCheckFramebufferStatus(target);
}

void glClear(GLbitfield mask) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glClear(mask); });
    }
    gl()->glClear(mask);
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glClearColor(red, green, blue, alpha); });
    }
    gl()->glClearColor(red, green, blue, alpha);
}

void glClearDepthf(GLfloat d) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glClearDepthf(d); });
    }
    gl()->glClearDepthf(d);
}

void glClearStencil(GLint value) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glClearStencil(value); });
    }
    gl()->glClearStencil(value);
}

void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glColorMask(red, green, blue, alpha); });
    }
    gl()->glColorMask(red, green, blue, alpha);
}

void glCompileShader(GLuint shader) {
    if (auto* s = recording()) {
        s->add([sh = named(Kind::Shader, shader)](Replay& r) { r.gl->glCompileShader(r.name(sh)); });
    }
    gl()->glCompileShader(shader);
}

GLuint glCreateProgram() {
    // The real call comes first since its name is the key for the slot. make() then lets later
    // calls that use the program be stored with that slot.
    const GLuint program = gl()->glCreateProgram();
    if (auto* s = recording()) {
        const int slot = s->make(Kind::Program, program);
        s->add([slot](Replay& r) { r.made(slot, r.gl->glCreateProgram()); });
    }
    return program;
}

GLuint glCreateShader(GLenum type) {
    const GLuint shader = gl()->glCreateShader(type);
    if (auto* s = recording()) {
        const int slot = s->make(Kind::Shader, shader);
        s->add([=](Replay& r) { r.made(slot, r.gl->glCreateShader(type)); });
    }
    return shader;
}

void glCullFace(GLenum mode) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glCullFace(mode); });
    }
    gl()->glCullFace(mode);
}

void glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    if (auto* s = recording()) {
        // The record gets just the names made during the capture, while the real call below still
        // receives the engine's whole list.
        s->remove(Kind::Buffer, n, buffers,
                  [](Replay& r, GLsizei count, const GLuint* names) { r.gl->glDeleteBuffers(count, names); });
    }
    gl()->glDeleteBuffers(n, buffers);
}

void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    if (auto* s = recording()) {
        s->remove(Kind::Framebuffer, n, framebuffers, [](Replay& r, GLsizei count, const GLuint* names) {
            r.gl->glDeleteFramebuffers(count, names);
        });
    }
    gl()->glDeleteFramebuffers(n, framebuffers);
}

void glDeleteProgram(GLuint program) {
    if (auto* s = recording()) {
        // remove() works on lists, so the program goes in as a list of one. The closure can ignore
        // the count: it is stored only if that one name was kept.
        s->remove(Kind::Program, 1, &program,
                  [](Replay& r, GLsizei, const GLuint* names) { r.gl->glDeleteProgram(names[0]); });
    }
    gl()->glDeleteProgram(program);
}

void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    if (auto* s = recording()) {
        s->remove(Kind::Renderbuffer, n, renderbuffers, [](Replay& r, GLsizei count, const GLuint* names) {
            r.gl->glDeleteRenderbuffers(count, names);
        });
    }
    gl()->glDeleteRenderbuffers(n, renderbuffers);
}

void glDeleteShader(GLuint shader) {
    if (auto* s = recording()) {
        s->remove(Kind::Shader, 1, &shader,
                  [](Replay& r, GLsizei, const GLuint* names) { r.gl->glDeleteShader(names[0]); });
    }
    gl()->glDeleteShader(shader);
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (auto* s = recording()) {
        s->remove(Kind::Texture, n, textures, [](Replay& r, GLsizei count, const GLuint* names) {
            r.gl->glDeleteTextures(count, names);
        });
    }
    gl()->glDeleteTextures(n, textures);
}

void glDepthFunc(GLenum func) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glDepthFunc(func); });
    }
    gl()->glDepthFunc(func);
}

void glDepthMask(GLboolean flag) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glDepthMask(flag); });
    }
    gl()->glDepthMask(flag);
}

void glDepthRangef(GLfloat n, GLfloat f) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glDepthRangef(n, f); });
    }
    gl()->glDepthRangef(n, f);
}

void glDetachShader(GLuint program, GLuint shader) {
    if (auto* s = recording()) {
        s->add([p = named(Kind::Program, program), sh = named(Kind::Shader, shader)](Replay& r) {
            r.gl->glDetachShader(r.name(p), r.name(sh));
        });
    }
    gl()->glDetachShader(program, shader);
}

void glDisable(GLenum cap) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glDisable(cap); });
    }
    gl()->glDisable(cap);
}

void glDisableVertexAttribArray(GLuint index) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glDisableVertexAttribArray(index); });
    }
    gl()->glDisableVertexAttribArray(index);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (auto* s = recording()) {
        // Counted at recording and not at replay, so draws() stays the same however often the
        // record is played.
        ++s->draws;
        s->add([=](Replay& r) { r.gl->glDrawArrays(mode, first, count); });
    }
    gl()->glDrawArrays(mode, first, count);
}

// The engine draws from element buffers: the pointer is an offset into the bound one.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (auto* s = recording()) {
        ++s->draws;
        // The pointer is stored as a number and no index data is copied. That works because the
        // replay has bound the matching element buffer by then; an address in client memory would
        // not be valid at replay.
        s->add([=](Replay& r) { r.gl->glDrawElements(mode, count, type, indices); });
    }
    gl()->glDrawElements(mode, count, type, indices);
}

void glEnable(GLenum cap) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glEnable(cap); });
    }
    gl()->glEnable(cap);
}

void glEnableVertexAttribArray(GLuint index) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glEnableVertexAttribArray(index); });
    }
    gl()->glEnableVertexAttribArray(index);
}

void glFinish() {
    if (auto* s = recording()) {
        s->add([](Replay& r) { r.gl->glFinish(); });
    }
    gl()->glFinish();
}

void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
    if (auto* s = recording()) {
        // Texture 0 detaches the image and is replayed as 0, unlike framebuffer 0 in
        // glBindFramebuffer.
        s->add([=, t = named(Kind::Texture, texture)](Replay& r) {
            r.gl->glFramebufferTexture2D(target, attachment, textarget, r.name(t), level);
        });
    }
    gl()->glFramebufferTexture2D(target, attachment, textarget, texture, level);
}

void glFrontFace(GLenum mode) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glFrontFace(mode); });
    }
    gl()->glFrontFace(mode);
}

void glGenBuffers(GLsizei n, GLuint* buffers) {
    // Has to come before the recording, which reads the new names out of `buffers`.
    gl()->glGenBuffers(n, buffers);
    if (auto* s = recording()) {
        s->generate(Kind::Buffer, n, buffers,
                    [](Replay& r, GLsizei count, GLuint* names) { r.gl->glGenBuffers(count, names); });
    }
}

void glGenerateMipmap(GLenum target) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glGenerateMipmap(target); });
    }
    gl()->glGenerateMipmap(target);
}

void glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    gl()->glGenFramebuffers(n, framebuffers);
    if (auto* s = recording()) {
        s->generate(Kind::Framebuffer, n, framebuffers,
                    [](Replay& r, GLsizei count, GLuint* names) { r.gl->glGenFramebuffers(count, names); });
    }
}

void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    gl()->glGenRenderbuffers(n, renderbuffers);
    if (auto* s = recording()) {
        s->generate(Kind::Renderbuffer, n, renderbuffers,
                    [](Replay& r, GLsizei count, GLuint* names) { r.gl->glGenRenderbuffers(count, names); });
    }
}

void glGenTextures(GLsizei n, GLuint* textures) {
    gl()->glGenTextures(n, textures);
    if (auto* s = recording()) {
        s->generate(Kind::Texture, n, textures,
                    [](Replay& r, GLsizei count, GLuint* names) { r.gl->glGenTextures(count, names); });
    }
}

void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                       GLenum* type, GLchar* name) {
    if (auto* s = recording()) {
        s->add([=, p = named(Kind::Program, program)](Replay& r) {
            // The replay writes to locals and scratch text. The engine's output pointers are not
            // stored, as they may point to a stack frame that is gone by then.
            GLsizei written = 0;
            GLint elements = 0;
            GLenum kind = 0;
            r.gl->glGetActiveAttrib(r.name(p), index, bufSize, &written, &elements, &kind,
                                    r.scratch(bufSize));
        });
    }
    gl()->glGetActiveAttrib(program, index, bufSize, length, size, type, name);
}

GLint glGetAttribLocation(GLuint program, const GLchar* name) {
    if (auto* s = recording()) {
        // The location the replay gets is dropped: glBindAttribLocation and glVertexAttribPointer
        // replay the index numbers the engine used.
        s->add([p = named(Kind::Program, program), n = stringOf(name)](Replay& r) {
            r.gl->glGetAttribLocation(r.name(p), n.c_str());
        });
    }
    return gl()->glGetAttribLocation(program, name);
}

GLenum glGetError() {
    if (auto* s = recording()) {
        // Reading an error also clears it in GL, so the replay takes an error out of its context
        // at the same point as the engine did.
        s->add([](Replay& r) { r.gl->glGetError(); });
    }
    return gl()->glGetError();
}

void glGetIntegerv(GLenum pname, GLint* data) {
    if (auto* s = recording()) {
        // The answer goes to the scratch of 16 integers, so a query made while recording has to
        // yield no more than that; GL_VIEWPORT, for one, yields 4.
        s->add([=](Replay& r) { r.gl->glGetIntegerv(pname, r.integers.data()); });
    }
    gl()->glGetIntegerv(pname, data);
}

void glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    if (auto* s = recording()) {
        s->add([=, p = named(Kind::Program, program)](Replay& r) {
            GLsizei written = 0;
            // The log may differ in length from the captured one; the recorded bufSize limits what
            // GL writes, and the scratch is sized from the same number.
            r.gl->glGetProgramInfoLog(r.name(p), bufSize, &written, r.scratch(bufSize));
        });
    }
    gl()->glGetProgramInfoLog(program, bufSize, length, infoLog);
}

void glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
    if (auto* s = recording()) {
        s->add([=, p = named(Kind::Program, program)](Replay& r) {
            r.gl->glGetProgramiv(r.name(p), pname, r.integers.data());
        });
    }
    gl()->glGetProgramiv(program, pname, params);
}

void glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    if (auto* s = recording()) {
        s->add([=, sh = named(Kind::Shader, shader)](Replay& r) {
            GLsizei written = 0;
            r.gl->glGetShaderInfoLog(r.name(sh), bufSize, &written, r.scratch(bufSize));
        });
    }
    gl()->glGetShaderInfoLog(shader, bufSize, length, infoLog);
}

void glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    if (auto* s = recording()) {
        s->add([=, sh = named(Kind::Shader, shader)](Replay& r) {
            r.gl->glGetShaderiv(r.name(sh), pname, r.integers.data());
        });
    }
    gl()->glGetShaderiv(shader, pname, params);
}

const GLubyte* glGetString(GLenum name) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glGetString(name); });
    }
    return gl()->glGetString(name);
}

GLint glGetUniformLocation(GLuint program, const GLchar* name) {
    if (auto* s = recording()) {
        // As with attributes, the location found by the replay is not used; the glUniform calls
        // carry the captured one.
        s->add([p = named(Kind::Program, program), n = stringOf(name)](Replay& r) {
            r.gl->glGetUniformLocation(r.name(p), n.c_str());
        });
    }
    return gl()->glGetUniformLocation(program, name);
}

void glLineWidth(GLfloat width) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glLineWidth(width); });
    }
    gl()->glLineWidth(width);
}

void glLinkProgram(GLuint program) {
    if (auto* s = recording()) {
        s->add([p = named(Kind::Program, program)](Replay& r) { r.gl->glLinkProgram(r.name(p)); });
    }
    gl()->glLinkProgram(program);
}

void glPixelStorei(GLenum pname, GLint param) {
    if (auto* s = recording()) {
        // The alignments are followed because later uploads and read-backs are sized from the
        // value in force when they are recorded.
        if (pname == GL_UNPACK_ALIGNMENT) {
            s->unpackAlignment = param;
        } else if (pname == GL_PACK_ALIGNMENT) {
            s->packAlignment = param;
        } else {
            // imageBytes() knows rows padded to the alignment and nothing else. A row length or
            // skip would make its sizes wrong, so the capture is marked as unsupported, though the
            // call is still recorded.
            s->fail("a pixel store parameter other than the alignment");
        }
        s->add([=](Replay& r) { r.gl->glPixelStorei(pname, param); });
    }
    gl()->glPixelStorei(pname, param);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    if (auto* s = recording()) {
        const std::size_t pixel = bench::pixelBytes(format, type);
        if (pixel == 0) {
            s->fail("a read-back pixel layout the capture does not size");
        }
        // Sized now, with the pack alignment of this moment. A read of 3 × 2 GL_RGB byte pixels at
        // alignment 4 takes 12 + 9 = 21 bytes.
        const std::size_t size = bench::imageBytes(width, height, pixel, std::size_t(s->packAlignment));
        s->add([=](Replay& r) {
            // The buffer grows to the largest read so far and does not shrink, so once it has
            // reached that size further replays need no allocation here.
            r.pixels.resize(std::max(size, r.pixels.size()));
            r.gl->glReadPixels(x, y, width, height, format, type, r.pixels.data());
        });
    }
    gl()->glReadPixels(x, y, width, height, format, type, pixels);
}

void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glRenderbufferStorage(target, internalformat, width, height); });
    }
    gl()->glRenderbufferStorage(target, internalformat, width, height);
}

void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length) {
    if (auto* s = recording()) {
        std::string source;
        for (GLsizei i = 0; i < count; ++i) {
            // GL's rule for the pieces: a null length array, or a negative entry in it, means that
            // the string ends at its null character. Otherwise the piece has exactly that many
            // characters and need not be terminated.
            if (length != nullptr && length[i] >= 0) {
                source.append(string[i], std::size_t(length[i]));
            } else {
                source.append(string[i]);
            }
        }
        // The pieces are joined and replayed as one string. GL concatenates them anyway, so pieces
        // "ab" and "cd" compile the same as "abcd".
        s->add([sh = named(Kind::Shader, shader), source = std::move(source)](Replay& r) {
            const GLchar* text = source.c_str();
            r.gl->glShaderSource(r.name(sh), 1, &text, nullptr);
        });
    }
    // Qt declares the parameter without the inner const. The cast only fits the type.
    gl()->glShaderSource(shader, count, const_cast<const char**>(string), length);
}

void glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glStencilFunc(func, ref, mask); });
    }
    gl()->glStencilFunc(func, ref, mask);
}

void glStencilMask(GLuint mask) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glStencilMask(mask); });
    }
    gl()->glStencilMask(mask);
}

void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glStencilOp(fail, zfail, zpass); });
    }
    gl()->glStencilOp(fail, zfail, zpass);
}

namespace {

// The texels an upload reads, as the capture keeps them; empty for an upload without data.
Bytes texels(bench::GLCapture::State& s, GLsizei width, GLsizei height, GLenum format, GLenum type,
             const void* pixels) {
    // Null pixels mean storage without contents. No layout is needed then, so a format that
    // pixelBytes() does not know does not fail the capture.
    if (pixels == nullptr) {
        return {};
    }
    const std::size_t pixel = bench::pixelBytes(format, type);
    if (pixel == 0) {
        s.fail("a texel layout the capture does not size");
        return {};
    }
    // Uses the unpack alignment as tracked up to this call. Five GL_RED byte pixels in 2 rows at
    // alignment 4 take 8 + 5 = 13 bytes.
    return copyOf(pixels, bench::imageBytes(width, height, pixel, std::size_t(s.unpackAlignment)));
}

} // namespace

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    if (auto* s = recording()) {
        // Tells storage without contents from an image of no bytes, as both leave `bytes` empty.
        const bool empty = pixels == nullptr;
        // texels() stands in the capture list and therefore reads the engine's pixels now, before
        // the real call, and not at replay.
        s->add([=, bytes = texels(*s, width, height, format, type, pixels)](Replay& r) {
            r.gl->glTexImage2D(target, level, internalformat, width, height, border, format, type,
                               empty ? nullptr : bytes.data());
        });
    }
    gl()->glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glTexParameterf(target, pname, param); });
    }
    gl()->glTexParameterf(target, pname, param);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glTexParameteri(target, pname, param); });
    }
    gl()->glTexParameteri(target, pname, param);
}

void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels) {
    if (auto* s = recording()) {
        // Same copying as for glTexImage2D, for the updated rectangle alone: width and height here
        // are those of the rectangle and not of the texture.
        s->add([=, bytes = texels(*s, width, height, format, type, pixels)](Replay& r) {
            r.gl->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, bytes.data());
        });
    }
    gl()->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void glUniform1i(GLint location, GLint v0) {
    if (auto* s = recording()) {
        // The location is replayed as the number the engine used. For a program made during the
        // capture, this relies on the replay's link assigning the same locations as the captured
        // one.
        s->add([=](Replay& r) { r.gl->glUniform1i(location, v0); });
    }
    gl()->glUniform1i(location, v0);
}

void glUniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    if (auto* s = recording()) {
        // Copies four floats per vector, so a count of 2 takes 8. The count must not be negative,
        // or the end of the range would lie before its start.
        s->add([=, values = std::vector<GLfloat>(value, value + std::size_t(count) * 4)](Replay& r) {
            r.gl->glUniform4fv(location, count, values.data());
        });
    }
    gl()->glUniform4fv(location, count, value);
}

void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
    if (auto* s = recording()) {
        // Sixteen floats per matrix: a count of 3 takes 48. They are kept in the engine's order
        // and `transpose` is passed on, so GL interprets them as it did in the capture.
        s->add([=, values = std::vector<GLfloat>(value, value + std::size_t(count) * 16)](Replay& r) {
            r.gl->glUniformMatrix4fv(location, count, transpose, values.data());
        });
    }
    gl()->glUniformMatrix4fv(location, count, transpose, value);
}

void glUseProgram(GLuint program) {
    if (auto* s = recording()) {
        s->add([p = named(Kind::Program, program)](Replay& r) { r.gl->glUseProgram(r.name(p)); });
    }
    gl()->glUseProgram(program);
}

// The engine's attributes come from buffers: the pointer is an offset into the bound one.
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer) {
    if (auto* s = recording()) {
        // Like the indices of glDrawElements, the pointer is kept as a number. It refers to the
        // buffer bound to GL_ARRAY_BUFFER at this call, so the replay depends on the earlier bind
        // being recorded in its place.
        s->add(
            [=](Replay& r) { r.gl->glVertexAttribPointer(index, size, type, normalized, stride, pointer); });
    }
    gl()->glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (auto* s = recording()) {
        s->add([=](Replay& r) { r.gl->glViewport(x, y, width, height); });
    }
    gl()->glViewport(x, y, width, height);
}

// What the engine wrote into a mapped range is known only at the unmapping: the replay maps the
// same range and writes those bytes there before unmapping.
GLboolean glUnmapBuffer(GLenum target) {
    if (auto* s = recording()) {
        // Nothing is found if the range was mapped before the capture began or if the mapping
        // failed; the bytes then stay empty and the replay writes nothing.
        const auto found = s->mapped.find(target);
        Bytes bytes;
        if (found != s->mapped.end()) {
            // Must happen before the real unmapping at the end, which makes the pointer invalid.
            bytes = copyOf(found->second.first, found->second.second);
            s->mapped.erase(found);
        }
        s->add([=, bytes = std::move(bytes)](Replay& r) {
            const auto mapped = r.mapped.find(target);
            // The replay's mapping can fail where the engine's succeeded, and there is then no
            // memory to write to. Otherwise both ranges have the same length, as the map call is
            // replayed with the recorded one.
            if (mapped != r.mapped.end() && mapped->second != nullptr && !bytes.empty()) {
                std::memcpy(mapped->second, bytes.data(), bytes.size());
            }
            r.mapped.erase(target);
            r.gl->glUnmapBuffer(target);
        });
    }
    return gl()->glUnmapBuffer(target);
}

void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    // Mapped first, because the pointer is what glUnmapBuffer later reads the engine's bytes from.
    void* mapped = gl()->glMapBufferRange(target, offset, length, access);
    if (auto* s = recording()) {
        if (mapped != nullptr) {
            // Keyed by target, so the engine has to unmap through the target it mapped with. A
            // failed mapping is not entered, and stop() does not take it for one still open.
            s->mapped[target] = {mapped, std::size_t(length)};
        }
        // Stored even if the engine's mapping failed, so that the sequence of calls stays the
        // same. The pointer found at replay goes to r.mapped for the replayed unmapping.
        s->add([=](Replay& r) { r.mapped[target] = r.gl->glMapBufferRange(target, offset, length, access); });
    }
    return mapped;
}

void glBindVertexArray(GLuint array) {
    if (auto* s = recording()) {
        // Array 0 has no slot and replays as 0, which unbinds.
        s->add([a = named(Kind::VertexArray, array)](Replay& r) { r.gl->glBindVertexArray(r.name(a)); });
    }
    gl()->glBindVertexArray(array);
}

void glDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    if (auto* s = recording()) {
        s->remove(Kind::VertexArray, n, arrays, [](Replay& r, GLsizei count, const GLuint* names) {
            r.gl->glDeleteVertexArrays(count, names);
        });
    }
    gl()->glDeleteVertexArrays(n, arrays);
}

void glGenVertexArrays(GLsizei n, GLuint* arrays) {
    gl()->glGenVertexArrays(n, arrays);
    if (auto* s = recording()) {
        s->generate(Kind::VertexArray, n, arrays,
                    [](Replay& r, GLsizei count, GLuint* names) { r.gl->glGenVertexArrays(count, names); });
    }
}

void glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    if (auto* s = recording()) {
        // The buffer is replaced by the replay's own, while index, offset and size are plain
        // numbers and stay as recorded.
        s->add([=, b = named(Kind::Buffer, buffer)](Replay& r) {
            r.gl->glBindBufferRange(target, index, r.name(b), offset, size);
        });
    }
    gl()->glBindBufferRange(target, index, buffer, offset, size);
}

void glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
    if (auto* s = recording()) {
        s->add([=, b = named(Kind::Buffer, buffer)](Replay& r) {
            r.gl->glBindBufferBase(target, index, r.name(b));
        });
    }
    gl()->glBindBufferBase(target, index, buffer);
}

void glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                         GLsizeiptr size) {
    if (auto* s = recording()) {
        // Both sides are buffers in GL, so there is no client data to keep; the replay copies
        // between whatever its own binds have put on the two targets.
        s->add([=](Replay& r) {
            r.gl->glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
        });
    }
    gl()->glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size);
}

GLuint glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName) {
    if (auto* s = recording()) {
        // The index is dropped at replay. The binding calls use the captured number and so rely on
        // the replay's program numbering its blocks alike.
        s->add([p = named(Kind::Program, program), n = stringOf(uniformBlockName)](Replay& r) {
            r.gl->glGetUniformBlockIndex(r.name(p), n.c_str());
        });
    }
    return gl()->glGetUniformBlockIndex(program, uniformBlockName);
}

void glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
    if (auto* s = recording()) {
        // GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES writes one index per uniform: more than the scratch holds.
        if (pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES) {
            s->fail("a query of a block's uniform indices");
        }
        s->add([=, p = named(Kind::Program, program)](Replay& r) {
            // The other block parameters yield a single integer, which the scratch has room for.
            r.gl->glGetActiveUniformBlockiv(r.name(p), uniformBlockIndex, pname, r.integers.data());
        });
    }
    gl()->glGetActiveUniformBlockiv(program, uniformBlockIndex, pname, params);
}

void glUniformBlockBinding(GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding) {
    if (auto* s = recording()) {
        s->add([=, p = named(Kind::Program, program)](Replay& r) {
            r.gl->glUniformBlockBinding(r.name(p), uniformBlockIndex, uniformBlockBinding);
        });
    }
    gl()->glUniformBlockBinding(program, uniformBlockIndex, uniformBlockBinding);
}

// Fences of earlier frames are not the replay's: waiting on or deleting one is left out.
GLsync glFenceSync(GLenum condition, GLbitfield flags) {
    // Made first, since the returned handle is the key under which later waits and deletions find
    // the slot.
    const GLsync sync = gl()->glFenceSync(condition, flags);
    if (auto* s = recording()) {
        const int slot = s->syncCount++;
        // Overwrites an older entry, so a handle value that GL gives out again stands for the
        // newest fence.
        s->syncs[sync] = slot;
        s->add([=](Replay& r) { r.syncs[std::size_t(slot)] = r.gl->glFenceSync(condition, flags); });
    }
    return sync;
}

void glDeleteSync(GLsync sync) {
    if (auto* s = recording()) {
        const auto found = s->syncs.find(sync);
        if (found == s->syncs.end()) {
            // Deleting a null fence does nothing in GL, so it is not counted as left out.
            s->leftOut += sync != nullptr ? 1 : 0;
        } else {
            const int slot = found->second;
            // The handle is forgotten at once; a later fence with the same value then gets a slot
            // of its own.
            s->syncs.erase(found);
            s->add([slot](Replay& r) {
                r.gl->glDeleteSync(r.syncs[std::size_t(slot)]);
                // Tells release() that this fence is gone.
                r.syncs[std::size_t(slot)] = nullptr;
            });
        }
    }
    gl()->glDeleteSync(sync);
}

GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    if (auto* s = recording()) {
        const auto found = s->syncs.find(sync);
        if (found == s->syncs.end()) {
            ++s->leftOut;
        } else {
            const int slot = found->second;
            // The replay waits on its own fence with the recorded flags and timeout and ignores
            // the outcome. How long it waits depends on the GPU's progress during the replay, not
            // during the capture.
            s->add([=](Replay& r) { r.gl->glClientWaitSync(r.syncs[std::size_t(slot)], flags, timeout); });
        }
    }
    return gl()->glClientWaitSync(sync, flags, timeout);
}

} // namespace vlr::platform
