#pragma once

#include <vlr/actor/mailbox.hpp>
#include <vlr/actor/message.hpp>

#include <future>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vlr {

// The address of an object that lives behind a mailbox, with a weak pointer to
// that mailbox. Safe to copy and hold on any thread after the object is gone:
// calls through it are then dropped.
template <typename Object> class ActorRef {
public:
    ActorRef() = default;
    ActorRef(Object& object, std::weak_ptr<Mailbox> mailbox)
        : object_(&object)
        , weakMailbox_(std::move(mailbox)) {}

    // Runs the member function on the object's scheduler with moved copies of
    // the arguments; does nothing when the mailbox is gone.
    template <typename MemberFn, typename... Args> void invoke(MemberFn memberFn, Args&&... args) const {
        if (auto mailbox = weakMailbox_.lock()) {
            mailbox->push(actor::makeMessage(*object_, memberFn, std::forward<Args>(args)...));
        }
    }

    // The same, answering the result through a future. The future fails with
    // "Actor has gone away" when the mailbox is gone or no longer takes messages,
    // and carries what the member function throws.
    template <typename MemberFn, typename... Args> auto ask(MemberFn memberFn, Args&&... args) const {
        using Result = std::invoke_result_t<MemberFn, Object&, std::decay_t<Args>&&...>;
        std::promise<Result> promise;
        auto future = promise.get_future();
        auto mailbox = weakMailbox_.lock();
        if (!mailbox) {
            promise.set_exception(std::make_exception_ptr(std::runtime_error("Actor has gone away")));
            return future;
        }
        auto message =
            actor::makeAskMessage(std::move(promise), *object_, memberFn, std::forward<Args>(args)...);
        if (!mailbox->push(std::move(message))) {
            // Destroying the refused message would only break the promise.
            return goneAway<Result>();
        }
        return future;
    }

    explicit operator bool() const { return object_ != nullptr; }

private:
    template <typename Result> static std::future<Result> goneAway() {
        std::promise<Result> promise;
        promise.set_exception(std::make_exception_ptr(std::runtime_error("Actor has gone away")));
        return promise.get_future();
    }

    Object* object_ = nullptr;
    std::weak_ptr<Mailbox> weakMailbox_;
};

} // namespace vlr
