#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/actor/scheduler.hpp>

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vlr {

// An object owned together with its mailbox: every call reaches it as a
// message, run one at a time on the scheduler the actor was made for. An
// object whose constructor takes an ActorRef to itself first receives one.
//
// Destroying the actor closes the mailbox first, so queued messages never
// reach the object while or after it is destroyed.
template <typename Object> class Actor {
public:
    template <typename... Args>
    explicit Actor(Scheduler& scheduler, Args&&... args)
        : mailbox(std::make_shared<Mailbox>()) {
        emplace(std::forward<Args>(args)...);
        mailbox->open(scheduler);
    }

    // Keeps the scheduler alive for as long as the actor lives.
    template <typename... Args>
    explicit Actor(std::shared_ptr<Scheduler> scheduler, Args&&... args)
        : retainedScheduler(std::move(scheduler))
        , mailbox(std::make_shared<Mailbox>()) {
        emplace(std::forward<Args>(args)...);
        mailbox->open(*retainedScheduler);
    }

    ~Actor() {
        mailbox->close();
        object()->~Object();
    }

    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    ActorRef<Object> self() { return {*object(), mailbox}; }

private:
    Object* object() { return std::launder(reinterpret_cast<Object*>(storage)); }

    template <typename... Args> void emplace(Args&&... args) {
        // The reference is made from the storage address before the object
        // exists; the mailbox opens only once the constructor has returned.
        if constexpr (std::is_constructible_v<Object, ActorRef<Object>, Args...>) {
            ActorRef<Object> ref(*reinterpret_cast<Object*>(storage), mailbox);
            new (storage) Object(std::move(ref), std::forward<Args>(args)...);
        } else {
            new (storage) Object(std::forward<Args>(args)...);
        }
    }

    std::shared_ptr<Scheduler> retainedScheduler;
    std::shared_ptr<Mailbox> mailbox;
    alignas(Object) unsigned char storage[sizeof(Object)];
};

} // namespace vlr
