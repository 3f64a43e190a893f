#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/storage/file_source.hpp>

#include <functional>
#include <memory>

namespace vlr {

// The request handle of the threaded file sources. It lives on the asking
// thread; answers reach it through its mailbox there and never after it is
// destroyed.
class FileSourceRequest final : public AsyncRequest {
public:
    explicit FileSourceRequest(FileSource::Callback callback);
    ~FileSourceRequest() override;

    void onCancel(std::function<void()>&& hook);
    // The asking thread; the callback may destroy this request.
    void setResponse(const Response& response);

    ActorRef<FileSourceRequest> actor();

private:
    FileSource::Callback responseCallback_;
    std::function<void()> cancelCallback_;
    std::shared_ptr<Mailbox> mailbox_;
};

} // namespace vlr
