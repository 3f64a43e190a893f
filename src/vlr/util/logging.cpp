#include <vlr/util/logging.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/util/string.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>

namespace vlr {

namespace {

// 1: written on the log thread, by severity. Constants of the process.
constinit std::array<std::atomic<uint8_t>, 4> onLogThread{1, 1, 1, 0};

bool writesOnLogThread(EventSeverity severity) {
    const auto index = static_cast<std::size_t>(severity);
    return index < onLogThread.size() && onLogThread[index].load(std::memory_order_relaxed) == 1;
}

// The platform keeps no thread names.
std::string currentThreadName() {
    return "unknown";
}

// Keeps one sequenced scheduler for the life of the process, so asynchronous
// records are written in the order they were made.
class LogThread {
public:
    static LogThread& instance() {
        static LogThread log;
        return log;
    }

    void schedule(Scheduler::Task&& task) { scheduler_->schedule(std::move(task)); }

private:
    LogThread()
        : scheduler_(Scheduler::getSequenced()) {}

    std::shared_ptr<Scheduler> scheduler_;
};

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

void Log::record(EventSeverity severity, Event event, const char* message) {
    if (severity == EventSeverity::Debug || event == Event::Unknown) {
        return;
    }
    record(severity, event, std::string(message ? message : ""));
}

void Log::record(EventSeverity severity, Event event, const std::string& message) {
    recordIfEnabled(severity, event, -1, message);
}

void Log::record(EventSeverity severity, Event event, int64_t code, const std::string& message) {
    recordIfEnabled(severity, event, code, message);
}

void Log::recordIfEnabled(EventSeverity severity, Event event, int64_t code, const std::string& message) {
    try {
        // The first record of any severity makes the log and its scheduler.
        auto& log = LogThread::instance();
        if (writesOnLogThread(severity)) {
            log.schedule([severity, event, code, message, threadName = currentThreadName()] {
                try {
                    writeRecord(severity, event, code, message, threadName);
                } catch (...) {
                }
            });
        } else {
            writeRecord(severity, event, code, message);
        }
    } catch (...) {
        // Logging must never fail its caller.
    }
}

void Log::writeRecord(EventSeverity severity, Event event, int64_t code, const std::string& message,
                      const std::optional<std::string>& threadName) {
    std::lock_guard lock(logMutex());
    std::ostringstream line;
    line << "{" << (threadName ? *threadName : std::string("unknown")) << "}"
         << "[" << eventName(event) << "]";
    if (code >= 0) {
        // The stream's locale could group digits; the code text must not.
        line << "(" << util::toString(code) << ")";
    }
    if (!message.empty()) {
        line << ": " << message;
    }
    // Still under the mutex, so lines of different threads never interleave.
    platformRecord(severity, line.str());
}

} // namespace vlr
