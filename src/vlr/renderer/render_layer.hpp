#pragma once

#include <vlr/style/layer_impl.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>

#include <utility>

namespace vlr {

class GeometryTileFeature;
class TransformState;

// The render side of a style layer. The drawing layer types derive from it.
class RenderLayer {
public:
    explicit RenderLayer(Immutable<style::Layer::Impl> impl)
        : baseImpl(std::move(impl)) {}
    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;
    virtual ~RenderLayer() = default;

    // Whether the feature as drawn touches the query geometry, both in tile
    // units; layers that draw nothing a query can hit keep the base's false.
    virtual bool hitTestFeature(const GeometryCoordinates& /*queryGeometry*/,
                                const GeometryTileFeature& /*feature*/,
                                const TransformState& /*transformState*/, const mat4& /*tileMatrix*/,
                                const FeatureState& /*featureState*/, float /*zoom*/,
                                float /*pixelsToTileUnits*/) const {
        return false;
    }

    Immutable<style::Layer::Impl> baseImpl;
};

} // namespace vlr
