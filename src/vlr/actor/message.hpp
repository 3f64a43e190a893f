/*
 * Turns a member function call into an object that can wait in a queue and run later. The two
 * factory functions store the arguments in a tuple, choose the concrete message type and return it
 * as a Message; delivery unpacks the tuple into the call. The target is held by reference, so it
 * must still exist when the message is delivered.
 */
#pragma once

#include <future>
#include <memory>
#include <tuple>
#include <utility>

namespace vlr {

// One call queued in a mailbox. The mailbox only delivers and destroys it.
class Message {
public:
    virtual ~Message() = default;
    virtual void deliver() = 0;
};

namespace actor {

// Calls a member function with the arguments it holds; each message is
// delivered once, so the arguments are moved into the call.
template <typename Object, typename MemberFn, typename ArgsTuple> class InvokeMessage final : public Message {
public:
    InvokeMessage(Object& object, MemberFn memberFn, ArgsTuple&& args)
        : object_(object)
        , memberFn_(memberFn)
        , args_(std::move(args)) {}

    void deliver() override {
        // The arguments arrive as rvalues: a parameter taken by value or const reference works,
        // but a non-const lvalue reference does not bind to a stored value.
        std::apply([this](auto&&... a) { (object_.*memberFn_)(std::move(a)...); }, std::move(args_));
    }

private:
    Object& object_;
    MemberFn memberFn_;
    ArgsTuple args_;
};

// The same, handing the result or the exception to a promise.
template <typename Result, typename Object, typename MemberFn, typename ArgsTuple>
class AskMessage final : public Message {
public:
    AskMessage(std::promise<Result>&& promise, Object& object, MemberFn memberFn, ArgsTuple&& args)
        : promise_(std::move(promise))
        , object_(object)
        , memberFn_(memberFn)
        , args_(std::move(args)) {}

    void deliver() override {
        // An exception from the member function goes to the future and does not reach the thread
        // that delivers.
        try {
            // A void call yields nothing to hand to set_value, so it runs first and the promise is
            // fulfilled after it returns.
            if constexpr (std::is_void_v<Result>) {
                std::apply([this](auto&&... a) { (object_.*memberFn_)(std::move(a)...); }, std::move(args_));
                promise_.set_value();
            } else {
                promise_.set_value(std::apply(
                    [this](auto&&... a) { return (object_.*memberFn_)(std::move(a)...); }, std::move(args_)));
            }
        } catch (...) {
            promise_.set_exception(std::current_exception());
        }
    }

private:
    // If the message is destroyed undelivered, the promise goes with it and the future reports
    // broken_promise.
    std::promise<Result> promise_;
    Object& object_;
    MemberFn memberFn_;
    ArgsTuple args_;
};

// Decaying the types makes the message own its arguments: a const std::string& is stored as a
// std::string copy, an rvalue is moved in.
template <typename Object, typename MemberFn, typename... Args>
std::unique_ptr<Message> makeMessage(Object& object, MemberFn memberFn, Args&&... args) {
    using ArgsTuple = std::tuple<std::decay_t<Args>...>;
    return std::make_unique<InvokeMessage<Object, MemberFn, ArgsTuple>>(
        object, memberFn, ArgsTuple(std::forward<Args>(args)...));
}

template <typename Result, typename Object, typename MemberFn, typename... Args>
std::unique_ptr<Message> makeAskMessage(std::promise<Result>&& promise, Object& object, MemberFn memberFn,
                                        Args&&... args) {
    using ArgsTuple = std::tuple<std::decay_t<Args>...>;
    return std::make_unique<AskMessage<Result, Object, MemberFn, ArgsTuple>>(
        std::move(promise), object, memberFn, ArgsTuple(std::forward<Args>(args)...));
}

} // namespace actor
} // namespace vlr
