#pragma once

#include <vlr/storage/file_source.hpp>

#include <memory>

namespace vlr {

// Answers resources from the network on its own thread, "OnlineFileSource":
// provider URLs are rewritten for the configured tile server, at most a limit
// of requests (20) are in flight, Regular before Low, failures are retried
// with back-off, answers refresh when they expire, and requests wait while the
// process is offline. Any thread may call it.
class OnlineFileSource final : public FileSource {
public:
    OnlineFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~OnlineFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canRequest(const Resource& resource) const override;
    void pause() override;
    void resume() override;
    void setProperty(const std::string& key, const Value& value) override;
    Value getProperty(const std::string& key) const override;
    void setResourceTransform(ResourceTransform transform) override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    class Impl;
    class Worker;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
