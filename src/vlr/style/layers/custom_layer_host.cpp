/*
 * Fills the camera values handed to a custom layer's host from the map's transform state.
 */
#include <vlr/style/layers/custom_layer_host.hpp>

#include <vlr/map/transform_state.hpp>

#include <cmath>
#include <numbers>

namespace vlr::style {

CustomLayerFrameParameters customLayerFrameParameters(const TransformState& state) {
    CustomLayerFrameParameters parameters;
    const Size size = state.getSize();
    parameters.width = size.width;
    parameters.height = size.height;
    const LatLng center = state.getLatLng(false);
    parameters.latitude = center.latitude();
    parameters.longitude = center.longitude();
    // The zoom is the base-2 logarithm of the scale, so a scale of 8 gives 3.
    const double zoom = std::log(state.getScale()) / std::numbers::ln2;
    const double whole = std::round(zoom);
    // The logarithms can leave a whole zoom slightly off: 2.9999999999999996 becomes 3, while 3.5
    // is kept.
    parameters.zoom = std::abs(whole - zoom) < 1e-9 ? whole : zoom;
    parameters.bearing = state.getBearing() * 180.0 / std::numbers::pi;
    parameters.pitch = state.getPitch();
    // Going through float drops the digits beyond single precision.
    parameters.fieldOfView = static_cast<double>(static_cast<float>(state.getFieldOfView()));
    state.getProjMatrix(parameters.projectionMatrix, 1, false);
    return parameters;
}

} // namespace vlr::style
