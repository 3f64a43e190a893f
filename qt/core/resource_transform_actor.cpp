#include "resource_transform_actor.hpp"

#include <vlr/actor/message.hpp>

#include <utility>

namespace QVellora {

ResourceTransformActor::Request::Request(std::string url, vlr::ResourceTransform::FinishedCallback finished)
    : url_(std::move(url))
    , finished_(std::move(finished)) {}

// A moved-from callback is only promised to be valid: the source is emptied by hand, so that
// it does not answer too.
ResourceTransformActor::Request::Request(Request&& other) noexcept
    : url_(std::move(other.url_))
    , finished_(std::exchange(other.finished_, nullptr)) {}

ResourceTransformActor::Request::~Request() {
    if (finished_) {
        finished_(url_);
    }
}

void ResourceTransformActor::Request::complete(const std::string& url) {
    if (auto finished = std::exchange(finished_, nullptr)) {
        finished(url);
    }
}

ResourceTransformActor::ResourceTransformActor(vlr::Scheduler& scheduler,
                                               Settings::ResourceTransformFunction function)
    : function_(std::move(function))
    , mailbox_(std::make_shared<vlr::Mailbox>(scheduler)) {}

ResourceTransformActor::~ResourceTransformActor() {
    mailbox_->close();
}

vlr::ResourceTransform ResourceTransformActor::makeTransform() {
    std::weak_ptr<vlr::Mailbox> weakMailbox = mailbox_;
    auto* actor = this;
    return vlr::ResourceTransform([weakMailbox, actor](vlr::Resource::Kind, const std::string& url,
                                                       vlr::ResourceTransform::FinishedCallback finished) {
        Request request(url, std::move(finished));
        if (auto mailbox = weakMailbox.lock()) {
            // A message the mailbox refuses or drops destroys the request, which then completes.
            mailbox->push(
                vlr::actor::makeMessage(*actor, &ResourceTransformActor::transform, std::move(request)));
        }
        // Otherwise the map is gone and the request goes ahead as asked, when it leaves here.
    });
}

void ResourceTransformActor::transform(Request request) {
    request.complete(function_(request.url()));
}

} // namespace QVellora
