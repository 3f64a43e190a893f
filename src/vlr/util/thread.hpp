#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/platform/thread.hpp>
#include <vlr/util/run_loop.hpp>

#include <cassert>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace vlr::util {

// Runs one Object on a thread of its own, with its own run loop; the Object is
// built, used and destroyed only there and reached through actor(). Owned by
// the file source it serves; the owning thread calls pause, resume and the
// destructor.
template <class Object> class Thread {
public:
    template <class... Args>
    Thread(std::string name, std::string priorityKey, Args&&... args)
        : mailbox_(std::make_shared<Mailbox>()) {
        std::promise<void> runningPromise;
        running_ = runningPromise.get_future();
        auto setPriority = [key = std::move(priorityKey)] { platform::setCurrentThreadPriority(key); };
        thread_ = std::thread([this, name = std::move(name), setPriority = std::move(setPriority),
                               arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...),
                               runningPromise = std::move(runningPromise)]() mutable {
            setPriority();
            platform::setCurrentThreadName(name);
            RunLoop runLoop(RunLoop::Type::OwnLoop);
            loop_ = &runLoop;
            std::apply([this](auto&... a) { new (storage_) Object(std::move(a)...); }, arguments);
            mailbox_->open(runLoop);
            runningPromise.set_value();

            runLoop.run();

            loop_ = nullptr;
            // No message may reach the Object while it is destroyed.
            mailbox_->close();
            object()->~Object();
        });
    }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    ~Thread() {
        if (paused_) {
            resume();
        }
        running_.wait();
        // Let everything queued before this point run first.
        std::promise<void> stopping;
        auto stopped = stopping.get_future();
        loop_->push(RunLoop::Priority::Normal,
                    std::make_shared<CancellableTask>([&stopping] { stopping.set_value(); }));
        stopped.wait();
        loop_->stop();
        thread_.join();
    }

    ActorRef<Object> actor() { return ActorRef<Object>(*object(), mailbox_); }

    // Blocks the thread until resume; returns once it is blocked. Messages
    // sent meanwhile wait in order.
    void pause() {
        assert(!paused_);
        paused_ = std::make_unique<std::promise<void>>();
        resumed_ = std::make_unique<std::promise<void>>();
        auto pausing = paused_->get_future();
        running_.wait();
        loop_->push(RunLoop::Priority::High, std::make_shared<CancellableTask>([this] {
                        auto resuming = resumed_->get_future();
                        paused_->set_value();
                        resuming.wait();
                    }));
        pausing.wait();
    }

    void resume() {
        assert(paused_);
        resumed_->set_value();
        resumed_.reset();
        paused_.reset();
    }

private:
    Object* object() { return std::launder(reinterpret_cast<Object*>(storage_)); }

    std::shared_ptr<Mailbox> mailbox_;
    alignas(Object) unsigned char storage_[sizeof(Object)];
    std::thread thread_;
    std::future<void> running_;
    std::unique_ptr<std::promise<void>> paused_;
    std::unique_ptr<std::promise<void>> resumed_;
    RunLoop* loop_ = nullptr;
};

} // namespace vlr::util
