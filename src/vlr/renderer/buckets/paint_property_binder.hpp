#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/style/cross_faded.hpp>
#include <vlr/style/expression/image.hpp>
#include <vlr/style/layers/pattern_dependency.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/zoom_evaluated_value.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class GeometryTileFeature;
class GeometryTileLayer;

// A colour as two floats the shaders unpack: each premultiplied channel times
// 255, truncated, then (R·256 + G, B·256 + A), each modulo 65536.
using PackedColor = std::array<float, 2>;
PackedColor packColor(const Color& color);

// An image's corners inside its border in the pattern atlas, (0, 0, 0, 0) for
// a missing image.
using PatternPosition = std::array<std::uint16_t, 4>;

// The vertices one feature wrote into a binder's vector, end exclusive.
struct FeatureVertexRange {
    std::size_t featureIndex;
    std::size_t start;
    std::size_t end;
};

// By feature id as text; features without an id are not recorded.
using FeatureVertexRangeMap = std::map<std::string, std::vector<FeatureVertexRange>>;

// Carries one data-driven paint property of one layer to the shaders: as a
// uniform (a constant), or as attribute values per vertex, one for an
// expression of the feature, two (the tile's zoom and the zoom above) for one
// of feature and zoom. Filled on the worker thread as the bucket adds
// features; afterwards used on the render thread only.
class PaintPropertyBinder {
public:
    PaintPropertyBinder() = default;
    PaintPropertyBinder(const PaintPropertyBinder&) = delete;
    PaintPropertyBinder& operator=(const PaintPropertyBinder&) = delete;
    virtual ~PaintPropertyBinder() = default;

    // Brings the attribute vector to `length` elements with the feature's
    // value; called right after the feature's vertices were appended.
    virtual void populateVertexVector(const GeometryTileFeature& feature, std::size_t length,
                                      std::size_t index, const ImagePositions& patternPositions,
                                      const PatternDependency* patternDependency,
                                      const CanonicalTileID& canonical, const Value* extra) = 0;
    // Rewrites the ranges of the features whose state is given.
    virtual void updateVertexVectors(const LayerFeatureStates& /*states*/,
                                     const GeometryTileLayer& /*sourceLayer*/,
                                     const ImagePositions& /*imagePositions*/) {}
    virtual void updateVertexVector(std::size_t /*start*/, std::size_t /*end*/,
                                    const GeometryTileFeature& /*feature*/, const FeatureState& /*state*/) {}
    virtual void setPatternParameters(const std::optional<ImagePosition>& /*first*/,
                                      const std::optional<ImagePosition>& /*second*/,
                                      const CrossfadeParameters& /*crossfade*/) {}
    // How far the shader mixes from the value at the tile's zoom towards the
    // one above, in [0, 1].
    virtual float interpolationFactor(float /*zoom*/) const { return 0.0f; }
    virtual std::size_t getVertexCount() const { return 0; }
    virtual bool isZoomInterpolated() const { return false; }
    // Empty when the value travels as a uniform.
    virtual std::shared_ptr<gfx::VertexVectorBase> getSharedVertexVector() const { return nullptr; }
};

// The binder of a float or colour property.
template <class T> class TypedPaintPropertyBinder : public PaintPropertyBinder {
public:
    // A constant gives a constant binder, an expression of the feature alone
    // a source-function binder, any other expression a composite one over
    // (zoom, zoom + 1).
    static std::unique_ptr<TypedPaintPropertyBinder> create(const style::ZoomEvaluatedValue<T>& value,
                                                            const T& finalDefault, float zoom);

    // The uniform to set for the frame's evaluated value.
    virtual T uniformValue(const style::ZoomEvaluatedValue<T>& current) const = 0;
    // Up to four floats: (v, v), the pair at both zooms, or the packed colours.
    virtual std::array<float, 4> getVertexValue(std::size_t index) const = 0;
    // The largest value written so far (float binders; it only grows).
    virtual std::optional<float> getMaxValue() const { return std::nullopt; }
};

// The binder of a pattern property: per vertex the atlas positions of the
// images at the tile's zoom and at the zooms below and above.
class PatternPropertyBinder : public PaintPropertyBinder {
public:
    using EvaluatedValue = style::ZoomEvaluatedValue<style::CrossFaded<style::expression::Image>>;

    static std::unique_ptr<PatternPropertyBinder> create(const EvaluatedValue& value);

    virtual std::array<PatternPosition, 2> uniformValue() const = 0;
    virtual std::array<PatternPosition, 4> getVertexValue(std::size_t index) const = 0;
};

extern template class TypedPaintPropertyBinder<float>;
extern template class TypedPaintPropertyBinder<Color>;

// The binders of one layer, in the alphabetical order of the property names;
// each bucket type names the positions.
class PaintPropertyBinders {
public:
    PaintPropertyBinders() = default;
    PaintPropertyBinders(PaintPropertyBinders&& other) noexcept;
    PaintPropertyBinders& operator=(PaintPropertyBinders&& other) noexcept;
    ~PaintPropertyBinders();

    void add(std::unique_ptr<PaintPropertyBinder> binder) {
        binders_.emplace_back(binder.release(), Deleter{false});
    }
    // The binder of a float or colour value, or of a pattern. Most paint values of a tile's
    // buckets are constants: those share one block, made with the first of them for as many
    // binders as were reserved, rather than taking an allocation each.
    template <class T> void add(const style::ZoomEvaluatedValue<T>& value, const T& finalDefault, float zoom);
    void addPattern(const PatternPropertyBinder::EvaluatedValue& value);
    void reserve(std::size_t count) { binders_.reserve(count); }

    void populateVertexVectors(const GeometryTileFeature& feature, std::size_t length, std::size_t index,
                               const ImagePositions& patternPositions,
                               const PatternDependency* patternDependency, const CanonicalTileID& canonical);
    void updateVertexVectors(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const ImagePositions& imagePositions);

    std::size_t size() const { return binders_.size(); }
    PaintPropertyBinder& operator[](std::size_t i) const { return *binders_[i]; }
    template <class T> TypedPaintPropertyBinder<T>& typed(std::size_t i) const {
        return static_cast<TypedPaintPropertyBinder<T>&>(*binders_[i]);
    }
    PatternPropertyBinder& pattern(std::size_t i) const {
        return static_cast<PatternPropertyBinder&>(*binders_[i]);
    }

private:
    struct Deleter {
        bool inBlock;
        void operator()(PaintPropertyBinder* binder) const noexcept {
            if (inBlock) {
                binder->~PaintPropertyBinder();
            } else {
                delete binder;
            }
        }
    };
    // Room for one constant binder.
    struct alignas(16) Slot {
        std::byte bytes[32];
    };
    // Where the next constant binder goes, null when the block is full.
    void* constantSlot();

    std::unique_ptr<Slot[]> block_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    // Destroyed (by hand, before the block) in the destructor and in an assignment.
    std::vector<std::unique_ptr<PaintPropertyBinder, Deleter>> binders_;
};

extern template void PaintPropertyBinders::add<float>(const style::ZoomEvaluatedValue<float>&, const float&,
                                                      float);
extern template void PaintPropertyBinders::add<Color>(const style::ZoomEvaluatedValue<Color>&, const Color&,
                                                      float);

// Adds the binder of property P (a float or colour property) from an evaluated paint record.
template <class P, class Evaluated>
void addPaintPropertyBinder(PaintPropertyBinders& binders, const Evaluated& evaluated, float zoom) {
    binders.add(evaluated.template get<P>(), P::defaultValue(), zoom);
}

template <class P, class Evaluated>
void addPatternPropertyBinder(PaintPropertyBinders& binders, const Evaluated& evaluated) {
    binders.addPattern(evaluated.template get<P>());
}

// The binder of property P (a float or colour property) from an evaluated paint record.
template <class P, class Evaluated>
std::unique_ptr<PaintPropertyBinder> makePaintPropertyBinder(const Evaluated& evaluated, float zoom) {
    return TypedPaintPropertyBinder<typename P::Type>::create(evaluated.template get<P>(), P::defaultValue(),
                                                              zoom);
}

template <class P, class Evaluated>
std::unique_ptr<PaintPropertyBinder> makePatternPropertyBinder(const Evaluated& evaluated) {
    return PatternPropertyBinder::create(evaluated.template get<P>());
}

} // namespace vlr
