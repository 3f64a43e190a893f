#include <vlr/util/client_options.hpp>

namespace vlr {

struct ClientOptions::Impl {
    std::string name;
    std::string version;
};

ClientOptions::ClientOptions()
    : impl(std::make_unique<Impl>()) {}
ClientOptions::~ClientOptions() = default;

ClientOptions::ClientOptions(const ClientOptions& other)
    : impl(std::make_unique<Impl>(*other.impl)) {}

ClientOptions& ClientOptions::operator=(const ClientOptions& other) {
    // The copy is made before the old record goes, so self-assignment is harmless.
    impl = std::make_unique<Impl>(*other.impl);
    return *this;
}

ClientOptions& ClientOptions::withName(std::string name_) {
    impl->name = std::move(name_);
    return *this;
}

const std::string& ClientOptions::name() const {
    return impl->name;
}

ClientOptions& ClientOptions::withVersion(std::string version_) {
    impl->version = std::move(version_);
    return *this;
}

const std::string& ClientOptions::version() const {
    return impl->version;
}

} // namespace vlr
