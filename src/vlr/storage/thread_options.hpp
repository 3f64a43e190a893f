#pragma once

#include <vlr/storage/resource_options.hpp>
#include <vlr/util/client_options.hpp>

#include <mutex>
#include <utility>

namespace vlr::detail {

// The options a file source's thread side keeps. The source sets and asks
// for them from any thread through its actor; each has its own lock.
class ThreadOptions {
public:
    ThreadOptions(ResourceOptions resourceOptions, ClientOptions clientOptions)
        : resourceOptions_(std::move(resourceOptions))
        , clientOptions_(std::move(clientOptions)) {}

    void setResourceOptions(const ResourceOptions& options) {
        std::lock_guard lock(resourceOptionsMutex_);
        resourceOptions_ = options;
    }

    ResourceOptions getResourceOptions() {
        std::lock_guard lock(resourceOptionsMutex_);
        return resourceOptions_;
    }

    void setClientOptions(const ClientOptions& options) {
        std::lock_guard lock(clientOptionsMutex_);
        clientOptions_ = options;
    }

    ClientOptions getClientOptions() {
        std::lock_guard lock(clientOptionsMutex_);
        return clientOptions_;
    }

private:
    std::mutex resourceOptionsMutex_;
    ResourceOptions resourceOptions_;
    std::mutex clientOptionsMutex_;
    ClientOptions clientOptions_;
};

} // namespace vlr::detail
