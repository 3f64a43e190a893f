#pragma once

#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/layout/symbol_feature.hpp>
#include <vlr/layout/symbol_instance.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/text/bidi.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlr {

// The labels and icons of one symbol layer group in one tile. The constructor selects and
// evaluates the features and collects their glyph and image needs; once those are there,
// shapeFeatures shapes the texts, positions the icons and makes one symbol instance per anchor,
// and createBucket writes them into a symbol bucket. Worker thread; owned by its tile worker.
class SymbolLayout final : public Layout {
public:
    SymbolLayout(const BucketParameters& parameters, const LayerFactory::LayerGroup& group,
                 std::unique_ptr<GeometryTileLayer> sourceLayer, const LayoutParameters& layoutParameters);

    void createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                      LayerRenderDataMap& renderData, bool firstLoad, bool showCollisionBoxes,
                      const CanonicalTileID& canonical) override;
    void shapeFeatures(const GlyphMap& glyphs, const GlyphPositions& glyphPositions, const ImageMap& icons,
                       const ImagePositions& iconPositions) override;
    void applyFaceShaping(const FaceShapingResults& results) override;
    bool needsFaceShaping() const override { return needsFaceShaping_; }
    // Still true once createBucket handed the instances to the bucket.
    bool hasInstances() const override { return !symbolInstances.empty() || instancesTaken_; }
    bool hasFeatures() const override { return !features.empty(); }

    // The offset of a radial text offset of radius r (glyph units) for the anchor.
    static std::array<float, 2> radialOffsetFor(style::TextVariableAnchorType anchor, float radius);

    SymbolBucket::LayerMap layerPaintProperties;
    std::string bucketLeaderID;
    std::vector<SymbolInstance> symbolInstances;
    std::vector<SortKeySpan> sortKeySpans;
    std::vector<SymbolLayoutFeature> features;
    Immutable<style::SymbolLayoutEvaluated> layout;
    bool sortFeaturesByY = false;
    bool sortFeaturesByKey = false;
    bool allowVerticalPlacement = false;
    bool iconsNeedLinear = false;
    bool iconsInText = false;
    std::vector<style::TextWritingModeType> placementModes;
    const float overscaling;
    const float zoom;
    const std::uint32_t tileSize;
    const float tilePixelRatio;

private:
    std::optional<VariableAnchorOffsetCollection>
    variableAnchorOffsetsFor(const SymbolLayoutFeature& feature) const;
    void addFeatureInstances(std::size_t featureIndex, SymbolLayoutFeature& feature,
                             const ShapedLabelText& shapedText, std::optional<PositionedIcon> shapedIcon,
                             const ImageMap& imageMap, SymbolContent iconType,
                             const std::array<float, 2>& textOffset, float layoutTextSize,
                             float layoutIconSize);

    struct BucketFill;
    void addPlacedText(BucketFill& fill, SymbolInstance& instance, const SymbolLayoutFeature& feature,
                       WritingModeType writingMode, std::optional<std::size_t>& placedIndex,
                       const SymbolQuads& quads, std::optional<std::size_t>& lastSection);
    void addPlacedIcon(SymbolBuffer& buffer, std::pair<float, float> sizes, SymbolInstance& instance,
                       const SymbolLayoutFeature& feature, const SymbolQuads& quads,
                       WritingModeType writingMode, std::optional<std::size_t>& placedIndex);
    void updateTextPaintForSection(BucketFill& fill, const SymbolLayoutFeature& feature, std::size_t section);
    void addToDebugBuffers(SymbolBucket& bucket);

    std::unique_ptr<GeometryTileLayer> sourceLayer_;
    std::string sourceLayerName_;
    CanonicalTileID canonical_;
    MapMode mode_;
    float pixelRatio_;
    style::PropertyValue<float> textSize_;
    style::PropertyValue<float> iconSize_;
    style::PropertyValue<float> textRadialOffset_;
    style::PropertyValue<VariableAnchorOffsetCollection> textVariableAnchorOffset_;
    std::map<std::u16string, std::vector<Anchor>> compareText_;
    BiDi bidi_;
    bool needsFaceShaping_ = false;
    bool instancesTaken_ = false;
    // One note per tile of labels whose line breaking was bounded.
    bool boundedBreaksLogged_ = false;
    bool missingIconPositionLogged_ = false;
};

} // namespace vlr
