#pragma once

#include <vlr/util/event.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vlr {

// The one channel through which the engine reports. Any thread may log. Info
// and Warning records are written in order on a sequenced background thread,
// so the caller never waits for output; Error records are written before
// record returns, and so may appear ahead of earlier Info or Warning lines.
//
// A record becomes the line "{thread}[Event](code): message" (the code only
// when not negative, ": message" only when there is one) and goes to Qt's
// message logger as a warning in the category "default", after "[SEVERITY] ".
class Log {
public:
    // The general entry: discards Debug records and the event Unknown before
    // building any text.
    static void record(EventSeverity severity, Event event, const char* message);
    // These hand every record on, with no code or the code given; a call site
    // whose severity and event are known to be wanted calls them directly.
    static void record(EventSeverity severity, Event event, const std::string& message);
    static void record(EventSeverity severity, Event event, int64_t code, const std::string& message);

    static void Debug(Event event, const char* message) { record(EventSeverity::Debug, event, message); }
    static void Info(Event event, const char* message) { record(EventSeverity::Info, event, message); }
    static void Warning(Event event, const char* message) { record(EventSeverity::Warning, event, message); }
    static void Error(Event event, const char* message) { record(EventSeverity::Error, event, message); }
    static void Info(Event event, const std::string& message) { Info(event, message.c_str()); }
    static void Warning(Event event, const std::string& message) { Warning(event, message.c_str()); }
    static void Error(Event event, const std::string& message) { Error(event, message.c_str()); }

    // Hands the record to the log thread or writes it at once, by severity.
    // Never throws: a record that cannot be handed on is lost.
    static void recordIfEnabled(EventSeverity severity, Event event, int64_t code,
                                const std::string& message);

    // Formats and outputs one record under the log mutex.
    static void writeRecord(EventSeverity severity, Event event, int64_t code, const std::string& message,
                            const std::optional<std::string>& threadName = std::nullopt);

    // The platform's sink for a finished line.
    static void platformRecord(EventSeverity severity, const std::string& line);
};

} // namespace vlr
