#include <vlr/util/run_loop.hpp>

namespace vlr {

CancellableTask::CancellableTask(std::function<void()> function_)
    : cancelled(std::make_shared<std::atomic<bool>>(false))
    , function(std::move(function_)) {}

CancellableTask::~CancellableTask() = default;

void CancellableTask::run() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!cancelled->load()) {
        function();
    }
}

void CancellableTask::cancel() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    cancelled->store(true);
}

} // namespace vlr
