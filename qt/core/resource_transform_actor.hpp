#pragma once

#include <QVellora/settings.hpp>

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
    // One request on its way to the actor. A request the actor never answers, because its
    // mailbox closed with it queued, completes with its URL unchanged when it is dropped.
    class Request {
    public:
        Request(std::string url, vlr::ResourceTransform::FinishedCallback finished);
        Request(Request&& other) noexcept;
        Request& operator=(Request&&) = delete;
        ~Request();

        void complete(const std::string& url);
        const std::string& url() const { return url_; }

    private:
        std::string url_;
        vlr::ResourceTransform::FinishedCallback finished_;
    };

    ResourceTransformActor(vlr::Scheduler& scheduler, Settings::ResourceTransformFunction function);
    ~ResourceTransformActor();

    ResourceTransformActor(const ResourceTransformActor&) = delete;
    ResourceTransformActor& operator=(const ResourceTransformActor&) = delete;

    vlr::ResourceTransform makeTransform();

    void transform(Request request);

private:
    Settings::ResourceTransformFunction function_;
    std::shared_ptr<vlr::Mailbox> mailbox_;
};

} // namespace QVellora
