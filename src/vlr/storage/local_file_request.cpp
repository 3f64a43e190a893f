#include <vlr/storage/local_file_request.hpp>

#include <vlr/storage/resource_limits.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vlr {

namespace {

using Reason = Response::Error::Reason;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd_)
        : fd(fd_) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    const int fd;
};

// Up to `length` bytes from `offset`; fewer when the file has shrunk since.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t length) {
    std::string data(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, data.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    data.resize(done);
    return data;
}

Response errorResponse(Reason reason, std::string message = {}) {
    Response response;
    response.error = std::make_unique<Response::Error>(reason, std::move(message));
    return response;
}

Response readLocalFile(const std::string& path,
                       const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange) {
    // Opened without blocking and checked on the open descriptor: a FIFO
    // without a writer would hold this thread for good, and a device such as
    // /dev/zero never ends.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) {
        if (errno == ENOENT) {
            return errorResponse(Reason::NotFound);
        }
        return errorResponse(Reason::Other, "Cannot read file " + path);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return errorResponse(Reason::Other, "Cannot read file " + path);
    }
    if (S_ISDIR(info.st_mode)) {
        return errorResponse(Reason::NotFound);
    }
    if (!S_ISREG(info.st_mode)) {
        return errorResponse(Reason::Other, "Cannot read file " + path);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (dataRange) {
        if (dataRange->first > dataRange->second) {
            return errorResponse(Reason::Other, "Cannot read file " + path);
        }
        // A range that runs past the end of the file gives the bytes that are
        // there, as a web server answers it, rather than padding or failing.
        first = std::min(dataRange->first, size);
        length = first == size ? 0 : std::min(dataRange->second, size - 1) - first + 1;
    }
    if (length > maxResourceSize) {
        return errorResponse(Reason::Other, resourceTooLargeMessage());
    }
    auto data = readAt(file.fd, first, length);
    if (!data) {
        return errorResponse(Reason::Other, "Cannot read file " + path);
    }
    Response response;
    response.data = std::make_shared<const std::string>(std::move(*data));
    return response;
}

} // namespace

void requestLocalFile(const std::string& path, const ActorRef<FileSourceRequest>& request,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange) {
    request.invoke(&FileSourceRequest::setResponse, readLocalFile(path, dataRange));
}

} // namespace vlr
