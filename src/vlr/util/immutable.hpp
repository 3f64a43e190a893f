#pragma once

#include <memory>
#include <utility>

namespace vlr {

// A shared object that nobody changes once it is installed; changes build a new one. Safe to hand
// to other threads: only the reference count is shared mutable state.
template <class T> using Immutable = std::shared_ptr<const T>;

template <class T, class... Args> Immutable<T> makeImmutable(Args&&... args) {
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

} // namespace vlr
