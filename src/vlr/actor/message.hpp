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
    InvokeMessage(Object& object_, MemberFn memberFn_, ArgsTuple&& args_)
        : object(object_)
        , memberFn(memberFn_)
        , args(std::move(args_)) {}

    void deliver() override {
        std::apply([this](auto&&... a) { (object.*memberFn)(std::move(a)...); }, std::move(args));
    }

private:
    Object& object;
    MemberFn memberFn;
    ArgsTuple args;
};

// The same, handing the result or the exception to a promise.
template <typename Result, typename Object, typename MemberFn, typename ArgsTuple>
class AskMessage final : public Message {
public:
    AskMessage(std::promise<Result>&& promise_, Object& object_, MemberFn memberFn_, ArgsTuple&& args_)
        : promise(std::move(promise_))
        , object(object_)
        , memberFn(memberFn_)
        , args(std::move(args_)) {}

    void deliver() override {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::apply([this](auto&&... a) { (object.*memberFn)(std::move(a)...); }, std::move(args));
                promise.set_value();
            } else {
                promise.set_value(std::apply(
                    [this](auto&&... a) { return (object.*memberFn)(std::move(a)...); }, std::move(args)));
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }

private:
    std::promise<Result> promise;
    Object& object;
    MemberFn memberFn;
    ArgsTuple args;
};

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
