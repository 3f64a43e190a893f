/*
 * Holds an optional URL-rewriting callable. Callers test the object as a bool first, then call
 * transform() and receive the new URL through their callback.
 */
#pragma once

#include <vlr/storage/resource.hpp>

#include <functional>
#include <string>

namespace vlr {

// Rewrites request URLs. The callable answers through `finished`, on
// whatever thread it chooses.
class ResourceTransform {
public:
    using FinishedCallback = std::function<void(const std::string&)>;
    using TransformCallback = std::function<void(Resource::Kind, const std::string&, FinishedCallback)>;

    ResourceTransform() = default;
    explicit ResourceTransform(TransformCallback callback)
        : transformCallback_(std::move(callback)) {}

    // Calling this without a callable throws std::bad_function_call. Nothing is returned, so code
    // that needs the result belongs in finished.
    void transform(Resource::Kind kind, const std::string& url, FinishedCallback finished) const {
        transformCallback_(kind, url, std::move(finished));
    }

    explicit operator bool() const { return static_cast<bool>(transformCallback_); }

private:
    TransformCallback transformCallback_;
};

} // namespace vlr
