/*
 * Keeps the option values in a heap-allocated Impl that each object owns alone. Setters change it
 * in place and return the object for chaining, while the string getters hand out references into
 * it. Nothing here locks, so sharing one object between threads needs a lock outside.
 */
#include <vlr/storage/resource_options.hpp>

namespace vlr {

class ResourceOptions::Impl {
public:
    std::string apiKey;
    TileServerOptions tileServerOptions;
    // SQLite's name for a database held in memory.
    std::string cachePath = ":memory:";
    std::string assetPath = ".";
    // The product, 52,428,800, is computed as int before it widens; one of 2^31 or more would need
    // a 64-bit operand.
    std::uint64_t maximumCacheSize = 50 * 1024 * 1024;
    std::uint64_t context = 0;
};

ResourceOptions::ResourceOptions()
    : impl_(std::make_unique<Impl>()) {}
ResourceOptions::ResourceOptions(const ResourceOptions& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
// Moves the contents into a new Impl rather than taking the pointer, so the source keeps a valid
// Impl and can still be read or assigned.
ResourceOptions::ResourceOptions(ResourceOptions&& other)
    : impl_(std::make_unique<Impl>(std::move(*other.impl_))) {}
ResourceOptions& ResourceOptions::operator=(const ResourceOptions& other) {
    if (this != &other) {
        // The copy is complete before the old Impl goes, so a failed allocation leaves this object
        // unchanged. References from earlier getters dangle afterwards.
        auto copy = std::make_unique<Impl>(*other.impl_);
        impl_ = std::move(copy);
    }
    return *this;
}
ResourceOptions& ResourceOptions::operator=(ResourceOptions&& other) {
    if (this != &other) {
        *impl_ = std::move(*other.impl_);
    }
    return *this;
}
// Defined where Impl is complete, as unique_ptr needs in order to delete it.
ResourceOptions::~ResourceOptions() = default;

const std::string& ResourceOptions::apiKey() const {
    return impl_->apiKey;
}
ResourceOptions& ResourceOptions::setApiKey(std::string value) {
    impl_->apiKey = std::move(value);
    return *this;
}
const TileServerOptions& ResourceOptions::tileServerOptions() const {
    return impl_->tileServerOptions;
}
ResourceOptions& ResourceOptions::setTileServerOptions(TileServerOptions value) {
    impl_->tileServerOptions = std::move(value);
    return *this;
}
const std::string& ResourceOptions::cachePath() const {
    return impl_->cachePath;
}
ResourceOptions& ResourceOptions::setCachePath(std::string value) {
    impl_->cachePath = std::move(value);
    return *this;
}
const std::string& ResourceOptions::assetPath() const {
    return impl_->assetPath;
}
ResourceOptions& ResourceOptions::setAssetPath(std::string value) {
    impl_->assetPath = std::move(value);
    return *this;
}
std::uint64_t ResourceOptions::maximumCacheSize() const {
    return impl_->maximumCacheSize;
}
ResourceOptions& ResourceOptions::setMaximumCacheSize(std::uint64_t value) {
    impl_->maximumCacheSize = value;
    return *this;
}
std::uint64_t ResourceOptions::context() const {
    return impl_->context;
}
ResourceOptions& ResourceOptions::setContext(std::uint64_t value) {
    impl_->context = value;
    return *this;
}

} // namespace vlr
