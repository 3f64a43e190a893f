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
        : mailbox_(std::make_shared<Mailbox>()) {
        emplace(std::forward<Args>(args)...);
        mailbox_->open(scheduler);
    }

    // Keeps the scheduler alive for as long as the actor lives.
    template <typename... Args>
    explicit Actor(std::shared_ptr<Scheduler> scheduler, Args&&... args)
        : retainedScheduler_(std::move(scheduler))
        , mailbox_(std::make_shared<Mailbox>()) {
        emplace(std::forward<Args>(args)...);
        mailbox_->open(*retainedScheduler_);
    }

    ~Actor() {
        mailbox_->close();
        object()->~Object();
    }

    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    ActorRef<Object> self() { return {*object(), mailbox_}; }

private:
    Object* object() { return std::launder(reinterpret_cast<Object*>(storage_)); }

    template <typename... Args> void emplace(Args&&... args) {
        // The reference is made from the storage address before the object
        // exists; the mailbox opens only once the constructor has returned.
        if constexpr (std::is_constructible_v<Object, ActorRef<Object>, Args...>) {
            ActorRef<Object> ref(*reinterpret_cast<Object*>(storage_), mailbox_);
            new (storage_) Object(std::move(ref), std::forward<Args>(args)...);
        } else {
            new (storage_) Object(std::forward<Args>(args)...);
        }
    }

    std::shared_ptr<Scheduler> retainedScheduler_;
    std::shared_ptr<Mailbox> mailbox_;
    alignas(Object) unsigned char storage_[sizeof(Object)];
};

} // namespace vlr
