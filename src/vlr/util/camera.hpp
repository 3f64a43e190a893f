#pragma once

#include <vlr/util/mat4.hpp>
#include <vlr/util/quaternion.hpp>

namespace vlr::util {

// The free camera of the transform state. Positions are in world units where
// the whole Mercator square is 1: x east, y south, z up.
class Camera {
public:
    Camera();

    const Quaternion& getOrientation() const { return orientation_; }
    const mat4& getTransform() const { return transform_; }

    vec3 getPosition() const { return {transform_[12], transform_[13], transform_[14]}; }
    void setPosition(const vec3& position);
    // The camera's z axis: from the point it looks at towards the camera.
    vec3 forward() const { return {transform_[8], transform_[9], transform_[10]}; }

    // Pitch and bearing in radians; the position is kept.
    void setOrientation(double pitch, double bearing);

    // World pixels (of a world scale x 512 wide) to camera space; heights
    // enter in metres.
    mat4 getWorldToCamera(double scale, bool flipY) const;

private:
    Quaternion orientation_;
    mat4 transform_;
};

} // namespace vlr::util
