#include "support/test_support.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>

namespace vlr::test {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

std::string fixturePath(const std::string& relative) {
    const char* root = std::getenv("VELLORA_TEST_DATA");
    return std::string(root ? root : "test/fixtures") + "/" + relative;
}

} // namespace vlr::test
