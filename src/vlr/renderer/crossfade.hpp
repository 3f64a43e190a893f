#pragma once

#include <vlr/style/layers/typed_evaluated_layer.hpp>

namespace vlr {

class EvaluationParameters;

// The fade between the images of the integer zooms around the frame's zoom, for the layers whose
// patterns or dash arrays change at each integer zoom.
CrossfadeParameters crossfadeParameters(const EvaluationParameters& parameters);

} // namespace vlr
