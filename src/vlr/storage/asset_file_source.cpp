/*
 * Turns an asset URL into a file path under one folder and leaves the loading to a worker thread.
 * A request passes from the caller's thread through the actor to Impl, whose base class calls the
 * lambda given to its constructor to map the URL to a path. The lambda checks the scheme first and
 * the decoded rest second, and gives no path when either check fails.
 */
#include <vlr/storage/asset_file_source.hpp>

#include <vlr/storage/file_source_thread_impl.hpp>
#include <vlr/util/url.hpp>

#include <optional>

namespace vlr {

namespace {

constexpr std::string_view assetProtocol = "asset://";

// The decoded rest of an asset URL, or nothing when it could leave the asset
// folder: a ".." segment (also spelt "%2e%2e") climbs out of it, and a NUL
// byte ("%00") would cut the path short.
std::optional<std::string> assetRelativePath(const std::string& url) {
    // The caller has checked the prefix, without which substr could throw for a short URL.
    // Decoding comes before the checks, so escaped dots and slashes are judged in their final
    // form.
    std::string rest = util::urlDecode(std::string_view(url).substr(assetProtocol.size()));
    if (rest.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // For "a/../b" the segments are "a" at 0 and ".." at 2, which ends the search. Whole segments
    // are compared, so a name such as "a..b" passes.
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        if (std::string_view(rest).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        // After the last segment this is size + 1, which ends the loop.
        start = end + 1;
    }
    return rest;
}

} // namespace

class AssetFileSource::Impl : public detail::FileSourceThreadImpl {
public:
    // The asset folder is fixed when the thread starts; later options do not move it.
    Impl(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
        : FileSourceThreadImpl(
              resourceOptions, clientOptions, "Invalid asset URL",
              [root = resourceOptions.assetPath()](const std::string& url) -> std::optional<std::string> {
                  if (!url.starts_with(assetProtocol)) {
                      return std::nullopt;
                  }
                  const std::optional<std::string> relative = assetRelativePath(url);
                  if (!relative) {
                      return std::nullopt;
                  }
                  return root + "/" + *relative;
              }) {}
};

AssetFileSource::AssetFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : thread_(detail::startFileSourceThread<Impl>("AssetFileSource", resourceOptions, clientOptions)) {}

// Defined here because destroying the thread needs the complete Impl, which the header only
// declares.
AssetFileSource::~AssetFileSource() = default;

std::unique_ptr<AsyncRequest> AssetFileSource::request(const Resource& resource, Callback callback) {
    return detail::requestFromFileSourceThread(*thread_, resource, std::move(callback));
}

bool AssetFileSource::canRequest(const Resource& resource) const {
    return resource.url.starts_with(assetProtocol);
}

void AssetFileSource::pause() {
    thread_->pause();
}

void AssetFileSource::resume() {
    thread_->resume();
}

void AssetFileSource::setResourceOptions(ResourceOptions options) {
    thread_->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions AssetFileSource::getResourceOptions() {
    // Blocks the calling thread until the worker has answered.
    return thread_->actor().ask(&Impl::getResourceOptions).get();
}

void AssetFileSource::setClientOptions(ClientOptions options) {
    thread_->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions AssetFileSource::getClientOptions() {
    return thread_->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
