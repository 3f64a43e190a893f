/*
 * Builds a light by starting from a default one and overwriting what the object names. Each
 * property and its transition go through apply, which looks the member up, converts it and calls
 * the matching setter. The calls are chained with &&, so the first failed conversion skips the
 * rest and its message stays in error. The light is handed out only when the whole chain
 * succeeded.
 */
#include <vlr/style/conversion/light.hpp>

#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/transition_options.hpp>

namespace vlr::style::conversion {

namespace {

// Converts a present member and hands it to the setter; false when the conversion failed.
template <class T, class Setter, class... Args>
bool apply(const GenericValue& object, const char* name, ConversionError& error, Setter&& set, Args... args) {
    const auto member = presentMember(object, name);
    // Absence is success: the setter is not called and the light keeps its default for this
    // member.
    if (!member) {
        return true;
    }
    // The trailing arguments go on to the converter: two flags for a property value, none for
    // transition options.
    auto converted = convert<T>(*member, error, args...);
    if (!converted) {
        return false;
    }
    set(*converted);
    return true;
}

} // namespace

std::optional<std::unique_ptr<Light>>
Converter<std::unique_ptr<Light>>::operator()(const GenericValue& value, ConversionError& error) const {
    if (!isObject(value)) {
        error.message = "light must be an object";
        return std::nullopt;
    }
    auto light = std::make_unique<Light>();
    Light& l = *light;
    // The two false flags are allowDataExpressions and convertTokens: a light belongs to no
    // feature, so an expression that reads one is refused.
    const bool converted =
        apply<PropertyValue<LightAnchorType>>(
            value, "anchor", error, [&l](const auto& v) { l.setAnchor(v); }, false, false) &&
        apply<TransitionOptions>(value, "anchor-transition", error,
                                 [&l](const auto& v) { l.setAnchorTransition(v); }) &&
        apply<PropertyValue<Color>>(
            value, "color", error, [&l](const auto& v) { l.setColor(v); }, false, false) &&
        apply<TransitionOptions>(value, "color-transition", error,
                                 [&l](const auto& v) { l.setColorTransition(v); }) &&
        apply<PropertyValue<LightPosition>>(
            value, "position", error, [&l](const auto& v) { l.setPosition(v); }, false, false) &&
        apply<TransitionOptions>(value, "position-transition", error,
                                 [&l](const auto& v) { l.setPositionTransition(v); }) &&
        apply<PropertyValue<float>>(
            value, "intensity", error, [&l](const auto& v) { l.setIntensity(v); }, false, false) &&
        apply<TransitionOptions>(value, "intensity-transition", error,
                                 [&l](const auto& v) { l.setIntensityTransition(v); });
    if (!converted) {
        return std::nullopt;
    }
    return light;
}

} // namespace vlr::style::conversion
