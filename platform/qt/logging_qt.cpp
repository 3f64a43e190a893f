#include <vlr/util/logging.hpp>

#include <QDebug>
#include <QMessageLogger>
#include <QString>

namespace vlr {

// Always a warning, whatever the severity: the severity is in the text.
void Log::platformRecord(EventSeverity severity, const std::string& line) {
    QMessageLogger(nullptr, 0, nullptr, "default").warning()
        << "[" << severityName(severity) << "] " << QString::fromStdString(line);
}

} // namespace vlr
