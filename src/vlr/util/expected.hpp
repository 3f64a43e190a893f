/*
 * Holds either a value or a captured exception in one variant, whose index tells which. Each
 * accessor goes through the same check, so reading a failed result throws.
 */
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace vlr {

// A value or the exception that prevented it. Reading the value of a failed
// result rethrows the exception.
template <class T> class Expected {
public:
    // Both constructors are implicit, so a function can return a plain value or an exception
    // pointer.
    Expected(T value)
        : state_(std::move(value)) {}
    // The pointer must not be null: it would still count as a failure, and rethrowing a null
    // pointer is undefined.
    Expected(std::exception_ptr error)
        : state_(std::move(error)) {}

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        rethrowIfError();
        return std::get<0>(state_);
    }
    const T& value() const& {
        rethrowIfError();
        return std::get<0>(state_);
    }
    T&& value() && {
        rethrowIfError();
        return std::move(std::get<0>(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Null for a value.
    std::exception_ptr error() const {
        if (const auto* error = std::get_if<1>(&state_)) {
            return *error;
        }
        return nullptr;
    }

private:
    void rethrowIfError() const {
        if (const auto* error = std::get_if<1>(&state_)) {
            std::rethrow_exception(*error);
        }
    }

    // The order matters, because the methods address the alternatives by index.
    std::variant<T, std::exception_ptr> state_;
};

} // namespace vlr
