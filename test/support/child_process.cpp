/*
 * Starts a child process with pipes on the streams asked for, exchanges data with it and collects
 * its exit code. Reads and writes wait in poll against a deadline, and waitForExit is the one
 * place that reaps the child and records its end, which other methods ask through isRunning. A
 * closed or unused descriptor is -1, as is the pid of a child that didn't start. The destructor
 * waits for a child that is still running and kills it if need be.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <tuple>

extern char** environ;

namespace vlr::test {

namespace {

using Clock = std::chrono::steady_clock;

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // With the variable reset, a second call does nothing and can't close a descriptor that
        // has since got the same number.
        fd = -1;
    }
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // poll takes a negative time as no limit, so a passed deadline gives 0, which returns at once.
    // The upper bound, 1 << 30 ms or about 12 days, fits in an int.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

// Our environment with the given variables set on top.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (std::none_of(extra.begin(), extra.end(), [&](const auto& set) { return set.first == name; })) {
            out.push_back(variable);
        }
    }
    for (const auto& [name, value] : extra) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers lead into the strings, which must stay alive and unchanged while they are used. The
// null marks the end of the list for posix_spawnp.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& string : strings) {
        out.push_back(string.data());
    }
    out.push_back(nullptr);
    return out;
}

// A child that stops reading its input early must not end the test with
// SIGPIPE: while writing, the signal is held for this thread, and one raised
// meanwhile is taken before it is let through again.
class PipeSignalHold {
public:
    PipeSignalHold() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;
    ~PipeSignalHold() {
        // If the signal was blocked before, a pending one is left to whoever blocked it. Otherwise
        // it has to be taken before the mask is restored, as it would be delivered at that moment
        // and by default end the process.
        if (!sigismember(&saved_, SIGPIPE)) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE)) {
                const timespec now{};
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t saved_;
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Options options) {
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's ends out of the child, while the copies made by dup2 stay open
    // there. A child that inherited the write end of its own input would not see that input end.
    if ((options.pipeInput && ::pipe2(inputPipe, O_CLOEXEC) != 0) ||
        (options.pipeOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0) ||
        (options.pipeError && ::pipe2(errorPipe, O_CLOEXEC) != 0)) {
        for (int* end : {inputPipe, outputPipe, errorPipe}) {
            closeDescriptor(end[0]);
            closeDescriptor(end[1]);
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    }
    if (options.pipeOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    } else if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.pipeError) {
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    } else if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> argumentStrings = arguments;
    std::vector<std::string> environmentStrings = environmentWith(options.environment);
    const std::vector<char*> argv = pointersTo(argumentStrings);
    const std::vector<char*> envp = pointersTo(environmentStrings);
    pid_t pid = -1;
    if (!arguments.empty() &&
        ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. While ours stayed open, reading its output would not
    // reach the end.
    closeDescriptor(inputPipe[0]);
    closeDescriptor(outputPipe[1]);
    closeDescriptor(errorPipe[1]);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    error_ = errorPipe[0];
    if (pid_ < 0) {
        closeDescriptor(input_);
        closeDescriptor(output_);
        closeDescriptor(error_);
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    // waitForExit returns nothing for a child ended by a signal as well, so isRunning decides
    // whether a kill is due. The wait after the kill reaps the child.
    if (!waitForExit(std::chrono::seconds(5)) && isRunning()) {
        kill();
        waitForExit(std::chrono::seconds(5));
    }
    closeDescriptor(output_);
    closeDescriptor(error_);
}

ChildProcess::Result ChildProcess::run(const std::vector<std::string>& arguments, const std::string& input,
                                       std::chrono::milliseconds timeout) {
    // In the order of Options: input piped, output piped, not quiet, error piped.
    ChildProcess child(arguments, Options{true, true, false, true});
    return child.communicate(input, timeout);
}

bool ChildProcess::isRunning() {
    waitForExit(std::chrono::milliseconds(0));
    return pid_ >= 0 && !exited_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Text already read comes first, even with no time left. If "ab", a line end and "cd" are
        // buffered, this returns "ab" and keeps "cd" for later.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0) {
            return std::nullopt;
        }
        pollfd poller{output_, POLLIN, 0};
        const int ready = ::poll(&poller, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            // The next round finds the descriptor closed and returns nothing; text without a line
            // end stays buffered, and communicate can still return it.
            closeDescriptor(output_);
            continue;
        }
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
}

ChildProcess::Result ChildProcess::communicate(const std::string& input, std::chrono::milliseconds timeout) {
    Result result;
    if (pid_ < 0) {
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    result.output = std::move(buffered_);
    buffered_.clear();
    // The child may fill its output pipes before it has read all its input:
    // write, and read both outputs, as each becomes ready.
    if (input_ >= 0) {
        ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    }
    std::size_t written = 0;
    if (input.empty()) {
        closeInput();
    }
    const PipeSignalHold hold;
    bool timedOut = false;
    while (input_ >= 0 || output_ >= 0 || error_ >= 0) {
        // poll skips negative descriptors and reports no events for them, so closed streams need
        // no special case.
        pollfd pollers[3] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}, {error_, POLLIN, 0}};
        const int ready = ::poll(pollers, 3, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        // Any event counts, not only POLLOUT: when the reader is gone, poll reports an error, and
        // the write then fails and closes the input.
        if (pollers[0].revents != 0) {
            // May take part of the rest: of 100000 bytes, 65536 may go now and 34464 in a later
            // round. The descriptor doesn't block, so a full pipe can't hold up reading the
            // outputs.
            const ssize_t n = ::write(input_, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // A child that stopped reading gets no more.
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                closeInput();
            }
        }
        for (auto [poller, fd, text] : {std::tuple(&pollers[1], &output_, &result.output),
                                        std::tuple(&pollers[2], &error_, &result.error)}) {
            if (poller->revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(*fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeDescriptor(*fd);
            }
        }
    }
    closeInput();
    closeDescriptor(output_);
    closeDescriptor(error_);
    // A child may close its streams and run on, so what is left of the time goes to waiting for
    // it. On a timeout the output read so far is returned without an exit code.
    if (timedOut || !waitForExit(std::chrono::milliseconds(millisecondsLeft(deadline)))) {
        if (isRunning()) {
            kill();
            waitForExit(std::chrono::seconds(5));
        }
        return result;
    }
    result.exitCode = exitCode_;
    return result;
}

void ChildProcess::closeInput() {
    closeDescriptor(input_);
}

void ChildProcess::terminate() {
    // An ended child is not signalled: once it is reaped, its pid may belong to another process.
    if (isRunning()) {
        ::kill(pid_, SIGTERM);
    }
}

void ChildProcess::kill() {
    if (isRunning()) {
        ::kill(pid_, SIGKILL);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (pid_ < 0) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            exited_ = true;
            if (WIFEXITED(status)) {
                exitCode_ = WEXITSTATUS(status);
            }
            break;
        }
        if (result < 0 && errno != EINTR) {
            exited_ = true;
            break;
        }
        // Tested after waitpid, so a time of 0 still looks once, which isRunning relies on.
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

} // namespace vlr::test
