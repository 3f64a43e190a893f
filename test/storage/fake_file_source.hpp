/*
 * Stands in for a real file source in tests: each request is recorded, and the script's answers
 * are then posted to the asking thread's scheduler instead of being delivered inside the call. The
 * posted tasks and the returned handle share one small state, through which destroying the handle
 * silences answers still queued. The handle also reports its creation and destruction to the
 * source's counters, so the source must outlive its handles. One mutex guards the recorded lists,
 * counters and options, and the accessors return copies taken under it.
 */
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

    FakeFileSource(std::string name_, Accept accept, Script script = {})
        : name(std::move(name_))
        , accept_(std::move(accept))
        , script_(std::move(script)) {}

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        auto state = std::make_shared<State>();
        // Held like a real request holds it, until the handle goes.
        state->callback = callback;
        {
            // The lock must be released before the handle is built below, because the handle's
            // constructor takes the same non-recursive mutex. The script also runs unlocked, so it
            // may call the accessors.
            std::lock_guard lock(mutex_);
            requests_.push_back(resource);
        }
        std::vector<Response> answers;
        // Without a script the request is recorded but stays unanswered.
        if (script_) {
            answers = script_(resource);
        }
        auto* scheduler = Scheduler::getCurrent(true);
        for (auto& answer : answers) {
            // The task shares ownership of the state and holds no pointer to the source, so it can
            // still run after the handle is gone, and then does nothing.
            scheduler->schedule([state, answer] {
                if (!state->cancelled) {
                    // The callback may destroy its own handle, which clears the stored callback.
                    // Calling a copy keeps the running function alive.
                    auto deliver = state->callback;
                    deliver(answer);
                }
            });
        }
        return std::make_unique<Request>(state, this);
    }

    bool canRequest(const Resource& resource) const override { return accept_(resource); }

    // The unnamed function is dropped uncalled, so a test must not wait for it.
    void forward(const Resource& resource, const Response& response, std::function<void()>) override {
        std::lock_guard lock(mutex_);
        forwarded_.emplace_back(resource, response);
    }

    void setResourceOptions(ResourceOptions options) override {
        std::lock_guard lock(mutex_);
        resourceOptions_ = std::move(options);
        ++optionUpdates_;
    }
    ResourceOptions getResourceOptions() override {
        std::lock_guard lock(mutex_);
        return resourceOptions_;
    }
    void setClientOptions(ClientOptions options) override {
        std::lock_guard lock(mutex_);
        clientOptions_ = std::move(options);
    }
    ClientOptions getClientOptions() override {
        std::lock_guard lock(mutex_);
        return clientOptions_;
    }

    std::vector<Resource> requested() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::pair<Resource, Response>> forwardedAnswers() {
        std::lock_guard lock(mutex_);
        return forwarded_;
    }
    int cancelled() {
        std::lock_guard lock(mutex_);
        return cancellations_;
    }
    int live() {
        std::lock_guard lock(mutex_);
        return liveRequests_;
    }

    const std::string name;

private:
    struct State {
        bool cancelled = false;
        Callback callback;
    };

    class Request : public AsyncRequest {
    public:
        Request(std::shared_ptr<State> state, FakeFileSource* source)
            : state_(std::move(state))
            , source_(source) {
            std::lock_guard lock(source_->mutex_);
            ++source_->liveRequests_;
        }
        // Runs for answered requests too, so cancelled() counts every handle destroyed, not just
        // those dropped early.
        ~Request() override {
            state_->cancelled = true;
            state_->callback = nullptr;
            std::lock_guard lock(source_->mutex_);
            ++source_->cancellations_;
            --source_->liveRequests_;
        }

    private:
        std::shared_ptr<State> state_;
        FakeFileSource* source_;
    };

    Accept accept_;
    Script script_;
    std::mutex mutex_;
    std::vector<Resource> requests_;
    std::vector<std::pair<Resource, Response>> forwarded_;
    int cancellations_ = 0;
    int liveRequests_ = 0;
    int optionUpdates_ = 0;
    ResourceOptions resourceOptions_;
    ClientOptions clientOptions_;
};

} // namespace vlr::test
