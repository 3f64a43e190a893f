#pragma once

namespace vlr::style {

// An angle in degrees, always held in [0, 360).
class Rotation {
public:
    Rotation() = default;
    explicit Rotation(double degrees);

    double getAngle() const { return angle_; }

    friend bool operator==(const Rotation&, const Rotation&) = default;

private:
    double angle_ = 0.0;
};

} // namespace vlr::style
