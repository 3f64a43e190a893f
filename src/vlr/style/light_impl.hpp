#pragma once

#include <vlr/style/light.hpp>
#include <vlr/style/position.hpp>
#include <vlr/style/properties.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/color.hpp>

namespace vlr::style {

// The light's four properties with the defaults the render side applies while they are unset.
struct LightAnchor : PaintProperty<LightAnchorType> {
    static constexpr const char* name = "anchor";
    static LightAnchorType defaultValue() { return LightAnchorType::Viewport; }
};
struct LightPositionProperty : PaintProperty<LightPosition> {
    static constexpr const char* name = "position";
    static LightPosition defaultValue() { return {1.15f, 210.0f, 30.0f}; }
};
struct LightColor : PaintProperty<Color> {
    static constexpr const char* name = "color";
    static Color defaultValue() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
};
struct LightIntensity : PaintProperty<float> {
    static constexpr const char* name = "intensity";
    static float defaultValue() { return 0.5f; }
};

using LightProperties = PaintProperties<LightAnchor, LightPositionProperty, LightColor, LightIntensity>;

// Immutable once installed; frame snapshots carry it to the render light.
class Light::Impl {
public:
    LightProperties::Transitionable properties;
};

} // namespace vlr::style
