#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/util/async_task.hpp>

#include <QObject>

#include <atomic>
#include <functional>

namespace vlr::util {

// Lives on the thread that made the task; the queued connection carries a
// send from any thread to that thread's event loop.
class AsyncTask::Impl : public QObject {
    Q_OBJECT

public:
    explicit Impl(std::function<void()> function);

    void maySend();

signals:
    void send();

public slots:
    void runTask();

private:
    Scheduler* scheduler_;
    std::function<void()> function_;
    std::atomic<bool> queued_{false};
};

} // namespace vlr::util
