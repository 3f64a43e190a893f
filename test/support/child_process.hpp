#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr::test {

// A helper program a test runs beside itself (a server, a certificate tool,
// sqlite3, an archive writer, a checker in Python, the test binary itself).
// Started with posix_spawn rather than fork: a fork of a process whose threads
// already run is something ThreadSanitizer cannot follow.
class ChildProcess {
public:
    struct Options {
        // Give the child a pipe as standard input, so that closing it tells the child to stop.
        bool pipeInput = false;
        // Read the child's standard output through a pipe instead of sharing ours.
        bool pipeOutput = false;
        // Send what the child prints to /dev/null (what is piped stays piped).
        bool quiet = false;
        // Read the child's standard error through a pipe instead of sharing ours.
        bool pipeError = false;
        // Variables set for the child on top of our own environment.
        std::vector<std::pair<std::string, std::string>> environment = {};
    };

    struct Result {
        // Nothing when a signal ended the child or the time ran out (the child is then killed).
        std::optional<int> exitCode;
        std::string output;
        std::string error;
    };

    ChildProcess(const std::vector<std::string>& arguments, Options options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops the child: closes its input, waits for it a while, then kills it.
    ~ChildProcess();

    // Runs a program to its end with `input` as its standard input, and
    // collects what it prints on both outputs.
    static Result run(const std::vector<std::string>& arguments, const std::string& input,
                      std::chrono::milliseconds timeout = std::chrono::minutes(2));

    bool isRunning();
    // The next line of the child's output, without its end; nothing when the
    // output ends or the time passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Writes `input` to the piped standard input and closes it, reads the
    // piped outputs to their end, and waits for the child to exit.
    Result communicate(const std::string& input, std::chrono::milliseconds timeout);
    void closeInput();
    // SIGTERM, which the child may handle.
    void terminate();
    // SIGKILL: the child ends at once, without cleaning up.
    void kill();
    // The exit code once the child ends within the time; nothing otherwise
    // (also when a signal ended it).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string buffered_;
    bool exited_ = false;
    std::optional<int> exitCode_;
};

} // namespace vlr::test
