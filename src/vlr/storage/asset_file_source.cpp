#include <vlr/storage/asset_file_source.hpp>

#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/local_file_request.hpp>
#include <vlr/util/thread.hpp>
#include <vlr/util/url.hpp>

#include <mutex>
#include <optional>

namespace vlr {

namespace {

constexpr std::string_view assetProtocol = "asset://";

// The decoded rest of an asset URL, or nothing when it could leave the asset
// folder: a ".." segment (also spelt "%2e%2e") climbs out of it, and a NUL
// byte ("%00") would cut the path short.
std::optional<std::string> assetRelativePath(const std::string& url) {
    std::string rest = util::urlDecode(std::string_view(url).substr(assetProtocol.size()));
    if (rest.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        if (std::string_view(rest).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return rest;
}

} // namespace

class AssetFileSource::Impl {
public:
    Impl(const ResourceOptions& resourceOptions_, const ClientOptions& clientOptions_)
        : root(resourceOptions_.assetPath())
        , resourceOptions(resourceOptions_)
        , clientOptions(clientOptions_) {}

    void request(const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        const std::optional<std::string> relative =
            resource.url.starts_with(assetProtocol) ? assetRelativePath(resource.url) : std::nullopt;
        if (!relative) {
            Response response;
            response.error =
                std::make_unique<Response::Error>(Response::Error::Reason::Other, "Invalid asset URL");
            ref.invoke(&FileSourceRequest::setResponse, response);
            return;
        }
        requestLocalFile(root + "/" + *relative, ref, resource.dataRange);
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
    // Fixed when the thread starts; later options do not move it.
    const std::string root;
    std::mutex resourceOptionsMutex;
    ResourceOptions resourceOptions;
    std::mutex clientOptionsMutex;
    ClientOptions clientOptions;
};

AssetFileSource::AssetFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : thread(std::make_unique<util::Thread<Impl>>("AssetFileSource", platform::threadPriorityFile,
                                                  resourceOptions, clientOptions)) {}

AssetFileSource::~AssetFileSource() = default;

std::unique_ptr<AsyncRequest> AssetFileSource::request(const Resource& resource, Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    thread->actor().invoke(&Impl::request, resource, request->actor());
    return request;
}

bool AssetFileSource::canRequest(const Resource& resource) const {
    return resource.url.starts_with(assetProtocol);
}

void AssetFileSource::pause() {
    thread->pause();
}

void AssetFileSource::resume() {
    thread->resume();
}

void AssetFileSource::setResourceOptions(ResourceOptions options) {
    thread->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions AssetFileSource::getResourceOptions() {
    return thread->actor().ask(&Impl::getResourceOptions).get();
}

void AssetFileSource::setClientOptions(ClientOptions options) {
    thread->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions AssetFileSource::getClientOptions() {
    return thread->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
