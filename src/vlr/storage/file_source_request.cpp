#include <vlr/storage/file_source_request.hpp>

#include <vlr/actor/scheduler.hpp>

namespace vlr {

FileSourceRequest::FileSourceRequest(FileSource::Callback callback)
    : responseCallback(std::move(callback))
    , mailbox(std::make_shared<Mailbox>(*Scheduler::getCurrent(true))) {}

FileSourceRequest::~FileSourceRequest() {
    if (cancelCallback) {
        cancelCallback();
    }
    mailbox->close();
    mailbox.reset();
}

void FileSourceRequest::onCancel(std::function<void()>&& hook) {
    cancelCallback = std::move(hook);
}

void FileSourceRequest::setResponse(const Response& response) {
    // The callback may destroy this request while it runs.
    auto callback = responseCallback;
    callback(response);
}

ActorRef<FileSourceRequest> FileSourceRequest::actor() {
    return ActorRef<FileSourceRequest>(*this, mailbox);
}

} // namespace vlr
