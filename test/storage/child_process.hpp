#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vlr::test {

// A helper program the storage tests run beside themselves (a server, a
// certificate tool). Started with posix_spawn rather than fork: a fork of a
// process whose threads already run is something ThreadSanitizer cannot follow.
class ChildProcess {
public:
    struct Options {
        // Give the child a pipe as standard input, so that closing it tells the child to stop.
        bool pipeInput = false;
        // Read the child's standard output through a pipe instead of sharing ours.
        bool pipeOutput = false;
        // Send what the child prints to /dev/null.
        bool quiet = false;
    };

    ChildProcess(const std::vector<std::string>& arguments, Options options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops the child: closes its input, waits for it a while, then kills it.
    ~ChildProcess();

    bool isRunning();
    // The next line of the child's output, without its end; nothing when the
    // output ends or the time passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void closeInput();
    void terminate();
    // The exit code once the child ends within the time; nothing otherwise
    // (also when a signal ended it).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool exited_ = false;
    std::optional<int> exitCode_;
};

} // namespace vlr::test
