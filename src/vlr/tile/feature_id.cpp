/*
 * Turns a feature identifier into the text used as a key, choosing the conversion at compile time
 * for each type the variant can hold.
 */
#include <vlr/tile/feature_id.hpp>

#include <vlr/util/string.hpp>

#include <type_traits>

namespace vlr {

std::optional<std::string> featureIDToString(const FeatureIdentifier& id) {
    return std::visit(
        [](const auto& value) -> std::optional<std::string> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, NullValue>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, double>) {
                // Without the ".0", a double 2.0 and an integer 2 share the key "2".
                return util::toString(value, false);
            } else {
                return util::toString(value);
            }
        },
        id);
}

} // namespace vlr
