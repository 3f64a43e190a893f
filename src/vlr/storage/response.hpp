/*
 * Holds the outcome of a request: a body with its caching details, an error, or flags for answers
 * without a new body. The fields are independent, and nothing here stops an error and data from
 * being set together.
 */
#pragma once

#include <vlr/storage/resource.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {

// The answer to a resource request.
class Response {
public:
    class Error {
    public:
        enum class Reason : std::uint8_t {
            Success = 1,
            NotFound = 2,
            Server = 3,
            Connection = 4,
            RateLimit = 5,
            Other = 6,
        };

        Error(Reason reason, std::string message = {}, std::optional<Timestamp> retryAfter = std::nullopt);

        Reason reason;
        std::string message;
        std::optional<Timestamp> retryAfter;
    };

    Response() = default;
    Response(const Response& other);
    // Moves hand over the error pointer and cannot throw, so a growing vector moves responses
    // instead of copying them.
    Response(Response&& other) noexcept = default;
    Response& operator=(const Response& other);
    Response& operator=(Response&& other) noexcept = default;

    // Whether a cached copy may be handed out before it is revalidated.
    bool isUsable() const;

    // Null means that no error occurred.
    std::unique_ptr<const Error> error;
    bool noContent = false;
    bool notModified = false;
    bool mustRevalidate = false;
    // Shared by all copies of the response, so it must not change once set.
    std::shared_ptr<const std::string> data;
    std::optional<Timestamp> modified;
    std::optional<Timestamp> expires;
    std::optional<std::string> etag;
};

} // namespace vlr
