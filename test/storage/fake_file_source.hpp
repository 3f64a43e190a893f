#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/storage/file_source.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlr::test {

// A file source that answers from a script on the thread that asked, and
// records what it was asked, forwarded and cancelled. Any thread.
class FakeFileSource : public FileSource {
public:
    using Accept = std::function<bool(const Resource&)>;
    // Answers for a resource: each is delivered in turn, asynchronously.
    using Script = std::function<std::vector<Response>(const Resource&)>;

    FakeFileSource(std::string name_, Accept accept_, Script script_ = {})
        : name(std::move(name_))
        , accept(std::move(accept_))
        , script(std::move(script_)) {}

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        auto state = std::make_shared<State>();
        // Held like a real request holds it, until the handle goes.
        state->callback = callback;
        {
            std::lock_guard lock(mutex);
            requests.push_back(resource);
        }
        std::vector<Response> answers;
        if (script) {
            answers = script(resource);
        }
        auto* scheduler = Scheduler::getCurrent(true);
        for (auto& answer : answers) {
            scheduler->schedule([state, answer] {
                if (!state->cancelled) {
                    auto deliver = state->callback;
                    deliver(answer);
                }
            });
        }
        return std::make_unique<Request>(state, this);
    }

    bool canRequest(const Resource& resource) const override { return accept(resource); }

    void forward(const Resource& resource, const Response& response, std::function<void()>) override {
        std::lock_guard lock(mutex);
        forwarded.emplace_back(resource, response);
    }

    void setResourceOptions(ResourceOptions options) override {
        std::lock_guard lock(mutex);
        resourceOptions = std::move(options);
        ++optionUpdates;
    }
    ResourceOptions getResourceOptions() override {
        std::lock_guard lock(mutex);
        return resourceOptions;
    }
    void setClientOptions(ClientOptions options) override {
        std::lock_guard lock(mutex);
        clientOptions = std::move(options);
    }
    ClientOptions getClientOptions() override {
        std::lock_guard lock(mutex);
        return clientOptions;
    }

    std::vector<Resource> requested() {
        std::lock_guard lock(mutex);
        return requests;
    }
    std::vector<std::pair<Resource, Response>> forwardedAnswers() {
        std::lock_guard lock(mutex);
        return forwarded;
    }
    int cancelled() {
        std::lock_guard lock(mutex);
        return cancellations;
    }
    int live() {
        std::lock_guard lock(mutex);
        return liveRequests;
    }

    const std::string name;

private:
    struct State {
        bool cancelled = false;
        Callback callback;
    };

    class Request : public AsyncRequest {
    public:
        Request(std::shared_ptr<State> state_, FakeFileSource* source_)
            : state(std::move(state_))
            , source(source_) {
            std::lock_guard lock(source->mutex);
            ++source->liveRequests;
        }
        ~Request() override {
            state->cancelled = true;
            state->callback = nullptr;
            std::lock_guard lock(source->mutex);
            ++source->cancellations;
            --source->liveRequests;
        }

    private:
        std::shared_ptr<State> state;
        FakeFileSource* source;
    };

    Accept accept;
    Script script;
    std::mutex mutex;
    std::vector<Resource> requests;
    std::vector<std::pair<Resource, Response>> forwarded;
    int cancellations = 0;
    int liveRequests = 0;
    int optionUpdates = 0;
    ResourceOptions resourceOptions;
    ClientOptions clientOptions;
};

} // namespace vlr::test
