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
        : mailbox(std::make_shared<Mailbox>()) {
        std::promise<void> runningPromise;
        running = runningPromise.get_future();
        auto setPriority = [key = std::move(priorityKey)] { platform::setCurrentThreadPriority(key); };
        thread = std::thread([this, name = std::move(name), setPriority = std::move(setPriority),
                              arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...),
                              runningPromise = std::move(runningPromise)]() mutable {
            setPriority();
            platform::setCurrentThreadName(name);
            RunLoop runLoop(RunLoop::Type::OwnLoop);
            loop = &runLoop;
            std::apply([this](auto&... a) { new (storage) Object(std::move(a)...); }, arguments);
            mailbox->open(runLoop);
            runningPromise.set_value();

            runLoop.run();

            loop = nullptr;
            // No message may reach the Object while it is destroyed.
            mailbox->close();
            object()->~Object();
        });
    }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    ~Thread() {
        if (paused) {
            resume();
        }
        running.wait();
        // Let everything queued before this point run first.
        std::promise<void> stopping;
        auto stopped = stopping.get_future();
        loop->push(RunLoop::Priority::Normal,
                   std::make_shared<CancellableTask>([&stopping] { stopping.set_value(); }));
        stopped.wait();
        loop->stop();
        thread.join();
    }

    ActorRef<Object> actor() { return ActorRef<Object>(*object(), mailbox); }

    // Blocks the thread until resume; returns once it is blocked. Messages
    // sent meanwhile wait in order.
    void pause() {
        assert(!paused);
        paused = std::make_unique<std::promise<void>>();
        resumed = std::make_unique<std::promise<void>>();
        auto pausing = paused->get_future();
        running.wait();
        loop->push(RunLoop::Priority::High, std::make_shared<CancellableTask>([this] {
                       auto resuming = resumed->get_future();
                       paused->set_value();
                       resuming.wait();
                   }));
        pausing.wait();
    }

    void resume() {
        assert(paused);
        resumed->set_value();
        resumed.reset();
        paused.reset();
    }

private:
    Object* object() { return std::launder(reinterpret_cast<Object*>(storage)); }

    std::shared_ptr<Mailbox> mailbox;
    alignas(Object) unsigned char storage[sizeof(Object)];
    std::thread thread;
    std::future<void> running;
    std::unique_ptr<std::promise<void>> paused;
    std::unique_ptr<std::promise<void>> resumed;
    RunLoop* loop = nullptr;
};

} // namespace vlr::util
