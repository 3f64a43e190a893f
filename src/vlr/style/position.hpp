#pragma once

namespace vlr::style {

// A light's position in spherical coordinates as the style writes it (distance, azimuthal and polar
// angles in degrees), with the cartesian position worked out once when the position is made.
class LightPosition {
public:
    LightPosition() = default;
    LightPosition(float radial, float azimuthal, float polar);

    float radial = 0.0f;
    float azimuthal = 0.0f;
    float polar = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const LightPosition&, const LightPosition&) = default;
};

} // namespace vlr::style
