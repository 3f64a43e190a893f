#pragma once

#include <vlr/style/conversion/generic_value.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace vlr::style::conversion {

// What presentMember answers for each of at most 64 names, into the slot of the same index, in one
// pass over a parsed object rather than one search per name; other backings are searched by name.
void presentMembers(const GenericValue& v, std::span<const std::string_view> names,
                    std::span<std::optional<GenericValue>> members);

} // namespace vlr::style::conversion
