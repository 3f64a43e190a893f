#pragma once

#include <variant>

namespace vlr::util {

// Builds one visitor out of several lambdas for std::visit.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

template <class Variant, class... Fs> decltype(auto) match(Variant&& variant, Fs&&... fs) {
    return std::visit(Overloaded{std::forward<Fs>(fs)...}, std::forward<Variant>(variant));
}

} // namespace vlr::util
