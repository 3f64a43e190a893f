/*
 * Turns evaluated paint values into what the shaders read: a constant becomes a uniform, and a
 * value that depends on the feature becomes a vector with an element per vertex.
 * PaintPropertyBinders owns the binders of a layer and passes each feature to them just after its
 * vertices are appended, so that the attribute vectors keep pace with the bucket's vertices.
 * Function binders also log the range each feature wrote, and a later change of feature state
 * evaluates the expression again and overwrites just those ranges. Constant binders are built
 * inside one shared block while it has room, so they must be destroyed before it.
 */
#include <vlr/renderer/buckets/paint_property_binder.hpp>

#include <vlr/tile/feature_id.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vlr {

// Truncation turns a channel of 0.5 into 127, so red 1 and green 0.5 give 255 * 256 + 127 = 65407,
// a whole number that a float holds exactly.
PackedColor packColor(const Color& color) {
    const auto channel = [](float v) {
        const float scaled = v * 255.0f;
        // Channels outside [0, 1] come only from broken input; keep the cast defined.
        return std::isfinite(scaled) ? static_cast<std::int64_t>(std::clamp(scaled, -1.0e6f, 1.0e6f)) : 0;
    };
    const auto pair = [](std::int64_t high, std::int64_t low) {
        // Modulo 65536 and non-negative, so that a wild channel cannot leave 16 bits.
        const std::int64_t sum = (high * 256 + low) % 65536;
        // The remainder of a negative sum is negative in C++: a high part of -1 and a low part of
        // 0 give -256, which becomes 65280 here.
        return static_cast<float>(sum < 0 ? sum + 65536 : sum);
    };
    return {pair(channel(color.r), channel(color.g)), pair(channel(color.b), channel(color.a))};
}

namespace {

// How a value type travels per vertex: one element for an expression of the
// feature, a pair of them (zoom, zoom + 1) for one of feature and zoom.
template <class T> struct AttributeTraits;

template <> struct AttributeTraits<float> {
    using Element = float;
    using Pair = std::array<float, 2>;
    static Element pack(float v) { return v; }
    static Pair pack(float a, float b) { return {a, b}; }
    // A lone element stands in both places of the pair, so mixing between them by any factor gives
    // the same value.
    static std::array<float, 4> expand(Element e) { return {e, e, 0.0f, 0.0f}; }
    static std::array<float, 4> expand(const Pair& p) { return {p[0], p[1], 0.0f, 0.0f}; }
};

template <> struct AttributeTraits<Color> {
    using Element = PackedColor;
    using Pair = std::array<float, 4>;
    static Element pack(const Color& c) { return packColor(c); }
    static Pair pack(const Color& a, const Color& b) {
        const PackedColor pa = packColor(a);
        const PackedColor pb = packColor(b);
        return {pa[0], pa[1], pb[0], pb[1]};
    }
    static std::array<float, 4> expand(const Element& e) { return {e[0], e[1], e[0], e[1]}; }
    static std::array<float, 4> expand(const Pair& p) { return p; }
};

[[noreturn]] void throwOutOfRange() {
    throw std::out_of_range("vector");
}

// Writes no vertices and keeps the inherited vertex count of 0 and null vector, so uniformValue()
// is the way its value gets out.
template <class T> class ConstantPaintPropertyBinder final : public TypedPaintPropertyBinder<T> {
public:
    explicit ConstantPaintPropertyBinder(T constant)
        : constant_(std::move(constant)) {}

    void populateVertexVector(const GeometryTileFeature&, std::size_t, std::size_t, const ImagePositions&,
                              const PatternDependency*, const CanonicalTileID&, const Value*) override {}
    T uniformValue(const style::ZoomEvaluatedValue<T>& current) const override {
        return current.constantOr(constant_);
    }
    std::array<float, 4> getVertexValue(std::size_t) const override { return {}; }

private:
    T constant_;
};

// What the source- and composite-function binders share: the expression, the
// attribute vector, the ranges each feature id wrote and the largest value.
template <class T, class Element> class FunctionPaintPropertyBinder : public TypedPaintPropertyBinder<T> {
public:
    using Vector = gfx::VertexVector<Element>;

    FunctionPaintPropertyBinder(style::PropertyExpression<T> expression, T finalDefault)
        : expression_(std::move(expression))
        , finalDefault_(std::move(finalDefault))
        , shared_(std::make_shared<Vector>())
        , vector_(shared_.get()) {}
    ~FunctionPaintPropertyBinder() override { vector_->release(); }

    // `length` is the total vertex count after this feature, not the number it added: with 10
    // elements present and a length of 14, four copies are appended and the range 10 to 14 is
    // logged. No feature state is in the context yet; updateVertexVectors() brings it in
    // afterwards.
    void populateVertexVector(const GeometryTileFeature& feature, std::size_t length, std::size_t index,
                              const ImagePositions&, const PatternDependency*,
                              const CanonicalTileID& canonical, const Value* extra) override {
        style::expression::EvaluationContext context;
        context.feature = &feature;
        context.canonical = &canonical;
        context.formattedSection = extra;
        const Element element = evaluate(context);
        const std::size_t previous = vector_->elements();
        if (previous == 0) {
            vector_->reserve(length);
        }
        // A feature that added no vertices appends nothing, yet its expression has been evaluated
        // and a float counts towards max_. Its range is logged empty, and the update loop passes
        // over it.
        if (length > previous) {
            vector_->appendCopies(length - previous, element);
        }
        written_.push_back({index, previous, length});
    }

    void updateVertexVectors(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const ImagePositions&) override {
        // Ranges must be filed before the lookup below, or features added since the last call
        // would be missed.
        indexRanges(sourceLayer);
        for (const auto& [id, state] : states) {
            auto entry = ranges_.find(id);
            if (entry == ranges_.end()) {
                continue;
            }
            // Several features can carry the same id, each with a range of its own; each is
            // evaluated from its own properties with the shared state.
            for (const FeatureVertexRange& range : entry->second) {
                if (auto feature = sourceLayer.getFeature(range.featureIndex)) {
                    this->updateVertexVector(range.start, range.end, *feature, state);
                }
            }
        }
    }

    void updateVertexVector(std::size_t start, std::size_t end, const GeometryTileFeature& feature,
                            const FeatureState& state) override {
        style::expression::EvaluationContext context;
        context.feature = &feature;
        context.featureState = &state;
        const Element element = evaluate(context);
        for (std::size_t i = start; i < end; ++i) {
            if (i >= vector_->elements()) {
                throwOutOfRange();
            }
            vector_->at(i) = element;
        }
        vector_->stampIfDirty();
    }

    T uniformValue(const style::ZoomEvaluatedValue<T>& current) const override {
        return current.constantOr(T());
    }
    std::size_t getVertexCount() const override { return vector_->elements(); }
    std::shared_ptr<gfx::VertexVectorBase> getSharedVertexVector() const override { return shared_; }
    std::optional<float> getMaxValue() const override { return max_; }

    std::array<float, 4> getVertexValue(std::size_t index) const override {
        if (index >= vector_->elements()) {
            throwOutOfRange();
        }
        return AttributeTraits<T>::expand(std::as_const(*vector_).at(index));
    }

protected:
    virtual Element evaluate(style::expression::EvaluationContext& context) = 0;

    // Both evaluate() overrides go through here, so max_ takes in both zooms of a composite value
    // and later evaluations with feature state. It is not lowered when a state replaces the
    // largest value: after 8 is overwritten by 3 it stays 8.
    T evaluateAt(const style::expression::EvaluationContext& context) {
        T value = expression_.evaluate(context, finalDefault_);
        if constexpr (std::is_same_v<T, float>) {
            if (!max_ || value > *max_) {
                max_ = value;
            }
        }
        return value;
    }

    style::PropertyExpression<T> expression_;

private:
    // Files the ranges written since the last call under their features' ids, read back from the
    // source layer: most buckets never meet a feature state, so the worker records no ids.
    void indexRanges(const GeometryTileLayer& sourceLayer) {
        // indexed_ carries on where the last call stopped: with five ranges filed and two written
        // since, only those two are looked up. A range whose feature is not found or has no id
        // counts as done too and is not tried again.
        for (; indexed_ < written_.size(); ++indexed_) {
            const FeatureVertexRange& range = written_[indexed_];
            if (auto feature = sourceLayer.getFeature(range.featureIndex)) {
                if (auto id = featureIDToString(feature->getID())) {
                    ranges_[*id].push_back(range);
                }
            }
        }
    }

    T finalDefault_;
    std::shared_ptr<Vector> shared_;
    Vector* vector_;
    // Every feature's range in the order written; the first indexed_ of them are filed in ranges_.
    // Most buckets of a tile take a few features: their ranges stay inside the binder.
    boost::container::small_vector<FeatureVertexRange, 8> written_;
    std::size_t indexed_ = 0;
    FeatureVertexRangeMap ranges_;
    std::optional<float> max_;
};

template <class T>
class SourceFunctionPaintPropertyBinder final
    : public FunctionPaintPropertyBinder<T, typename AttributeTraits<T>::Element> {
public:
    using FunctionPaintPropertyBinder<T, typename AttributeTraits<T>::Element>::FunctionPaintPropertyBinder;

private:
    typename AttributeTraits<T>::Element evaluate(style::expression::EvaluationContext& context) override {
        return AttributeTraits<T>::pack(this->evaluateAt(context));
    }
};

template <class T>
class CompositeFunctionPaintPropertyBinder final
    : public FunctionPaintPropertyBinder<T, typename AttributeTraits<T>::Pair> {
public:
    // The two sampled zooms are fixed here: a tile at zoom 12 stores values for 12 and 13, and
    // frames in between are mixed without touching the vertices.
    CompositeFunctionPaintPropertyBinder(style::PropertyExpression<T> expression, T finalDefault, float zoom)
        : FunctionPaintPropertyBinder<T, typename AttributeTraits<T>::Pair>(std::move(expression),
                                                                            std::move(finalDefault))
        , zoomRange_(zoom, zoom + 1.0f) {}

    float interpolationFactor(float zoom) const override {
        // With integer zoom the factor stays put within a level: 12.7 is read as 12.
        const float at = this->expression_.useIntegerZoom ? std::floor(zoom) : zoom;
        // Frames drawn above or below the tile's range hold the nearer end instead of
        // extrapolating.
        return std::clamp(this->expression_.interpolationFactor(zoomRange_, at), 0.0f, 1.0f);
    }
    bool isZoomInterpolated() const override { return true; }

private:
    typename AttributeTraits<T>::Pair evaluate(style::expression::EvaluationContext& context) override {
        // The same context serves twice, with the zoom set before each evaluation. The lower value
        // must come first, as interpolationFactor() measures from it.
        context.zoom = zoomRange_.first;
        const T low = this->evaluateAt(context);
        context.zoom = zoomRange_.second;
        const T high = this->evaluateAt(context);
        return AttributeTraits<T>::pack(low, high);
    }

    std::pair<float, float> zoomRange_;
};

PatternPosition packedPosition(const ImagePosition& position) {
    return position.packed();
}

class ConstantPatternPropertyBinder final : public PatternPropertyBinder {
public:
    void populateVertexVector(const GeometryTileFeature&, std::size_t, std::size_t, const ImagePositions&,
                              const PatternDependency*, const CanonicalTileID&, const Value*) override {}

    // The render side gives the positions of the two images it fades between;
    // they are stored the other way round, as the shaders read them.
    void setPatternParameters(const std::optional<ImagePosition>& first,
                              const std::optional<ImagePosition>& second,
                              const CrossfadeParameters&) override {
        // Both images are needed; when one is missing the last complete pair stays in place, or
        // zeros if there was none.
        if (!first || !second) {
            return;
        }
        slots_ = {packedPosition(*second), packedPosition(*first)};
    }

    std::array<PatternPosition, 2> uniformValue() const override { return slots_; }
    std::array<PatternPosition, 4> getVertexValue(std::size_t) const override { return {}; }

private:
    std::array<PatternPosition, 2> slots_{};
};

// Three parallel vectors hold the positions for the tile's zoom and its neighbours, all filled in
// the same step; the crossfade then decides which neighbour is paired with the current one.
class CompositePatternPropertyBinder final : public PatternPropertyBinder {
public:
    using Vector = gfx::VertexVector<PatternPosition>;

    // The images per feature come from the layout's pattern dependencies, so
    // the expression itself is not evaluated here.
    CompositePatternPropertyBinder()
        : shared_(std::make_shared<Vector>())
        , current_(shared_.get()) {}
    ~CompositePatternPropertyBinder() override { current_->release(); }

    void populateVertexVector(const GeometryTileFeature&, std::size_t length, std::size_t,
                              const ImagePositions& patternPositions, const PatternDependency* dependency,
                              const CanonicalTileID&, const Value*) override {
        PatternPosition mid{};
        PatternPosition min{};
        PatternPosition max{};
        // All three images or none: if just one is absent from the atlas positions, the feature
        // gets zeros in all three vectors, not a mix of real and empty positions.
        if (dependency && !dependency->mid.empty()) {
            auto low = patternPositions.find(dependency->min);
            auto middle = patternPositions.find(dependency->mid);
            auto high = patternPositions.find(dependency->max);
            const auto end = patternPositions.end();
            if (low != end && middle != end && high != end) {
                min = packedPosition(low->second);
                mid = packedPosition(middle->second);
                max = packedPosition(high->second);
            }
        }
        // A feature whose images are missing still gets zeros, so that the
        // vectors never fall short of the vertices the GPU reads them for.
        while (below_.elements() < length) {
            // The three grow together, so testing below_ alone is enough and an index valid in one
            // is valid in the others.
            current_->emplace_back(mid);
            below_.emplace_back(min);
            above_.emplace_back(max);
        }
    }

    void setPatternParameters(const std::optional<ImagePosition>&, const std::optional<ImagePosition>&,
                              const CrossfadeParameters& crossfade) override {
        crossfade_ = crossfade;
    }

    std::array<PatternPosition, 2> uniformValue() const override { return {}; }
    std::size_t getVertexCount() const override { return current_->elements(); }
    std::shared_ptr<gfx::VertexVectorBase> getSharedVertexVector() const override { return shared_; }

    std::array<PatternPosition, 4> getVertexValue(std::size_t index) const override {
        // A fromScale of exactly 2 selects the image of the zoom below; any other value selects
        // the one above.
        const Vector& other = crossfade_.fromScale == 2.0f ? below_ : above_;
        if (index >= current_->elements() || index >= other.elements()) {
            throwOutOfRange();
        }
        const PatternPosition& s = std::as_const(*current_).at(index);
        const PatternPosition& o = other.at(index);
        return {s, s, o, o};
    }

private:
    std::shared_ptr<Vector> shared_;
    Vector* current_;
    Vector below_;
    Vector above_;
    CrossfadeParameters crossfade_;
};

} // namespace

// The order of the tests matters: asExpression() is reached only once a constant is ruled out. The
// function binders take the expression by value, so each keeps a copy that does not depend on the
// lifetime of `value`.
template <class T>
std::unique_ptr<TypedPaintPropertyBinder<T>>
TypedPaintPropertyBinder<T>::create(const style::ZoomEvaluatedValue<T>& value, const T& finalDefault,
                                    float zoom) {
    if (value.isConstant()) {
        return std::make_unique<ConstantPaintPropertyBinder<T>>(value.asConstant());
    }
    const style::PropertyExpression<T>& expression = value.asExpression();
    if (expression.isZoomConstant()) {
        return std::make_unique<SourceFunctionPaintPropertyBinder<T>>(expression, finalDefault);
    }
    return std::make_unique<CompositeFunctionPaintPropertyBinder<T>>(expression, finalDefault, zoom);
}

// create() is defined here and the header declares these instantiations extern, so a further value
// type needs a line here as well as an AttributeTraits specialization.
template class TypedPaintPropertyBinder<float>;
template class TypedPaintPropertyBinder<Color>;

// Only the kind of value counts; the images arrive later, through setPatternParameters() for a
// constant and through populateVertexVector() otherwise.
std::unique_ptr<PatternPropertyBinder> PatternPropertyBinder::create(const EvaluatedValue& value) {
    if (value.isConstant()) {
        return std::make_unique<ConstantPatternPropertyBinder>();
    }
    return std::make_unique<CompositePatternPropertyBinder>();
}

// The block changes hands as a pointer, so the binders inside it keep their addresses and the
// pointers in binders_ stay valid. The counters of `other` go back to zero to match its empty
// block.
PaintPropertyBinders::PaintPropertyBinders(PaintPropertyBinders&& other) noexcept
    : block_(std::move(other.block_))
    , blockUsed_(std::exchange(other.blockUsed_, 0))
    , blockSize_(std::exchange(other.blockSize_, 0))
    , binders_(std::move(other.binders_)) {}

PaintPropertyBinders& PaintPropertyBinders::operator=(PaintPropertyBinders&& other) noexcept {
    if (this != &other) {
        // These binders may live in the old block, so their destructors have to run before the
        // next line frees it.
        binders_.clear();
        block_ = std::move(other.block_);
        blockUsed_ = std::exchange(other.blockUsed_, 0);
        blockSize_ = std::exchange(other.blockSize_, 0);
        binders_ = std::move(other.binders_);
    }
    return *this;
}

PaintPropertyBinders::~PaintPropertyBinders() {
    binders_.clear();
}

void* PaintPropertyBinders::constantSlot() {
    // Made once and never enlarged, since moving it would strand the pointers to binders already
    // in it. With a capacity of 5 and two binders added before the first constant, it gets 3
    // slots.
    if (!block_) {
        // As many as the binders still to come, this one included.
        blockSize_ = std::max<std::size_t>(binders_.capacity() - binders_.size(), 1);
        block_.reset(new Slot[blockSize_]);
        blockUsed_ = 0;
    }
    return blockUsed_ < blockSize_ ? &block_[blockUsed_++] : nullptr;
}

template <class T>
void PaintPropertyBinders::add(const style::ZoomEvaluatedValue<T>& value, const T& finalDefault, float zoom) {
    if (!value.isConstant()) {
        add(TypedPaintPropertyBinder<T>::create(value, finalDefault, zoom));
        return;
    }
    using Constant = ConstantPaintPropertyBinder<T>;
    // The slot is raw storage of fixed size, so a constant binder that outgrows it stops the build
    // here.
    static_assert(sizeof(Constant) <= sizeof(Slot) && alignof(Constant) <= alignof(Slot));
    // Room is made before the binder is constructed: if emplace_back had to allocate and threw,
    // nothing would own the object already placed in the slot.
    binders_.reserve(binders_.size() + 1);
    if (void* slot = constantSlot()) {
        // Deleter{true} runs the destructor only; the memory belongs to the block.
        binders_.emplace_back(new (slot) Constant(value.asConstant()), Deleter{true});
    } else {
        add(std::make_unique<Constant>(value.asConstant()));
    }
}

template void PaintPropertyBinders::add<float>(const style::ZoomEvaluatedValue<float>&, const float&, float);
template void PaintPropertyBinders::add<Color>(const style::ZoomEvaluatedValue<Color>&, const Color&, float);

void PaintPropertyBinders::addPattern(const PatternPropertyBinder::EvaluatedValue& value) {
    if (!value.isConstant()) {
        add(PatternPropertyBinder::create(value));
        return;
    }
    static_assert(sizeof(ConstantPatternPropertyBinder) <= sizeof(Slot) &&
                  alignof(ConstantPatternPropertyBinder) <= alignof(Slot));
    binders_.reserve(binders_.size() + 1);
    if (void* slot = constantSlot()) {
        binders_.emplace_back(new (slot) ConstantPatternPropertyBinder(), Deleter{true});
    } else {
        add(std::make_unique<ConstantPatternPropertyBinder>());
    }
}

void PaintPropertyBinders::populateVertexVectors(const GeometryTileFeature& feature, std::size_t length,
                                                 std::size_t index, const ImagePositions& patternPositions,
                                                 const PatternDependency* patternDependency,
                                                 const CanonicalTileID& canonical) {
    // Each binder gets the same `length`, which keeps the attribute vectors of the function and
    // pattern binders equally long.
    for (const auto& binder : binders_) {
        binder->populateVertexVector(feature, length, index, patternPositions, patternDependency, canonical,
                                     nullptr);
    }
}

void PaintPropertyBinders::updateVertexVectors(const LayerFeatureStates& states,
                                               const GeometryTileLayer& sourceLayer,
                                               const ImagePositions& imagePositions) {
    // Constant and pattern binders inherit the empty default, so only function binders do work
    // here.
    for (const auto& binder : binders_) {
        binder->updateVertexVectors(states, sourceLayer, imagePositions);
    }
}

} // namespace vlr
