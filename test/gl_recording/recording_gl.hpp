#pragma once

#include <vlr/gl/gl_functions.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace vlr::test {

// What the GL entry points of this test program did: each call as "glName(arg, arg)", and the
// answers the calls that return something give. Single-threaded, reset by every test.
class RecordingGL {
public:
    void reset() { *this = RecordingGL(); }

    void record(const char* name, std::initializer_list<std::string> args);
    // The calls recorded since the last take, which forgets them.
    std::vector<std::string> take();
    // Whether a call by that name was recorded since the last take.
    bool called(const std::string& name) const;

    std::vector<std::string> calls;

    // Answers.
    std::deque<GLenum> errors;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, GLint> shaderParameters{{GL_COMPILE_STATUS, 1}};
    std::map<GLenum, GLint> programParameters{{GL_LINK_STATUS, 1}};
    std::string shaderLog;
    std::string programLog;
    std::map<GLenum, std::string> strings;
    std::map<std::string, GLuint> uniformBlocks;
    std::map<std::string, GLint> attributeLocations;
    std::map<std::string, GLint> uniformLocations;
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    GLenum waitResult = GL_ALREADY_SIGNALED;
    bool mapFails = false;
    // What glReadPixels writes, row by row from the bottom.
    std::vector<std::uint8_t> pixels;
    std::vector<std::string> shaderSources;
    std::vector<std::uint8_t> mapped;

    GLuint nextName = 1;

    GLenum takeError();
    GLint integer(GLenum name) const;
    GLint shaderParameter(GLenum name) const;
    GLint programParameter(GLenum name) const;
    void copyLog(const std::string& log, GLsizei size, GLsizei* length, GLchar* out) const;
    const GLubyte* string(GLenum name) const;
    void* map(GLsizeiptr length);
    GLsync newSync();
    GLuint newName() { return nextName++; }
    void generate(GLsizei n, GLuint* out);
    GLuint uniformBlockIndex(const GLchar* name) const;
    GLint attributeLocation(const GLchar* name) const;
    GLint uniformLocation(const GLchar* name) const;
    void activeAttribute(GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count,
                         GLenum* type, GLchar* name) const;
};

extern RecordingGL recorder;

} // namespace vlr::test
