#include "async_task_impl.hpp"

namespace vlr::util {

AsyncTask::Impl::Impl(std::function<void()> function)
    : scheduler_(Scheduler::getCurrent())
    , function_(std::move(function)) {
    (void)scheduler_;
    connect(this, &Impl::send, this, &Impl::runTask, Qt::QueuedConnection);
}

void AsyncTask::Impl::maySend() {
    if (!queued_.exchange(true)) {
        emit send();
    }
}

void AsyncTask::Impl::runTask() {
    // Cleared first: a send made while the callable runs asks for another run.
    queued_.store(false);
    function_();
}

AsyncTask::AsyncTask(std::function<void()> function)
    : impl_(std::make_unique<Impl>(std::move(function))) {}

AsyncTask::~AsyncTask() = default;

void AsyncTask::send() {
    impl_->maySend();
}

} // namespace vlr::util
