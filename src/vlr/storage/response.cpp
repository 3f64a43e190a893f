/*
 * Implements copying of responses and the check on whether one may be served.
 */
#include <vlr/storage/response.hpp>

namespace vlr {

Response::Error::Error(Reason reason_, std::string message_, std::optional<Timestamp> retryAfter_)
    : reason(reason_)
    , message(std::move(message_))
    , retryAfter(retryAfter_) {}

// The error is owned by a unique_ptr and must be cloned; the body is immutable, so only its
// pointer is shared.
Response::Response(const Response& other)
    : error(other.error ? std::make_unique<const Error>(*other.error) : nullptr)
    , noContent(other.noContent)
    , notModified(other.notModified)
    , mustRevalidate(other.mustRevalidate)
    , data(other.data)
    , modified(other.modified)
    , expires(other.expires)
    , etag(other.etag) {}

Response& Response::operator=(const Response& other) {
    if (this != &other) {
        Response copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// An expired response stays usable unless mustRevalidate is set. With it set, a missing expiry or
// one equal to the current second answers false.
bool Response::isUsable() const {
    return !mustRevalidate || (expires && *expires > util::now());
}

} // namespace vlr
