#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace QVellora {

// The engine scheduler of a render thread that has none: tasks wait in a queue, announced by
// needsProcessing, and run when the map renderer drains it after a frame. Scheduled from any
// thread; drained on its render thread. One per thread, released when the thread ends.
class Scheduler final : public QObject, public vlr::Scheduler {
    Q_OBJECT

public:
    Scheduler();
    ~Scheduler() override;

    static std::shared_ptr<Scheduler> current();

    void schedule(Task&& task) override;
    void schedule(vlr::util::UniqueIdentity owner, Task&& task) override;
    vlr::util::WeakPtr<vlr::Scheduler> makeWeakRef() override;
    void waitUntilDrained(vlr::util::UniqueIdentity owner) override;

    // Runs what was queued before the call; what those tasks queue waits for the next call.
    void processEvents();

signals:
    void needsProcessing();

private:
    std::mutex mutex_;
    std::condition_variable drained_;
    std::atomic<std::int64_t> inFlight_{0};
    std::deque<Task> queue_;
    vlr::util::WeakPtrFactory<vlr::Scheduler> weakFactory_{this};
};

} // namespace QVellora
