/*
 * Polls on the calling thread for a condition, and builds fixture paths from a directory fixed at
 * compile time.
 */
#include "support/test_support.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace vlr::test {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            // One last look, since the predicate may have turned true after the check above.
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

std::string fixturePath(const std::string& relative) {
    return std::string(VELLORA_TEST_FIXTURES) + "/" + relative;
}

} // namespace vlr::test
