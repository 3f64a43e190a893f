#include <vlr/storage/local_file_request.hpp>

#include <vlr/util/io.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace vlr {

namespace {

// A range that runs past the end of the file gives the bytes that are there,
// as a web server answers it, rather than padding or failing.
std::optional<std::string>
readRange(const std::string& path, const struct stat& info, bool known,
          const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange) {
    if (!dataRange || !known || dataRange->first > dataRange->second) {
        return util::readFile(path, dataRange);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (dataRange->first >= size) {
        // Nothing to read, but an unreadable file is still an error.
        if (!std::ifstream(path, std::ios::binary)) {
            return std::nullopt;
        }
        return std::string();
    }
    return util::readFile(path, std::make_pair(dataRange->first, std::min(dataRange->second, size - 1)));
}

} // namespace

void requestLocalFile(const std::string& path, const ActorRef<FileSourceRequest>& request,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange) {
    Response response;
    struct stat info {};
    const int result = stat(path.c_str(), &info);
    if ((result == -1 && errno == ENOENT) || (result == 0 && S_ISDIR(info.st_mode))) {
        response.error = std::make_unique<Response::Error>(Response::Error::Reason::NotFound);
    } else if (auto data = readRange(path, info, result == 0, dataRange)) {
        response.data = std::make_shared<const std::string>(std::move(*data));
    } else {
        response.error =
            std::make_unique<Response::Error>(Response::Error::Reason::Other, "Cannot read file " + path);
    }
    request.invoke(&FileSourceRequest::setResponse, response);
}

} // namespace vlr
