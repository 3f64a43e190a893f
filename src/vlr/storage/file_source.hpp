#pragma once

#include <vlr/storage/resource.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/storage/resource_transform.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/util/client_options.hpp>
#include <vlr/util/feature.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vlr {

// The handle of a running request; destroying it cancels the request, and the
// callback is not called after that.
class AsyncRequest {
public:
    AsyncRequest() = default;
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;
    virtual ~AsyncRequest() = default;
};

enum class FileSourceType : std::uint8_t {
    Asset = 0,
    Database = 1,
    LocalFile = 2,
    Network = 3,
    MBTiles = 4,
    PMTiles = 5,
    ResourceLoader = 6,
};

// A provider of resources. Callbacks run on the thread that called request.
class FileSource {
public:
    using Callback = std::function<void(Response)>;

    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    virtual ~FileSource() = default;

    virtual std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) = 0;
    // Offers another source's answer for storing; `done` runs once stored.
    virtual void forward(const Resource&, const Response&, std::function<void()> /*done*/) {}
    virtual bool canServeCacheOnly() const { return false; }
    virtual bool canRequest(const Resource& resource) const = 0;
    virtual void pause() {}
    virtual void resume() {}
    virtual void setProperty(const std::string& /*key*/, const Value& /*value*/) {}
    virtual Value getProperty(const std::string& /*key*/) const { return {}; }
    virtual void setResourceTransform(ResourceTransform /*transform*/) {}
    virtual void setResourceOptions(ResourceOptions options) = 0;
    virtual ResourceOptions getResourceOptions() = 0;
    virtual void setClientOptions(ClientOptions options) = 0;
    virtual ClientOptions getClientOptions() = 0;
};

} // namespace vlr
