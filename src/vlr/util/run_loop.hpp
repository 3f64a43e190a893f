#pragma once

#include <vlr/actor/scheduler.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vlr {

// The unit a run loop queues; always owned through a shared pointer. Cancel
// waits for a run in progress on another thread, so once it returns the
// callable will not start.
class CancellableTask {
public:
    explicit CancellableTask(std::function<void()> function);
    virtual ~CancellableTask();

    virtual void run();
    virtual void cancel();

    // Shared with whoever may cancel the task without holding it.
    const std::shared_ptr<std::atomic<bool>>& cancelledFlag() const { return cancelled_; }

protected:
    std::recursive_mutex mutex_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::function<void()> function_;
};

namespace util {

// Runs tasks posted from any thread on the thread that made it, woken through
// the Qt event loop. Construct, run, process and destroy it on that thread.
class RunLoop : public Scheduler {
public:
    enum class Type : std::uint8_t {
        ApplicationLoop = 0, // the application's event loop, not owned
        OwnLoop = 1,         // an event loop of its own
    };

    enum class Priority : std::uint8_t {
        Normal = 0,
        High = 1,
    };

    explicit RunLoop(Type type = Type::ApplicationLoop);
    ~RunLoop() override;

    // Any thread.
    void push(Priority priority, std::shared_ptr<CancellableTask> task);
    void schedule(Task&& task) override;
    // The owner has no effect on a run loop.
    void schedule(UniqueIdentity owner, Task&& task) override;
    void stop();

    WeakPtr<Scheduler> makeWeakRef() override;

    // The loop's own thread only.
    void run();
    void processEvents();
    void waitUntilDrained(UniqueIdentity owner = noIdentity) override;

    Type type() const { return loopType_; }

    class Impl;

private:
    void process();
    bool hasTasks();

    const Type loopType_;
    const std::thread::id thread_;
    std::mutex queueMutex_;
    std::deque<std::shared_ptr<CancellableTask>> normalQueue_;
    std::deque<std::shared_ptr<CancellableTask>> highQueue_;
    std::unique_ptr<Impl> impl_;
    bool leaving_ = false; // the loop's thread only
    WeakPtrFactory<Scheduler> weakFactory_{this};
};

} // namespace util
} // namespace vlr
