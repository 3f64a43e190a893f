/*
 * Runs the symbol layout over stub features the way the tile worker would and keeps the inputs and
 * results of that run together. A test sets properties on the layer, and if needed the mode,
 * images or font faces, and then calls construct() for the constructor's work or bucket() for the
 * whole way. bucket() stores the layout in the run, so that its features and flags can be looked
 * at afterwards. Changes to the layer after that have no effect on the layout already made.
 */
#pragma once

#include "renderer/buckets/bucket_test_util.hpp"
#include "text/glyph_fixture.hpp"

#include <vlr/layout/symbol_layout.hpp>
#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/tile/feature_index.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr::test {

// A symbol layer of the test font laid out over stub features of one tile.
struct SymbolLayoutRun {
    style::SymbolLayer layer{"labels", "source"};
    GlyphFixture glyphs;
    ImageMap images;
    ImagePositions imagePositions;
    std::set<std::string> available;
    GlyphDependencies glyphDependencies;
    ImageDependencies imageDependencies;
    LayerRenderDataMap renderData;
    // Read when a layout is constructed, so a test that wants another mode sets it before that.
    MapMode mode = MapMode::Continuous;
    // Null unless a test sets it; without it no run of text is left to a font face.
    std::shared_ptr<const FontFaces> fontFaces;

    SymbolLayoutRun() {
        EXPECT_FALSE(setJSON(layer, "text-font", R"(["Test Sans"])"));
        // Covers the space up to 'z', which takes in digits and both cases of the Latin letters.
        // All have the same metrics with an advance of 12, so distances can be worked out from the
        // number of glyphs.
        for (char16_t c = u' '; c <= u'z'; ++c) {
            glyphs.add(c, GlyphMetrics{10, 12, 0, -6, 12});
        }
    }

    // The constructor's work only.
    std::unique_ptr<SymbolLayout> construct(std::vector<StubFeature> features, std::uint8_t z = 14) {
        return construct(stubLayer(std::move(features)), z);
    }
    std::unique_ptr<SymbolLayout> construct(std::unique_ptr<GeometryTileLayer> source, std::uint8_t z) {
        const OverscaledTileID id(z, 0, CanonicalTileID(z, 0, 0));
        const BucketParameters parameters{id, mode, 1.0f, &style::symbolLayerTypeInfo};
        const LayerFactory::LayerGroup group{evaluated<EvaluatedSymbolLayer>(layer, z)};
        // The dependencies belong to the run, so a test can read what the constructor asked for
        // after the layout is gone.
        const LayoutParameters layoutParameters{parameters, imageDependencies, available, &glyphDependencies,
                                                fontFaces};
        return std::make_unique<SymbolLayout>(parameters, group, std::move(source), layoutParameters);
    }

    // Construction, shaping and the bucket, as the tile worker drives them; null without a bucket.
    std::shared_ptr<SymbolBucket> bucket(std::vector<StubFeature> features, std::uint8_t z = 14,
                                         bool showCollisionBoxes = false) {
        return bucket(stubLayer(std::move(features)), z, showCollisionBoxes);
    }
    std::shared_ptr<SymbolBucket> bucket(std::unique_ptr<GeometryTileLayer> source, std::uint8_t z = 14,
                                         bool showCollisionBoxes = false) {
        layout = construct(std::move(source), z);
        // Shaping needs the glyphs and positions and has to come before createBucket(), which
        // writes out the instances that shaping made.
        layout->shapeFeatures(glyphs.glyphs, glyphs.positions, images, imagePositions);
        FeatureIndex index(nullptr);
        layout->createBucket({}, index, renderData, true, showCollisionBoxes, CanonicalTileID(z, 0, 0));
        // The entry is under the id given to the layer above. A layout with nothing to draw leaves
        // none.
        const auto found = renderData.find("labels");
        if (found == renderData.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<SymbolBucket>(found->second.bucket);
    }

    // Static, so that a test can wrap the layer in another reader before handing it to a run.
    static std::unique_ptr<StubLayer> stubLayer(std::vector<StubFeature> features) {
        auto source = std::make_unique<StubLayer>();
        source->name = "places";
        source->features = std::move(features);
        return source;
    }

    // Declared last and so destroyed first, before the layer and the dependencies that were passed
    // to its constructor.
    std::unique_ptr<SymbolLayout> layout;
};

inline StubFeature namedPoint(const std::string& name, std::int16_t x, std::int16_t y,
                              PropertyMap extra = {}) {
    // Written after the extra properties are taken over, so the name given here wins over a "name"
    // among them.
    extra["name"] = name;
    return stubFeature(FeatureType::Point, {{{x, y}}}, std::move(extra));
}

} // namespace vlr::test
