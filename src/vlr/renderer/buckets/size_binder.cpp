/*
 * Chooses how a size property reaches drawing and works out its numbers: one size for all
 * features, one per feature, or two per feature at the zoom stops that cover the tile. create()
 * picks the class from what the expression depends on; sizesForFeature() then gives the
 * per-feature sizes and uniformValues() the part that changes with the frame's zoom. shared()
 * saves repeated allocations by handing out recent constant binders again.
 */
#include <vlr/renderer/buckets/size_binder.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace vlr {

namespace {

float clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

} // namespace

std::unique_ptr<SizeBinder> SizeBinder::create(const style::PropertyValue<float>& value, float tileZoom,
                                               float defaultValue) {
    if (value.isConstant()) {
        return std::make_unique<ConstantSizeBinder>(value.asConstant());
    }
    if (!value.isExpression()) {
        return std::make_unique<ConstantSizeBinder>(defaultValue);
    }
    const style::PropertyExpression<float>& expression = value.asExpression();
    // Tested before the zoom, so an expression that depends on neither also ends here with a
    // single size.
    if (expression.isFeatureConstant()) {
        return std::make_unique<ConstantSizeBinder>(expression, tileZoom);
    }
    if (expression.isZoomConstant()) {
        return std::make_unique<FeatureSizeBinder>(expression, defaultValue);
    }
    return std::make_unique<ZoomFeatureSizeBinder>(expression, defaultValue, tileZoom);
}

std::shared_ptr<const SizeBinder> SizeBinder::shared(const style::PropertyValue<float>& value, float tileZoom,
                                                     float defaultValue) {
    if (!value.isConstant() && value.isExpression()) {
        return create(value, tileZoom, defaultValue);
    }
    const float size = value.isConstant() ? value.asConstant() : defaultValue;
    // By the bits, so that -0 and 0 or two not-a-numbers keep binders of their own.
    struct Entry {
        std::uint32_t bits = 0;
        std::shared_ptr<const SizeBinder> binder;
    };
    // A small ring per thread, so no lock is needed. A fifth distinct size takes the place of the
    // oldest entry; whoever still holds that binder keeps it alive.
    constexpr std::size_t kept = 4;
    thread_local std::array<Entry, kept> entries;
    thread_local std::size_t next = 0;
    const auto bits = std::bit_cast<std::uint32_t>(size);
    for (const Entry& entry : entries) {
        if (entry.binder && entry.bits == bits) {
            return entry.binder;
        }
    }
    Entry& entry = entries[next];
    next = (next + 1) % kept;
    entry = {bits, std::make_shared<ConstantSizeBinder>(size)};
    return entry.binder;
}

ConstantSizeBinder::ConstantSizeBinder(float value)
    : layoutSize_(value) {}

// Layout uses the size one level above the tile: for a tile at zoom 10 it is evaluated at 11,
// while the covering sizes serve the frames in between.
ConstantSizeBinder::ConstantSizeBinder(const style::PropertyExpression<float>& expression, float tileZoom)
    : layoutSize_(expression.evaluate(tileZoom + 1))
    , expression_(expression)
    , coveringZoomStops_(expression.getCoveringStops(tileZoom, tileZoom + 1))
    , coveringSizes_(expression.evaluate(coveringZoomStops_.first),
                     expression.evaluate(coveringZoomStops_.second)) {}

SizeUniforms ConstantSizeBinder::uniformValues(float zoom) const {
    if (!expression_) {
        return {true, true, 0, layoutSize_, layoutSize_};
    }
    const float t = clamp01(expression_->interpolationFactor(coveringZoomStops_, zoom));
    // Sizes 10 and 20 with t = 0.25 give 12.5; the clamp above holds the end sizes outside the
    // stops.
    const float size = coveringSizes_.first + t * (coveringSizes_.second - coveringSizes_.first);
    return {false, true, 0, size, layoutSize_};
}

FeatureSizeBinder::FeatureSizeBinder(style::PropertyExpression<float> expression, float defaultValue)
    : expression_(std::move(expression))
    , default_(defaultValue) {}

std::pair<float, float> FeatureSizeBinder::sizesForFeature(const GeometryTileFeature& feature) const {
    const float size = expression_.evaluate(feature, default_);
    return {size, size};
}

// The stops are read from the member, since the parameter has been moved from by then.
ZoomFeatureSizeBinder::ZoomFeatureSizeBinder(style::PropertyExpression<float> expression, float defaultValue,
                                             float tileZoom)
    : expression_(std::move(expression))
    , default_(defaultValue)
    , layoutZoom_(tileZoom + 1)
    , coveringZoomStops_(expression_.getCoveringStops(tileZoom, tileZoom + 1)) {}

std::pair<float, float> ZoomFeatureSizeBinder::sizesForFeature(const GeometryTileFeature& feature) const {
    return {expression_.evaluate(coveringZoomStops_.first, feature, default_),
            expression_.evaluate(coveringZoomStops_.second, feature, default_)};
}

SizeUniforms ZoomFeatureSizeBinder::uniformValues(float zoom) const {
    // The sizes are 0 here because they travel per feature; only the mix factor between the two
    // stops depends on the frame.
    return {false, false, clamp01(expression_.interpolationFactor(coveringZoomStops_, zoom)), 0, 0};
}

} // namespace vlr
