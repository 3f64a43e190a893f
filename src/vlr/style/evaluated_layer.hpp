#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/util/immutable.hpp>

#include <cstdint>
#include <utility>

namespace vlr {

// One layer's properties as the render layer evaluated them for a frame, shared with the buckets
// and drawables of that frame. Each type appends its evaluated paint record.
class EvaluatedLayer {
public:
    explicit EvaluatedLayer(Immutable<style::Layer::Impl> impl)
        : layerImpl(std::move(impl)) {}
    virtual ~EvaluatedLayer() = default;

    // Bit i set when the i-th data-driven paint property holds a constant this frame.
    virtual std::uint32_t constantPaintMask() const { return 0; }
    // The OR of the dependency bits of the expressions among the implementation's property values.
    virtual style::expression::Dependency propertyDependencies() const {
        return style::expression::Dependency::None;
    }

    Immutable<style::Layer::Impl> layerImpl;
    // Set by the render layer as it evaluates.
    std::uint8_t renderPasses = 0;
};

} // namespace vlr
