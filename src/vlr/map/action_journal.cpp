/*
 * Keeps one map's journal as numbered text files in a folder of its own and rotates them by size.
 * An event enters through a post overload, which queues a task with a header taken beforehand; the
 * task builds the record, turns it into one line and hands it to appendLine, which moves on to
 * another file when the current one is full or has failed. Once the folder is open, file calls go
 * through its descriptor rather than its path. Lower numbers are older files. At the end the
 * closing record is posted, the queue drained, and only then are the descriptors closed.
 */
#include <vlr/map/action_journal.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/map/action_journal_impl.hpp>
#include <vlr/map/map.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlr::util {

namespace {

constexpr std::string_view filePrefix = "action_journal.";
constexpr std::string_view fileSuffix = ".log";

// The number of "action_journal.N.log": one to nine digits, no leading zero, so that no two
// names share a number and nothing else in the folder is ever touched.
std::optional<std::uint32_t> fileNumber(std::string_view name) {
    // At least one character must stand between prefix and suffix. This also turns away
    // "action_journal.log", whose single dot would serve as the end of the one and the start of
    // the other and make the subtraction below wrap.
    if (name.size() <= filePrefix.size() + fileSuffix.size() || !name.starts_with(filePrefix) ||
        !name.ends_with(fileSuffix)) {
        return std::nullopt;
    }
    const std::string_view digits =
        name.substr(filePrefix.size(), name.size() - filePrefix.size() - fileSuffix.size());
    // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    // "0" passes, "07" does not.
    if (digits.size() > 9 || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    // "action_journal.12.log" has 21 characters; less 15 for the prefix and 4 for the suffix, "12"
    // is left: 1, then 1 * 10 + 2 = 12.
    std::uint32_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return number;
}

// Reads errno, so it has to run while errno still holds the code of the failed call.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The folder is ours alone, or we do not use it: another user who could place a link or a file
// here could have our files deleted, renamed or written anywhere.
int openJournalDirectory(const std::string& path) {
    // A folder that exists already is accepted here and judged by the checks below; the mode
    // applies only to one created now.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(systemError("cannot create " + path));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(systemError(path + " is not a directory of its own"));
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer is about the very folder that later
    // calls work in. Read bits for others are accepted, but a group or other write bit, as in
    // 0775, refuses the folder.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        throw std::runtime_error(path + " is not a directory owned by this user and writable by it alone");
    }
    return fd;
}

} // namespace

ActionJournal::Impl::Impl(const Map* map, const Options& options, ClientOptions client, Secrets secrets)
    : map_(map)
    , options_(options)
    , client_(std::move(client))
    , secrets_(std::move(secrets))
    , scheduler_(Scheduler::getSequenced()) {
    // A count of 0 would leave no file to write into.
    options_.maxFileCount = std::max<std::uint32_t>(options_.maxFileCount, 1);
    resetStatistics();
    // The first frame's elapsed time counts from here. From the initial 0, the whole clock reading
    // would be taken off the interval at once.
    lastFrameTime_ = steadyNow();

    char resolved[PATH_MAX];
    // Fails when the configured directory does not exist. Links in it are resolved here, so only
    // the folder name added below is left for O_NOFOLLOW to refuse.
    if (::realpath(options.directory.c_str(), resolved) == nullptr) {
        throw std::runtime_error(systemError("cannot resolve " + options.directory));
    }
    directory_ = resolved;
    // The resolved path ends in a slash only for the root: "/tmp" needs one added, "/" does not.
    if (directory_.empty() || directory_.back() != '/') {
        directory_ += '/';
    }
    directory_ += "action_journal";
    options_.directory = directory_;
    directoryFd_ = openJournalDirectory(directory_);

    renumberAtStart();
}

ActionJournal::Impl::~Impl() {
    // Must come first: queued tasks hold `this` and write through the descriptors closed below.
    flush();
    closeFile();
    if (directoryFd_ >= 0) {
        ::close(directoryFd_);
    }
}

double ActionJournal::Impl::steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ActionJournal::Impl::fileName(std::uint32_t number) {
    return std::string(filePrefix) + std::to_string(number) + std::string(fileSuffix);
}

// Drops the oldest surplus files and closes gaps in the numbering. With files 3, 7 and 9 and a
// maxFileCount of 2, file 3 is deleted, 7 becomes 0, 9 becomes 1, and file 1 is opened for
// appending.
void ActionJournal::Impl::renumberAtStart() {
    std::vector<std::uint32_t> numbers;
    // closedir also closes the descriptor given to fdopendir, so the scan gets a duplicate and
    // directoryFd_ stays open.
    const int scanFd = ::dup(directoryFd_);
    DIR* dir = scanFd >= 0 ? ::fdopendir(scanFd) : nullptr;
    if (dir == nullptr) {
        if (scanFd >= 0) {
            ::close(scanFd);
        }
        throw std::runtime_error(systemError("cannot read " + directory_));
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<std::uint32_t> number = fileNumber(entry->d_name);
        struct stat info {};
        if (number && ::fstatat(directoryFd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            numbers.push_back(*number);
        }
    }
    ::closedir(dir);
    // readdir promises no order, and both loops below rely on ascending numbers.
    std::sort(numbers.begin(), numbers.end());

    std::size_t first = 0;
    for (; numbers.size() - first > options_.maxFileCount; ++first) {
        ::unlinkat(directoryFd_, fileName(numbers[first]).c_str(), 0);
    }
    std::uint32_t next = 0;
    // The numbers are distinct and ascending, so numbers[i] is never below `next`, and a move
    // downwards does not land on a journal file still waiting for its turn; renameat would replace
    // that one silently.
    for (std::size_t i = first; i < numbers.size(); ++i, ++next) {
        if (numbers[i] != next) {
            ::renameat(directoryFd_, fileName(numbers[i]).c_str(), directoryFd_, fileName(next).c_str());
        }
    }

    // Goes on with the newest file, or creates file 0 when there is none. A failure is only
    // logged: appendLine tries to open a file again with the next record.
    if (!openFile(next == 0 ? 0 : next - 1, false)) {
        Log::Error(Event::General, "Failed to open Action Journal file");
    }
}

bool ActionJournal::Impl::fileExists(std::uint32_t number) const {
    struct stat info {};
    return ::fstatat(directoryFd_, fileName(number).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

bool ActionJournal::Impl::openFile(std::uint32_t number, bool truncate) {
    // The old file is closed whatever follows. If the open fails, fileFd_ stays -1 and fileIndex_
    // and size_ keep their old values.
    closeFile();
    const std::string name = fileName(number);
    // Never through a link; a file we start is new and ours alone.
    int fd = -1;
    // O_EXCL fails on a name that exists, so an old file of this number has to be removed first.
    if (truncate) {
        ::unlinkat(directoryFd_, name.c_str(), 0);
        fd = ::openat(directoryFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } else {
        // O_NONBLOCK keeps the open from waiting on a pipe of this name; the regular file check
        // below would turn such a thing away.
        fd = ::openat(directoryFd_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(directoryFd_, name.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
    }
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        failed_ = true;
        return false;
    }
    fileFd_ = fd;
    failed_ = false;
    fileIndex_ = number;
    // Bytes already in a continued file count toward the size limit.
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// May be called with no file open. close can report a late write error, hence the flag; a
// successful openFile clears it again.
void ActionJournal::Impl::closeFile() {
    if (fileFd_ >= 0 && ::close(fileFd_) != 0) {
        failed_ = true;
    }
    fileFd_ = -1;
}

// Drops the oldest file and moves the others down; answers the number after the last one moved.
std::uint32_t ActionJournal::Impl::shiftFiles() {
    ::unlinkat(directoryFd_, fileName(0).c_str(), 0);
    // Gaps close on the way. With a maxFileCount of 3, files 0, 1 and 2 become 0 and 1 and the
    // answer is 2; files 0 and 2 become just 0 and the answer is 1. With a count of 1 nothing
    // moves and the answer is 0.
    std::uint32_t next = 0;
    for (std::uint32_t j = 1; j < options_.maxFileCount; ++j) {
        if (fileExists(j)) {
            ::renameat(directoryFd_, fileName(j).c_str(), directoryFd_, fileName(next).c_str());
            ++next;
        }
    }
    return next;
}

void ActionJournal::Impl::appendLine(const std::string& text) {
    if (text.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(fileMutex_);
    // The line break counts too: with a limit of 100 and 90 bytes written, a text of 9 still fits
    // and one of 10 starts another file. A text longer than the limit gets a new file and is
    // written whole.
    const std::uint64_t needed = size_ + text.size() + 1;
    if (needed > options_.maxFileSize || failed_ || fileFd_ < 0) {
        closeFile();
        std::uint32_t next = fileIndex_ + 1;
        if (next >= options_.maxFileCount) {
            next = shiftFiles();
        }
        if (!openFile(next, true)) {
            return;
        }
    }
    std::string line = text;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the loop goes on from the rest; a call interrupted
    // by a signal before it wrote anything is repeated.
    while (left > 0) {
        const ssize_t written = ::write(fileFd_, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The rest of this line is lost and a part may stay in the file. The flag makes the
            // next record start another file, so it is not joined to that part.
            failed_ = true;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The size on disk: the line that opened a file counts toward it too.
    size_ += line.size();
}

void ActionJournal::Impl::post(const char* name) {
    post(name, makeHeader(), nullptr);
}

void ActionJournal::Impl::post(const char* name, std::function<void(ActionJournalRecord&)> fill) {
    post(name, makeHeader(), std::move(fill));
}

void ActionJournal::Impl::post(const char* name, const ActionJournalHeader& header,
                               std::function<void(ActionJournalRecord&)> fill) {
    // The task keeps `name` as a bare pointer, so it must outlive the task; the callers pass
    // string literals. The header is copied and `fill` moved in, so neither depends on the
    // caller's stack.
    scheduler_->schedule(owner_, [this, name, header, fill = std::move(fill)] {
        ActionJournalRecord record(name, header);
        if (fill) {
            fill(record);
        }
        writeRecord(record);
    });
}

void ActionJournal::Impl::writeRecord(ActionJournalRecord& record) {
    appendLine(record.toText());
}

void ActionJournal::Impl::flush() {
    scheduler_->waitUntilDrained(owner_);
}

ActionJournalHeader ActionJournal::Impl::makeHeader() const {
    ActionJournalHeader header;
    header.time = std::chrono::duration_cast<Milliseconds>(Clock::now().time_since_epoch()).count();
    header.clientName = client_.name();
    header.clientVersion = client_.version();
    // After forgetMap the style fields stay empty, and the record leaves empty fields out.
    if (map_ != nullptr) {
        const style::Style& style = map_->getStyle();
        header.styleName = style.getName();
        header.styleURL = redact(style.getURL());
    }
    return header;
}

// ActionJournal

std::unique_ptr<ActionJournal> ActionJournal::create(const Map& map, const Options& options,
                                                     const ClientOptions& client,
                                                     const ResourceOptions& resources) {
    Impl::Secrets secrets;
    secrets.parameters = {"access_token", "api_key", "apikey", "key", "token"};
    const std::string& parameter = resources.tileServerOptions().apiKeyParameter();
    // The configured parameter name is added only if the usual ones do not include it already.
    if (!parameter.empty() && std::find(secrets.parameters.begin(), secrets.parameters.end(), parameter) ==
                                  secrets.parameters.end()) {
        secrets.parameters.push_back(parameter);
    }
    secrets.key = resources.apiKey();
    try {
        auto journal = std::unique_ptr<ActionJournal>(
            new ActionJournal(std::make_unique<Impl>(&map, options, client, std::move(secrets))));
        journal->impl_->post("onMapCreate");
        return journal;
    } catch (const std::exception& e) {
        Log::Error(Event::General, std::string("The action journal is off: ") + e.what());
        return nullptr;
    }
}

ActionJournal::ActionJournal(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}

ActionJournal::~ActionJournal() {
    // impl_ is destroyed after this body, and its destructor drains the queue, so the record
    // posted here is still written.
    ActionJournalHeader header;
    if (impl_->closingHeader) {
        header = *impl_->closingHeader;
    } else {
        header = impl_->makeHeader();
    }
    impl_->post("onMapDestroy", header, nullptr);
}

MapObserver& ActionJournal::observer() {
    return *impl_;
}

void ActionJournal::mapWillBeDestroyed() {
    // Has to precede forgetMap, which clears the pointer that makeHeader reads the style through.
    impl_->closingHeader = impl_->makeHeader();
    impl_->forgetMap();
}

const std::string& ActionJournal::directory() const {
    return impl_->directory();
}

} // namespace vlr::util
