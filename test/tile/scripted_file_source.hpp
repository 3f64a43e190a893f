/*
 * Stands in for a file source so that a test decides when and with what each request is answered.
 * request() appends to sent and returns a handle, and answer() runs the stored callback on the
 * calling thread. Entries are never removed, so an index stays valid for the whole test.
 */
#pragma once

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>

#include <memory>
#include <vector>

namespace vlr::test {

// Keeps every request with its callback for the test to answer.
class ScriptedFileSource final : public FileSource {
public:
    struct Sent {
        Resource resource;
        Callback callback;
        // Shared with the handle, so it can still be read after the handle is gone; each entry
        // gets its own flag.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    explicit ScriptedFileSource(bool cacheOnly_)
        : cacheOnly(cacheOnly_) {}

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        sent.push_back({resource, std::move(callback)});
        return std::make_unique<Handle>(sent.back().cancelled);
    }
    bool canServeCacheOnly() const override { return cacheOnly; }
    bool canRequest(const Resource&) const override { return true; }
    void setResourceOptions(ResourceOptions) override {}
    ResourceOptions getResourceOptions() override { return {}; }
    void setClientOptions(ClientOptions) override {}
    ClientOptions getClientOptions() override { return {}; }

    // A copy, since answering may send the next request.
    void answer(std::size_t index, const Response& response) {
        // sent.at() throws for an index that was never requested. The cancelled flag is not
        // consulted, so the callback runs even when its handle is gone.
        Callback callback = sent.at(index).callback;
        callback(response);
    }

    const bool cacheOnly;
    std::vector<Sent> sent;

private:
    class Handle final : public AsyncRequest {
    public:
        explicit Handle(std::shared_ptr<bool> cancelled_)
            : cancelled(std::move(cancelled_)) {}
        // Dropping the handle is what cancels a request, so the flag is set here.
        ~Handle() override { *cancelled = true; }
        std::shared_ptr<bool> cancelled;
    };
};

} // namespace vlr::test
