/*
 * Feeds a location indicator's own renderer, which does the drawing, instead of building tile
 * drawables. Evaluation writes the paint values, position and image names into the renderer's
 * current frame; preparation adds the camera and lets the renderer get ready; rendering and the
 * collection of dynamic features follow only if the layer draws this frame. A bad location or a
 * failed preparation is caught and logged, so that neither stops the rest of the map.
 */
#include <vlr/renderer/layers/render_location_indicator_layer.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>
#include <numbers>

namespace vlr {

namespace {

std::array<float, 4> floatsOf(const Color& color) {
    return {color.r, color.g, color.b, color.a};
}

} // namespace

RenderLocationIndicatorLayer::RenderLocationIndicatorLayer(Immutable<style::LocationIndicatorLayerImpl> impl)
    : TypedRenderLayer(impl)
    , renderer_(std::make_unique<LocationIndicatorRenderer>(impl->id)) {}

RenderLocationIndicatorLayer::~RenderLocationIndicatorLayer() = default;

void RenderLocationIndicatorLayer::onContextLost() {
    renderer_->setContextLost();
}

// Logs the first of a run of failures only, as the same error could return every frame. A
// successful prepare clears the flag, so a later failure is logged again.
void RenderLocationIndicatorLayer::fail(const std::exception& error) {
    if (!failureReported_) {
        failureReported_ = true;
        Log::Error(Event::General, "Location indicator " + getID() + " is not drawn: " + error.what());
    }
}

void RenderLocationIndicatorLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedLocationIndicatorLayer>(
        typedImpl(), evaluateSelectively<style::LocationIndicatorPaintProperties>(
                         unevaluated_, evaluated().evaluated, parameters, !evaluatedOnce_));
    const auto& values = properties->evaluated;
    auto& frame = renderer_->current();
    frame.accuracyRadius = values.get<style::AccuracyRadius>();
    frame.accuracyColor = floatsOf(values.get<style::AccuracyRadiusColor>());
    frame.borderColor = floatsOf(values.get<style::AccuracyRadiusBorderColor>());
    frame.bearingImageSize = values.get<style::BearingImageSize>();
    frame.shadowImageSize = values.get<style::ShadowImageSize>();
    frame.topImageSize = values.get<style::TopImageSize>();
    frame.tiltDisplacement = values.get<style::ImageTiltDisplacement>();
    frame.perspectiveCompensation = values.get<style::PerspectiveCompensation>();
    frame.indicatorBearing = values.get<style::Bearing>().getAngle();
    const auto& location = values.get<style::Location>();
    // Cleared before each attempt, so a good location recovers from a bad one. If LatLng throws,
    // the frame keeps its earlier coordinates and the flag makes prepare return early.
    locationInvalid_ = false;
    try {
        const LatLng position(location[0], location[1]);
        frame.indicatorLatitude = position.latitude();
        frame.indicatorLongitude = position.longitude();
    } catch (const std::exception& error) {
        locationInvalid_ = true;
        fail(error);
    }
    // Gives a name only for a constant image; an undefined value or an expression gives none, and
    // the renderer's name for that image is then left as it was.
    const auto name = [](const auto& value) -> std::optional<std::string> {
        if (!value.isUndefined() && value.isConstant()) {
            return value.asConstant().id();
        }
        return std::nullopt;
    };
    const auto& layout = impl().layout;
    if (const auto image = name(layout.template get<style::BearingImage>())) {
        renderer_->setImageName(LocationIndicatorRenderer::Bearing, *image);
    }
    if (const auto image = name(layout.template get<style::ShadowImage>())) {
        renderer_->setImageName(LocationIndicatorRenderer::Shadow, *image);
    }
    if (const auto image = name(layout.template get<style::TopImage>())) {
        renderer_->setImageName(LocationIndicatorRenderer::Top, *image);
    }
    takeEvaluated(std::move(properties), static_cast<std::uint8_t>(RenderPass::Translucent));
}

void RenderLocationIndicatorLayer::prepare(const LayerPrepareParameters& parameters) {
    prepareFailed_ = false;
    if (locationInvalid_) {
        return;
    }
    const TransformState& state = parameters.state;
    auto& frame = renderer_->current();
    // The frame keeps a bare pointer to the state, which must therefore outlive the frame's use of
    // it.
    frame.state = &state;
    frame.imageManager = parameters.imageManager;
    frame.width = state.getSize().width;
    frame.height = state.getSize().height;
    // This is the centre of the view; the indicator's own position was stored apart by evaluate.
    const LatLng centre = state.getLatLng(true);
    frame.latitude = centre.latitude();
    frame.longitude = centre.longitude();
    frame.zoom = std::log2(state.getScale());
    // The logarithm can miss a whole zoom by a rounding error. Within 1e-9 it is snapped, so
    // 13.9999999999 becomes 14 and would not floor to 13.
    if (const double whole = std::round(frame.zoom); std::abs(whole - frame.zoom) < 1e-9) {
        frame.zoom = whole;
    }
    // The bearing goes from radians to degrees, so half of pi becomes 90; the pitch is handed over
    // in the state's own unit.
    frame.bearing = state.getBearing() * 180.0 / std::numbers::pi;
    frame.pitch = state.getPitch();
    mat4 projection;
    state.getProjMatrix(projection, 1, false);
    frame.projection = projection;
    try {
        renderer_->prepare();
        failureReported_ = false;
    } catch (const std::exception& error) {
        // Reset at the top of every prepare, so a failure counts for this frame only and the next
        // one tries again.
        prepareFailed_ = true;
        fail(error);
    }
}

void RenderLocationIndicatorLayer::collectDynamicFeatures(std::vector<DynamicFeature>& features) {
    if (drawsThisFrame()) {
        renderer_->collectDynamicFeatures(features);
    }
}

void RenderLocationIndicatorLayer::render(PaintParameters& parameters) {
    if (!drawsThisFrame()) {
        return;
    }
    renderer_->render(parameters);
}

} // namespace vlr
