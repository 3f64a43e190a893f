#include <vlr/renderer/buckets/size_binder.hpp>

#include <algorithm>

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
    if (expression.isFeatureConstant()) {
        return std::make_unique<ConstantSizeBinder>(expression, tileZoom);
    }
    if (expression.isZoomConstant()) {
        return std::make_unique<FeatureSizeBinder>(expression, defaultValue);
    }
    return std::make_unique<ZoomFeatureSizeBinder>(expression, defaultValue, tileZoom);
}

ConstantSizeBinder::ConstantSizeBinder(float value)
    : layoutSize_(value) {}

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
    return {false, false, clamp01(expression_.interpolationFactor(coveringZoomStops_, zoom)), 0, 0};
}

} // namespace vlr
