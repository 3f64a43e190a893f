#pragma once

#include <functional>
#include <memory>

namespace vlr::util {

// Runs its callable later on the thread that made it. Any number of sends
// before a run fold into that one run; a send during the run asks for one
// more. Only send may be called from other threads.
class AsyncTask {
public:
    explicit AsyncTask(std::function<void()> function);
    ~AsyncTask();

    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;

    void send();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr::util
