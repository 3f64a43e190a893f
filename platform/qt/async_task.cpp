#include "async_task_impl.hpp"

namespace vlr::util {

AsyncTask::Impl::Impl(std::function<void()> function_)
    : scheduler(Scheduler::getCurrent())
    , function(std::move(function_)) {
    (void)scheduler;
    connect(this, &Impl::send, this, &Impl::runTask, Qt::QueuedConnection);
}

void AsyncTask::Impl::maySend() {
    if (!queued.exchange(true)) {
        emit send();
    }
}

void AsyncTask::Impl::runTask() {
    // Cleared first: a send made while the callable runs asks for another run.
    queued.store(false);
    function();
}

AsyncTask::AsyncTask(std::function<void()> function)
    : impl(std::make_unique<Impl>(std::move(function))) {}

AsyncTask::~AsyncTask() = default;

void AsyncTask::send() {
    impl->maySend();
}

} // namespace vlr::util
