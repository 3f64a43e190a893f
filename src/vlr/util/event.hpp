#pragma once

#include <cstdint>

namespace vlr {

enum class EventSeverity : uint8_t {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// The area of the engine that speaks.
enum class Event : uint8_t {
    General = 0,
    Setup = 1,
    Shader = 2,
    ParseStyle = 3,
    ParseTile = 4,
    Render = 5,
    Style = 6,
    Database = 7,
    HttpRequest = 8,
    Sprite = 9,
    Image = 10,
    OpenGL = 11,
    JNI = 12,
    Android = 13,
    Crash = 14,
    Glyph = 15,
    Timing = 16,
    Unknown = 255,
};

// "WARNING"; "UNKNOWN" for values outside the table.
const char* severityName(EventSeverity severity);
// "ParseStyle"; "Unknown" for values outside the table.
const char* eventName(Event event);

} // namespace vlr
