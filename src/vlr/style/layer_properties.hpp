#pragma once

#include <vlr/style/properties.hpp>
#include <vlr/style/property_table.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vlr::style {

// The property table of a layer type, built at compile time from the names of its properties:
// ids 0 to P-1 are the paint properties in alphabetical order, P to 2P-1 their "-transition"
// names in the same order, then the layout properties in alphabetical order.
//
// A property struct names itself with `static constexpr const char* name`; one whose constant
// strings may hold "{tokens}" sets `static constexpr bool ConvertTokens = true`.

namespace detail {

template <class P> struct TransitionName {
    static constexpr std::size_t length = std::string_view(P::name).size();
    static constexpr std::array<char, length + 12> value = [] {
        std::array<char, length + 12> text{};
        constexpr std::string_view suffix = "-transition";
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = P::name[i];
        }
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            text[length + i] = suffix[i];
        }
        return text;
    }();
};

// For each name its rank among all of them, alphabetically.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> alphabeticalRanks(std::array<const char*, N> names) {
    std::array<std::uint8_t, N> ranks{};
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t rank = 0;
        for (std::size_t j = 0; j < N; ++j) {
            if (std::string_view(names[j]) < std::string_view(names[i])) {
                ++rank;
            }
        }
        ranks[i] = static_cast<std::uint8_t>(rank);
    }
    return ranks;
}

template <std::size_t N> constexpr std::array<std::uint8_t, N> inverse(std::array<std::uint8_t, N> ranks) {
    std::array<std::uint8_t, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        result[ranks[i]] = static_cast<std::uint8_t>(i);
    }
    return result;
}

template <class P> constexpr bool convertsTokens() {
    if constexpr (requires { P::ConvertTokens; }) {
        return P::ConvertTokens;
    } else {
        return false;
    }
}

// Calls visit with std::integral_constant<std::size_t, index>.
template <std::size_t N, class Visit> void visitIndex(std::size_t index, Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((index == I ? (visit(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<N>{});
}

} // namespace detail

template <class Paint, class Layout> struct LayerPropertyTable;

template <class... Ps, class... Ls>
struct LayerPropertyTable<PaintProperties<Ps...>, LayoutProperties<Ls...>> {
    static constexpr std::size_t paintCount = sizeof...(Ps);
    static constexpr std::size_t layoutCount = sizeof...(Ls);

    // By position in the type's property order.
    static constexpr std::array<std::uint8_t, paintCount> paintRanks =
        detail::alphabeticalRanks<paintCount>({Ps::name...});
    static constexpr std::array<std::uint8_t, layoutCount> layoutRanks =
        detail::alphabeticalRanks<layoutCount>({Ls::name...});
    // By alphabetical rank, the position in the type's property order.
    static constexpr std::array<std::uint8_t, paintCount> paintPositions = detail::inverse(paintRanks);
    static constexpr std::array<std::uint8_t, layoutCount> layoutPositions = detail::inverse(layoutRanks);

    static constexpr PropertyTable<2 * paintCount + layoutCount> table = [] {
        std::array<PropertyTableEntry, 2 * paintCount + layoutCount> entries{};
        std::size_t i = 0;
        const std::array<const char*, paintCount> paintNames{Ps::name...};
        const std::array<const char*, paintCount> transitionNames{
            detail::TransitionName<Ps>::value.data()...};
        const std::array<const char*, layoutCount> layoutNames{Ls::name...};
        for (std::size_t k = 0; k < paintCount; ++k) {
            entries[i++] = {paintNames[k], paintRanks[k], fnv1a64(paintNames[k])};
            entries[i++] = {transitionNames[k], static_cast<std::uint8_t>(paintCount + paintRanks[k]),
                            fnv1a64(transitionNames[k])};
        }
        for (std::size_t k = 0; k < layoutCount; ++k) {
            entries[i++] = {layoutNames[k], static_cast<std::uint8_t>(2 * paintCount + layoutRanks[k]),
                            fnv1a64(layoutNames[k])};
        }
        return PropertyTable<2 * paintCount + layoutCount>(entries);
    }();

    static constexpr bool isPaint(std::size_t id) { return id < paintCount; }
    static constexpr bool isTransition(std::size_t id) { return id >= paintCount && id < 2 * paintCount; }
};

} // namespace vlr::style
