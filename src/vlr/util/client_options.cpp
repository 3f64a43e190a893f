/*
 * Holds a name and a version behind a pointer that each object owns alone, so copies are deep and
 * later changes to one never show in another.
 */
#include <vlr/util/client_options.hpp>

namespace vlr {

struct ClientOptions::Impl {
    std::string name;
    std::string version;
};

ClientOptions::ClientOptions()
    : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
ClientOptions::~ClientOptions() = default;

ClientOptions::ClientOptions(const ClientOptions& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}

// Assignment replaces the record, so references obtained earlier from name() or version() dangle
// afterwards.
ClientOptions& ClientOptions::operator=(const ClientOptions& other) {
    // The copy is made before the old record goes, so self-assignment is harmless.
    impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}

ClientOptions& ClientOptions::withName(std::string name) {
    impl_->name = std::move(name);
    return *this;
}

const std::string& ClientOptions::name() const {
    return impl_->name;
}

ClientOptions& ClientOptions::withVersion(std::string version) {
    impl_->version = std::move(version);
    return *this;
}

const std::string& ClientOptions::version() const {
    return impl_->version;
}

} // namespace vlr
