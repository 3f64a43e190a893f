/*
 * Runs a callable unless it was cancelled, with one mutex ordering the two.
 */
#include <vlr/util/run_loop.hpp>

namespace vlr {

CancellableTask::CancellableTask(std::function<void()> function)
    : cancelled_(std::make_shared<std::atomic<bool>>(false))
    , function_(std::move(function)) {}

CancellableTask::~CancellableTask() = default;

void CancellableTask::run() {
    // Held during the call; being recursive, it lets the callable cancel its own task without
    // deadlock.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!cancelled_->load()) {
        function_();
    }
}

void CancellableTask::cancel() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    cancelled_->store(true);
}

} // namespace vlr
