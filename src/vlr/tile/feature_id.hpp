#pragma once

#include <vlr/util/feature.hpp>

#include <optional>
#include <string>

namespace vlr {

// The text under which feature states are stored: integers in decimal, a
// double without a trailing ".0" (2.0 gives "2"), a string as it is; a null
// identifier has none.
std::optional<std::string> featureIDToString(const FeatureIdentifier& id);

} // namespace vlr
