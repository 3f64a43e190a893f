#include <vlr/storage/local_file_source.hpp>

#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/local_file_request.hpp>
#include <vlr/util/thread.hpp>
#include <vlr/util/url.hpp>

#include <mutex>

namespace vlr {

namespace {

constexpr std::string_view fileProtocol = "file://";

} // namespace

class LocalFileSource::Impl {
public:
    Impl(const ResourceOptions& resourceOptions_, const ClientOptions& clientOptions_)
        : resourceOptions(resourceOptions_)
        , clientOptions(clientOptions_) {}

    void request(const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        const bool isFileURL = resource.url.starts_with(fileProtocol);
        const std::string path =
            isFileURL ? util::urlDecode(std::string_view(resource.url).substr(fileProtocol.size()))
                      : std::string();
        // A NUL byte ("%00") would silently cut the path short.
        if (!isFileURL || path.find('\0') != std::string::npos) {
            Response response;
            response.error =
                std::make_unique<Response::Error>(Response::Error::Reason::Other, "Invalid file URL");
            ref.invoke(&FileSourceRequest::setResponse, response);
            return;
        }
        requestLocalFile(path, ref, resource.dataRange);
    }

    void setResourceOptions(const ResourceOptions& options) {
        std::lock_guard lock(resourceOptionsMutex);
        resourceOptions = options;
    }

    ResourceOptions getResourceOptions() {
        std::lock_guard lock(resourceOptionsMutex);
        return resourceOptions;
    }

    void setClientOptions(const ClientOptions& options) {
        std::lock_guard lock(clientOptionsMutex);
        clientOptions = options;
    }

    ClientOptions getClientOptions() {
        std::lock_guard lock(clientOptionsMutex);
        return clientOptions;
    }

private:
    std::mutex resourceOptionsMutex;
    ResourceOptions resourceOptions;
    std::mutex clientOptionsMutex;
    ClientOptions clientOptions;
};

LocalFileSource::LocalFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : thread(std::make_unique<util::Thread<Impl>>("LocalFileSource", platform::threadPriorityFile,
                                                  resourceOptions, clientOptions)) {}

LocalFileSource::~LocalFileSource() = default;

std::unique_ptr<AsyncRequest> LocalFileSource::request(const Resource& resource, Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    thread->actor().invoke(&Impl::request, resource, request->actor());
    return request;
}

bool LocalFileSource::canRequest(const Resource& resource) const {
    return resource.url.starts_with(fileProtocol);
}

void LocalFileSource::pause() {
    thread->pause();
}

void LocalFileSource::resume() {
    thread->resume();
}

void LocalFileSource::setResourceOptions(ResourceOptions options) {
    thread->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions LocalFileSource::getResourceOptions() {
    return thread->actor().ask(&Impl::getResourceOptions).get();
}

void LocalFileSource::setClientOptions(ClientOptions options) {
    thread->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions LocalFileSource::getClientOptions() {
    return thread->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
