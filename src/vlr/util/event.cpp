/*
 * Maps severity and event codes to names by scanning constant tables. The results are string
 * literals, so callers may keep the pointers and must not free them.
 */
#include <vlr/util/event.hpp>

#include <array>
#include <utility>

namespace vlr {

namespace {

// Each row carries its code because 255 leaves a gap, so the position cannot serve as an index.
constexpr std::array<std::pair<uint8_t, const char*>, 5> severityNames{{
    {0, "DEBUG"},
    {1, "INFO"},
    {2, "WARNING"},
    {3, "ERROR"},
    {255, "UNKNOWN"},
}};

constexpr std::array<std::pair<uint8_t, const char*>, 18> eventNames{{
    {0, "General"},
    {1, "Setup"},
    {2, "Shader"},
    {3, "ParseStyle"},
    {4, "ParseTile"},
    {5, "Render"},
    {6, "Style"},
    {7, "Database"},
    {8, "HttpRequest"},
    {9, "Sprite"},
    {10, "Image"},
    {11, "OpenGL"},
    {12, "JNI"},
    {13, "Android"},
    {14, "Crash"},
    {15, "Glyph"},
    {16, "Timing"},
    {255, "Unknown"},
}};

// The fallback covers values cast to the enum without having a row.
template <typename Table> const char* lookup(const Table& table, uint8_t code, const char* fallback) {
    for (const auto& [value, name] : table) {
        if (value == code) {
            return name;
        }
    }
    return fallback;
}

} // namespace

const char* severityName(EventSeverity severity) {
    return lookup(severityNames, static_cast<uint8_t>(severity), "UNKNOWN");
}

const char* eventName(Event event) {
    return lookup(eventNames, static_cast<uint8_t>(event), "Unknown");
}

} // namespace vlr
