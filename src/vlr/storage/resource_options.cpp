#include <vlr/storage/resource_options.hpp>

namespace vlr {

class ResourceOptions::Impl {
public:
    std::string apiKey;
    TileServerOptions tileServerOptions;
    std::string cachePath = ":memory:";
    std::string assetPath = ".";
    std::uint64_t maximumCacheSize = 50 * 1024 * 1024;
    std::uint64_t context = 0;
};

ResourceOptions::ResourceOptions()
    : impl(std::make_unique<Impl>()) {}
ResourceOptions::ResourceOptions(const ResourceOptions& other)
    : impl(std::make_unique<Impl>(*other.impl)) {}
ResourceOptions::ResourceOptions(ResourceOptions&& other)
    : impl(std::make_unique<Impl>(std::move(*other.impl))) {}
ResourceOptions& ResourceOptions::operator=(const ResourceOptions& other) {
    if (this != &other) {
        auto copy = std::make_unique<Impl>(*other.impl);
        impl = std::move(copy);
    }
    return *this;
}
ResourceOptions& ResourceOptions::operator=(ResourceOptions&& other) {
    if (this != &other) {
        *impl = std::move(*other.impl);
    }
    return *this;
}
ResourceOptions::~ResourceOptions() = default;

const std::string& ResourceOptions::apiKey() const {
    return impl->apiKey;
}
ResourceOptions& ResourceOptions::setApiKey(std::string value) {
    impl->apiKey = std::move(value);
    return *this;
}
const TileServerOptions& ResourceOptions::tileServerOptions() const {
    return impl->tileServerOptions;
}
ResourceOptions& ResourceOptions::setTileServerOptions(TileServerOptions value) {
    impl->tileServerOptions = std::move(value);
    return *this;
}
const std::string& ResourceOptions::cachePath() const {
    return impl->cachePath;
}
ResourceOptions& ResourceOptions::setCachePath(std::string value) {
    impl->cachePath = std::move(value);
    return *this;
}
const std::string& ResourceOptions::assetPath() const {
    return impl->assetPath;
}
ResourceOptions& ResourceOptions::setAssetPath(std::string value) {
    impl->assetPath = std::move(value);
    return *this;
}
std::uint64_t ResourceOptions::maximumCacheSize() const {
    return impl->maximumCacheSize;
}
ResourceOptions& ResourceOptions::setMaximumCacheSize(std::uint64_t value) {
    impl->maximumCacheSize = value;
    return *this;
}
std::uint64_t ResourceOptions::context() const {
    return impl->context;
}
ResourceOptions& ResourceOptions::setContext(std::uint64_t value) {
    impl->context = value;
    return *this;
}

} // namespace vlr
