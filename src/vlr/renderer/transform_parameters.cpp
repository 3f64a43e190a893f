#include <vlr/renderer/transform_parameters.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr {

namespace {
// A tenth of the distance to the viewport plane: near enough for 3D, far enough to keep depth
// precision. Truncated toward zero and held within the near distance's range.
std::uint16_t clippedNearZ(const TransformState& state) {
    const auto distance =
        static_cast<float>((state.getSize().height / 2.0) / std::tan(state.getFieldOfView() / 2.0));
    const double nearZ = std::trunc(static_cast<double>(distance) * 0.1);
    if (!(nearZ > 1)) {
        return 1;
    }
    return static_cast<std::uint16_t>(std::min(nearZ, double(std::numeric_limits<std::uint16_t>::max())));
}
} // namespace

TransformParameters::TransformParameters(const TransformState& state_)
    : state(state_) {
    state.getProjMatrix(projMatrix, 1, false);
    state.getProjMatrix(alignedProjMatrix, 1, true);
    state.getProjMatrix(nearClippedProjMatrix, clippedNearZ(state), false);
}

} // namespace vlr
