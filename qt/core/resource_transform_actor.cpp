#include "resource_transform_actor.hpp"

#include <vlr/actor/message.hpp>

namespace QVellora {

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
        if (auto mailbox = weakMailbox.lock()) {
            auto message = vlr::actor::makeMessage(*actor, &ResourceTransformActor::transform, url, finished);
            if (mailbox->push(std::move(message))) {
                return;
            }
        }
        // The map is gone: a request must still complete, so it goes ahead as asked.
        finished(url);
    });
}

void ResourceTransformActor::transform(const std::string& url,
                                       const vlr::ResourceTransform::FinishedCallback& finished) {
    finished(function_(url));
}

} // namespace QVellora
