#include <vlr/storage/local_file_source.hpp>

#include <vlr/storage/file_source_thread_impl.hpp>
#include <vlr/util/url.hpp>

#include <optional>
#include <string>

namespace vlr {

namespace {

constexpr std::string_view fileProtocol = "file://";

} // namespace

class LocalFileSource::Impl : public detail::FileSourceThreadImpl {
public:
    Impl(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
        : FileSourceThreadImpl(resourceOptions, clientOptions, "Invalid file URL",
                               [](const std::string& url) -> std::optional<std::string> {
                                   if (!url.starts_with(fileProtocol)) {
                                       return std::nullopt;
                                   }
                                   std::string path =
                                       util::urlDecode(std::string_view(url).substr(fileProtocol.size()));
                                   // A NUL byte ("%00") would silently cut the path short.
                                   if (path.find('\0') != std::string::npos) {
                                       return std::nullopt;
                                   }
                                   return path;
                               }) {}
};

LocalFileSource::LocalFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : thread_(detail::startFileSourceThread<Impl>("LocalFileSource", resourceOptions, clientOptions)) {}

LocalFileSource::~LocalFileSource() = default;

std::unique_ptr<AsyncRequest> LocalFileSource::request(const Resource& resource, Callback callback) {
    return detail::requestFromFileSourceThread(*thread_, resource, std::move(callback));
}

bool LocalFileSource::canRequest(const Resource& resource) const {
    return resource.url.starts_with(fileProtocol);
}

void LocalFileSource::pause() {
    thread_->pause();
}

void LocalFileSource::resume() {
    thread_->resume();
}

void LocalFileSource::setResourceOptions(ResourceOptions options) {
    thread_->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions LocalFileSource::getResourceOptions() {
    return thread_->actor().ask(&Impl::getResourceOptions).get();
}

void LocalFileSource::setClientOptions(ClientOptions options) {
    thread_->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions LocalFileSource::getClientOptions() {
    return thread_->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
