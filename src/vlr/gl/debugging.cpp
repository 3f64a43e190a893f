/*
 * Turns what GL reports about itself into text and log records. GL calls debugCallback, which maps
 * the severity to a log level, drops messages that have none, and has debugMessageText build the
 * line from the three name lookups. glErrors stands apart from that path: it polls GL's error
 * flags and returns them as a string without logging.
 */
#include <vlr/gl/debugging.hpp>

#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include <GLES2/gl2ext.h>

#include <optional>

namespace vlr::gl {

namespace {

// The names here and in the next two functions leave out the GL_ prefix because debugMessageText
// adds it, so an unlisted value prints as GL_(unknown).
const char* sourceText(GLenum source) {
    switch (source) {
    case GL_DEBUG_SOURCE_API_KHR:
        return "DEBUG_SOURCE_API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM_KHR:
        return "DEBUG_SOURCE_WINDOW_SYSTEM";
    case GL_DEBUG_SOURCE_SHADER_COMPILER_KHR:
        return "DEBUG_SOURCE_SHADER_COMPILER";
    case GL_DEBUG_SOURCE_THIRD_PARTY_KHR:
        return "DEBUG_SOURCE_THIRD_PARTY";
    case GL_DEBUG_SOURCE_APPLICATION_KHR:
        return "DEBUG_SOURCE_APPLICATION";
    case GL_DEBUG_SOURCE_OTHER_KHR:
        return "DEBUG_SOURCE_OTHER";
    default:
        return "(unknown)";
    }
}

const char* typeText(GLenum type) {
    switch (type) {
    case GL_DEBUG_TYPE_ERROR_KHR:
        return "DEBUG_TYPE_ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR_KHR:
        return "DEBUG_TYPE_DEPRECATED_BEHAVIOR";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR_KHR:
        return "DEBUG_TYPE_UNDEFINED_BEHAVIOR";
    case GL_DEBUG_TYPE_PORTABILITY_KHR:
        return "DEBUG_TYPE_PORTABILITY";
    case GL_DEBUG_TYPE_PERFORMANCE_KHR:
        return "DEBUG_TYPE_PERFORMANCE";
    case GL_DEBUG_TYPE_OTHER_KHR:
    case GL_DEBUG_TYPE_PUSH_GROUP_KHR:
        return "DEBUG_TYPE_OTHER";
    case GL_DEBUG_TYPE_MARKER_KHR:
        return "DEBUG_TYPE_MARKER";
    case GL_DEBUG_TYPE_POP_GROUP_KHR:
        return "DEBUG_TYPE_POP_GROUP";
    default:
        return "(unknown)";
    }
}

const char* severityText(GLenum severity) {
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH_KHR:
        return "DEBUG_SEVERITY_HIGH";
    case GL_DEBUG_SEVERITY_MEDIUM_KHR:
        return "DEBUG_SEVERITY_MEDIUM";
    case GL_DEBUG_SEVERITY_LOW_KHR:
        return "DEBUG_SEVERITY_LOW";
    case GL_DEBUG_SEVERITY_NOTIFICATION_KHR:
        return "DEBUG_SEVERITY_NOTIFICATION";
    default:
        return "(unknown)";
    }
}

// Doubles as the filter for debugCallback: notifications and unlisted severities have no level and
// yield nullopt.
std::optional<EventSeverity> loggedSeverity(GLenum severity) {
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH_KHR:
        return EventSeverity::Error;
    case GL_DEBUG_SEVERITY_MEDIUM_KHR:
        return EventSeverity::Warning;
    case GL_DEBUG_SEVERITY_LOW_KHR:
        return EventSeverity::Info;
    default:
        return std::nullopt;
    }
}

} // namespace

// glGetError hands back one recorded flag and clears it, so the loop runs until none is left, and
// a later call reports only newer errors. Flags 1280 and 1282 give "GL error codes: 1280 1282 ",
// trailing space included.
std::string glErrors() {
    std::string codes;
    for (GLenum error = platform::glGetError(); error != GL_NO_ERROR; error = platform::glGetError()) {
        codes += std::to_string(error);
        codes += ' ';
    }
    return codes.empty() ? std::string() : "GL error codes: " + codes;
}

// An API error with id 7 and high severity reads "GL_DEBUG_SOURCE_API GL_DEBUG_TYPE_ERROR 7
// GL_DEBUG_SEVERITY_HIGH - " and then the message.
std::string debugMessageText(GLenum source, GLenum type, GLuint id, GLenum severity,
                             const std::string& message) {
    return std::string("GL_") + sourceText(source) + " GL_" + typeText(type) + " " + std::to_string(id) +
           " GL_" + severityText(severity) + " - " + message;
}

// The parameters and the GL_APIENTRY calling convention have to stay as GL defines them for a
// debug callback, since GL calls this through a function pointer.
void GL_APIENTRY debugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void*) {
    // Checked first so that a dropped message costs no string building.
    const auto logged = loggedSeverity(severity);
    if (!logged) {
        return;
    }
    try {
        // The length excludes the terminator; a negative one means it is terminated.
        std::string text = message == nullptr ? std::string()
                           : length >= 0      ? std::string(message, static_cast<std::size_t>(length))
                                              : std::string(message);
        Log::record(*logged, Event::OpenGL, debugMessageText(source, type, id, severity, text));
    } catch (...) {
        // GL calls this from inside its own code: nothing may escape.
    }
}

} // namespace vlr::gl
