#pragma once

#include <vlr/gl/gl_functions.hpp>

#include <string>

namespace vlr::gl {

// Drains GL's error queue: "GL error codes: " and each code followed by a blank, or "" when none
// was pending.
std::string glErrors();

// The text of one GL debug message, as the debug callback logs it.
std::string debugMessageText(GLenum source, GLenum type, GLuint id, GLenum severity,
                             const std::string& message);

// Installed as GL's debug-message callback: logs high, medium and low severities under "OpenGL".
void GL_APIENTRY debugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* userParam);

} // namespace vlr::gl
