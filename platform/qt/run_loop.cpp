#include "run_loop_impl.hpp"

#include <QCoreApplication>

#include <cassert>

namespace vlr::util {

RunLoop::RunLoop(Type type)
    : loopType(type)
    , thread(std::this_thread::get_id())
    , impl(std::make_unique<Impl>(type)) {
    if (type == Type::OwnLoop) {
        impl->loop = std::make_unique<QEventLoop>();
    }
    Scheduler::setCurrent(this);
    // Made after the loop became current, so the task's own look-up of the
    // current scheduler finds this loop instead of creating another.
    impl->async = std::make_unique<AsyncTask>([this] { process(); });
}

RunLoop::~RunLoop() {
    assert(thread == std::this_thread::get_id());
    Scheduler::setCurrent(nullptr);
    weakFactory.invalidateWeakPtrs();
    impl.reset();
}

void RunLoop::run() {
    assert(thread == std::this_thread::get_id());
    if (loopType == Type::OwnLoop) {
        impl->loop->exec();
    } else {
        QCoreApplication::exec();
    }
}

void RunLoop::processEvents() {
    assert(thread == std::this_thread::get_id());
    if (loopType == Type::OwnLoop) {
        impl->loop->processEvents(QEventLoop::AllEvents);
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void RunLoop::stop() {
    auto task = std::make_shared<CancellableTask>([this] {
        leaving = true;
        if (loopType == Type::OwnLoop) {
            impl->loop->exit(0);
        } else {
            QCoreApplication::exit(0);
        }
    });
    push(Priority::Normal, std::move(task));
}

void RunLoop::waitUntilDrained(UniqueIdentity) {
    assert(thread == std::this_thread::get_id());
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
    std::lock_guard<std::mutex> lock(queueMutex);
    (priority == Priority::High ? highQueue : normalQueue).push_back(std::move(task));
    impl->async->send();
}

void RunLoop::schedule(Task&& task) {
    push(Priority::Normal, std::make_shared<CancellableTask>(takeTask(task)));
}

void RunLoop::schedule(UniqueIdentity, Task&& task) {
    schedule(std::move(task));
}

WeakPtr<Scheduler> RunLoop::makeWeakRef() {
    return weakFactory.makeWeakPtr();
}

bool RunLoop::hasTasks() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return !highQueue.empty() || !normalQueue.empty();
}

void RunLoop::process() {
    std::unique_lock<std::mutex> lock(queueMutex);
    leaving = false;
    while (!leaving && (!highQueue.empty() || !normalQueue.empty())) {
        auto& queue = highQueue.empty() ? normalQueue : highQueue;
        std::shared_ptr<CancellableTask> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task->run();
        task.reset();
        lock.lock();
    }
    // A stop ran: the tasks behind it wait for the next turn of the event
    // loop, which the stopped loop no longer reaches in this one.
    if (leaving && (!highQueue.empty() || !normalQueue.empty())) {
        impl->async->send();
    }
}

} // namespace vlr::util
