#include "run_loop_impl.hpp"

#include <QCoreApplication>

#include <cassert>

namespace vlr::util {

RunLoop::RunLoop(Type type)
    : loopType_(type)
    , thread_(std::this_thread::get_id())
    , impl_(std::make_unique<Impl>(type)) {
    if (type == Type::OwnLoop) {
        impl_->loop = std::make_unique<QEventLoop>();
    }
    Scheduler::setCurrent(this);
    // Made after the loop became current, so the task's own look-up of the
    // current scheduler finds this loop instead of creating another.
    impl_->async = std::make_unique<AsyncTask>([this] { process(); });
}

RunLoop::~RunLoop() {
    assert(thread_ == std::this_thread::get_id());
    Scheduler::setCurrent(nullptr);
    weakFactory_.invalidateWeakPtrs();
    impl_.reset();
}

void RunLoop::run() {
    assert(thread_ == std::this_thread::get_id());
    if (loopType_ == Type::OwnLoop) {
        impl_->loop->exec();
    } else {
        QCoreApplication::exec();
    }
}

void RunLoop::processEvents() {
    assert(thread_ == std::this_thread::get_id());
    if (loopType_ == Type::OwnLoop) {
        impl_->loop->processEvents(QEventLoop::AllEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void RunLoop::stop() {
    auto task = std::make_shared<CancellableTask>([this] {
        leaving_ = true;
        if (loopType_ == Type::OwnLoop) {
            impl_->loop->exit(0);
        } else {
            QCoreApplication::exit(0);
        }
    });
    push(Priority::Normal, std::move(task));
}

void RunLoop::waitUntilDrained(UniqueIdentity) {
    assert(thread_ == std::this_thread::get_id());
    while (hasTasks()) {
        processEvents();
        // Called from inside a task, the tasks behind it wait in the current
        // pass with no wake-up pending: events alone would never run them.
        if (hasTasks()) {
            process();
        }
    }
}

void RunLoop::push(Priority priority, std::shared_ptr<CancellableTask> task) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    (priority == Priority::High ? highQueue_ : normalQueue_).push_back(std::move(task));
    impl_->async->send();
}

void RunLoop::schedule(Task&& task) {
    push(Priority::Normal, std::make_shared<CancellableTask>(takeTask(task)));
}

void RunLoop::schedule(UniqueIdentity, Task&& task) {
    schedule(std::move(task));
}

WeakPtr<Scheduler> RunLoop::makeWeakRef() {
    return weakFactory_.makeWeakPtr();
}

bool RunLoop::hasTasks() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return !highQueue_.empty() || !normalQueue_.empty();
}

void RunLoop::process() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    leaving_ = false;
    while (!leaving_ && (!highQueue_.empty() || !normalQueue_.empty())) {
        auto& queue = highQueue_.empty() ? normalQueue_ : highQueue_;
        std::shared_ptr<CancellableTask> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task->run();
        task.reset();
        lock.lock();
    }
    // A stop ran: the tasks behind it wait for the next turn of the event
    // loop, which the stopped loop no longer reaches in this one.
    if (leaving_ && (!highQueue_.empty() || !normalQueue_.empty())) {
        impl_->async->send();
    }
}

} // namespace vlr::util
