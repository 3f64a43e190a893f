#pragma once

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/local_file_request.hpp>
#include <vlr/storage/thread_options.hpp>
#include <vlr/util/thread.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vlr::detail {

// The thread side shared by the sources that read files straight from disk.
// They differ only in how a URL becomes a path and in the text sent back when
// it cannot.
class FileSourceThreadImpl : public ThreadOptions {
public:
    // The path a URL names, or nothing when the URL is not one this source serves.
    using ToPath = std::function<std::optional<std::string>(const std::string& url)>;

    FileSourceThreadImpl(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions,
                         std::string invalidURLMessage, ToPath toPath)
        : ThreadOptions(resourceOptions, clientOptions)
        , invalidURLMessage_(std::move(invalidURLMessage))
        , toPath_(std::move(toPath)) {}

    void request(const Resource& resource, const ActorRef<FileSourceRequest>& ref) {
        const std::optional<std::string> path = toPath_(resource.url);
        if (!path) {
            Response response;
            response.error =
                std::make_unique<Response::Error>(Response::Error::Reason::Other, invalidURLMessage_);
            ref.invoke(&FileSourceRequest::setResponse, response);
            return;
        }
        requestLocalFile(*path, ref, resource.dataRange);
    }

private:
    const std::string invalidURLMessage_;
    const ToPath toPath_;
};

template <class Impl>
std::unique_ptr<util::Thread<Impl>> startFileSourceThread(const char* name,
                                                          const ResourceOptions& resourceOptions,
                                                          const ClientOptions& clientOptions) {
    return std::make_unique<util::Thread<Impl>>(name, platform::threadPriorityFile, resourceOptions,
                                                clientOptions);
}

template <class Impl>
std::unique_ptr<AsyncRequest> requestFromFileSourceThread(util::Thread<Impl>& thread,
                                                          const Resource& resource,
                                                          FileSource::Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    thread.actor().invoke(&Impl::request, resource, request->actor());
    return request;
}

} // namespace vlr::detail
