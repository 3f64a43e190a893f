#pragma once

#include "settings.hpp"

#include <vlr/actor/mailbox.hpp>
#include <vlr/storage/resource_transform.hpp>

#include <memory>
#include <string>

namespace QVellora {

// Runs the application's URL transform on the map's thread for the file sources' threads.
// Owned by the map's private object; the transform it hands out outlives it inside the shared
// network file source and then answers every URL unchanged.
class ResourceTransformActor {
public:
    ResourceTransformActor(vlr::Scheduler& scheduler, Settings::ResourceTransformFunction function);
    ~ResourceTransformActor();

    ResourceTransformActor(const ResourceTransformActor&) = delete;
    ResourceTransformActor& operator=(const ResourceTransformActor&) = delete;

    vlr::ResourceTransform makeTransform();

    void transform(const std::string& url, const vlr::ResourceTransform::FinishedCallback& finished);

private:
    Settings::ResourceTransformFunction function_;
    std::shared_ptr<vlr::Mailbox> mailbox_;
};

} // namespace QVellora
