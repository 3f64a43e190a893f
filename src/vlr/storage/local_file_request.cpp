#include <vlr/storage/local_file_request.hpp>

#include <vlr/util/io.hpp>

#include <sys/stat.h>

#include <cerrno>

namespace vlr {

void requestLocalFile(const std::string& path, const ActorRef<FileSourceRequest>& request,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange) {
    Response response;
    struct stat info {};
    const int result = stat(path.c_str(), &info);
    if ((result == -1 && errno == ENOENT) || (result == 0 && S_ISDIR(info.st_mode))) {
        response.error = std::make_unique<Response::Error>(Response::Error::Reason::NotFound);
    } else if (auto data = util::readFile(path, dataRange)) {
        response.data = std::make_shared<const std::string>(std::move(*data));
    } else {
        response.error =
            std::make_unique<Response::Error>(Response::Error::Reason::Other, "Cannot read file " + path);
    }
    request.invoke(&FileSourceRequest::setResponse, response);
}

} // namespace vlr
