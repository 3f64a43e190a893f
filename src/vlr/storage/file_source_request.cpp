/*
 * Delivers a file source's answer to the callback of one request, and runs the cancel hook when
 * the request is destroyed.
 */
#include <vlr/storage/file_source_request.hpp>

#include <vlr/actor/scheduler.hpp>

namespace vlr {

FileSourceRequest::FileSourceRequest(FileSource::Callback callback)
    : responseCallback_(std::move(callback))
    , mailbox_(std::make_shared<Mailbox>(*Scheduler::getCurrent(true))) {}

FileSourceRequest::~FileSourceRequest() {
    // Runs after an answer too, since setResponse leaves the hook set, so the hook must cope with
    // finished work.
    if (cancelCallback_) {
        cancelCallback_();
    }
    mailbox_->close();
    mailbox_.reset();
}

void FileSourceRequest::onCancel(std::function<void()>&& hook) {
    cancelCallback_ = std::move(hook);
}

void FileSourceRequest::setResponse(const Response& response) {
    // The callback may destroy this request while it runs.
    auto callback = responseCallback_;
    callback(response);
}

ActorRef<FileSourceRequest> FileSourceRequest::actor() {
    return ActorRef<FileSourceRequest>(*this, mailbox_);
}

} // namespace vlr
