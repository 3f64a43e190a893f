#pragma once

#include <vlr/style/property_value.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace vlr {

class GeometryTileFeature;

// What the symbol shaders need of a size for one frame.
struct SizeUniforms {
    bool isZoomConstant = false;
    bool isFeatureConstant = false;
    // Between the covering stops of a zoom curve, clamped to [0, 1].
    float sizeT = 0;
    float size = 0;
    float layoutSize = 0;
};

// The sizes of "text-size" or "icon-size" of one symbol bucket: per feature the pair written into
// its vertices, per frame the uniforms. Built on the worker with the bucket, then only read.
class SizeBinder {
public:
    virtual ~SizeBinder() = default;

    // A constant or undefined value, or a zoom-only expression: a constant binder; an expression
    // of the feature alone: a feature binder; else a zoom-and-feature binder.
    static std::unique_ptr<SizeBinder> create(const style::PropertyValue<float>& value, float tileZoom,
                                              float defaultValue);
    // As create, but a constant or undefined value, most sizes, takes a binder this thread made
    // before for the same number: never changed once made, it serves every bucket alike.
    static std::shared_ptr<const SizeBinder> shared(const style::PropertyValue<float>& value, float tileZoom,
                                                    float defaultValue);

    // The lower and upper size the vertices of the feature carry.
    virtual std::pair<float, float> sizesForFeature(const GeometryTileFeature& feature) const = 0;
    virtual SizeUniforms uniformValues(float zoom) const = 0;
};

class ConstantSizeBinder final : public SizeBinder {
public:
    explicit ConstantSizeBinder(float value);
    // A zoom-only expression over the tile's zoom range.
    ConstantSizeBinder(const style::PropertyExpression<float>& expression, float tileZoom);

    std::pair<float, float> sizesForFeature(const GeometryTileFeature&) const override { return {0, 0}; }
    SizeUniforms uniformValues(float zoom) const override;

private:
    float layoutSize_;
    std::optional<style::PropertyExpression<float>> expression_;
    std::pair<float, float> coveringZoomStops_{};
    std::pair<float, float> coveringSizes_{};
};

class FeatureSizeBinder final : public SizeBinder {
public:
    FeatureSizeBinder(style::PropertyExpression<float> expression, float defaultValue);

    std::pair<float, float> sizesForFeature(const GeometryTileFeature& feature) const override;
    SizeUniforms uniformValues(float) const override { return {true, false, 0, 0, 0}; }

private:
    style::PropertyExpression<float> expression_;
    float default_;
};

class ZoomFeatureSizeBinder final : public SizeBinder {
public:
    ZoomFeatureSizeBinder(style::PropertyExpression<float> expression, float defaultValue, float tileZoom);

    std::pair<float, float> sizesForFeature(const GeometryTileFeature& feature) const override;
    SizeUniforms uniformValues(float zoom) const override;
    // The zoom the layout shaped at: the tile's zoom + 1.
    float layoutZoom() const { return layoutZoom_; }

private:
    style::PropertyExpression<float> expression_;
    float default_;
    float layoutZoom_;
    std::pair<float, float> coveringZoomStops_;
};

} // namespace vlr
