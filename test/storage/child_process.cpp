/*
 * Spawns a program, optionally wired to pipes, and reaps it by polling waitpid. When a pipe or the
 * spawn fails, pid_ stays -1, which the other methods take as no child: isRunning answers false
 * and waitForExit nothing. Reaping happens only in waitForExit, which records the end in exited_;
 * isRunning goes through it, and terminate and the destructor ask isRunning before they signal, so
 * a pid already reaped is not signalled.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vlr::test {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second close do nothing, so closeInput may run before the destructor
// calls it again.
void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Options options) {
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the child, except for the dup2 copies, which lose the
    // flag. Otherwise the child would hold the write end of its own input and never see it end.
    if ((options.pipeInput && ::pipe2(inputPipe, O_CLOEXEC) != 0) ||
        (options.pipeOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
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
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While our copy of the output's write end stays open, read could not report the end of
    // output.
    closeDescriptor(inputPipe[0]);
    closeDescriptor(outputPipe[1]);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    if (pid_ < 0) {
        closeDescriptor(input_);
        closeDescriptor(output_);
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    // A child ended by a signal also gives nothing here, so isRunning decides whether a kill is
    // still needed.
    if (!waitForExit(std::chrono::seconds(5)) && isRunning()) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
    closeDescriptor(output_);
}

bool ChildProcess::isRunning() {
    waitForExit(std::chrono::milliseconds(0));
    return pid_ >= 0 && !exited_;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Lines already buffered are served first, even after the output closed: a chunk "a\nb\n"
        // gives "a", then "b" without a poll.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (output_ < 0) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd poller{output_, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a passed deadline becomes 0.
        const int ready = ::poll(&poller, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            closeDescriptor(output_);
            continue;
        }
        buffered_.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    closeDescriptor(input_);
}

void ChildProcess::terminate() {
    if (isRunning()) {
        ::kill(pid_, SIGTERM);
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
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

} // namespace vlr::test
