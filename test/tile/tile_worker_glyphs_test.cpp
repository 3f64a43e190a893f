/*
 * Drives a geometry tile and its worker step by step through a layout that waits for two glyphs,
 * one of them a face marker. A made-up layer type is registered whose layout asks for both glyphs
 * while it is constructed and records the glyph map it is later given. The test sets layers and
 * data, then delivers glyphs in portions, draining two hand-run schedulers after each step. The
 * tile may report a change only when both glyphs have come under the right font stack, and the
 * marker must then be absent from the recorded map.
 */
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include "actor/manual_scheduler.hpp"
#include "support/stub_feature.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// A layer type whose layout waits for two glyphs, as a label layout would.
constexpr LayerTypeInfo glyphTestTypeInfo{"test-glyph-labels",
                                          LayerTypeInfo::Source::Required,
                                          LayerTypeInfo::Pass3D::NotRequired,
                                          LayerTypeInfo::Layout::Required,
                                          LayerTypeInfo::FadingTiles::NotRequired,
                                          LayerTypeInfo::CrossTileIndex::NotRequired,
                                          LayerTypeInfo::TileKind::Geometry};

// Used both for the layout's request and for the hash of the delivered glyphs; the two must agree
// or the dependency is never completed.
const FontStack fontStack{"Test Sans"};
// A face marker (face 2, code unit 0) and the letter A.
constexpr GlyphID faceMarker = 0x20000;
// The marker 0x20000 is 2 << 16 with nothing in its lower sixteen bits, while 0x41 has nothing
// above them and so belongs to face 0.
constexpr GlyphID letterA = 0x41;

class LabelImpl final : public style::LayerImpl {
public:
    explicit LabelImpl(std::string id_)
        : LayerImpl(std::move(id_), "source") {
        // This must be the name that PlacesData answers to, since its getLayer returns null for
        // others.
        sourceLayer = "places";
    }
    bool hasLayoutDifference(const LayerImpl&) const override { return false; }
    void stringifyLayout(style::expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &glyphTestTypeInfo; }
};

struct Seen {
    std::vector<GlyphMap> prepared;
    int buckets = 0;
};

// The record is a function-local static because the layouts are built through the registered
// factory, where the test cannot hand them an object of its own. The returned reference lets the
// test reset it by assignment.
Seen& seen() {
    static Seen record;
    return record;
}

class LabelLayout final : public Layout {
public:
    explicit LabelLayout(const LayoutParameters& parameters) {
        // Both glyphs go under one font stack, so a delivery of either alone leaves the layout
        // waiting. Indexing the map creates the stack's entry if no other layout has made it.
        parameters.glyphDependencies->glyphs[fontStack].insert({letterA, faceMarker});
    }
    void createBucket(const ImagePositions&, FeatureIndex&, LayerRenderDataMap&, bool, bool,
                      const CanonicalTileID&) override {
        ++seen().buckets;
    }
    void shapeFeatures(const GlyphMap& glyphs, const GlyphPositions&, const ImageMap&,
                       const ImagePositions&) override {
        // Copies the map, so the test can look at it after the worker has moved on.
        seen().prepared.push_back(glyphs);
    }
    bool hasFeatures() const override { return true; }
};

class LabelFactory final : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &glyphTestTypeInfo; }
    std::unique_ptr<style::Layer> createLayer(const std::string&,
                                              const style::conversion::GenericValue&) noexcept override {
        // The test hands the tile a finished layer implementation, so only createLayout has to
        // return something real.
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl>) noexcept override {
        return nullptr;
    }
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer>, const LayerGroup&) override {
        return std::make_unique<LabelLayout>(parameters);
    }
};

class PlacesData final : public GeometryTileData {
public:
    class Places final : public GeometryTileLayer {
    public:
        std::size_t featureCount() const override { return 1; }
        std::unique_ptr<GeometryTileFeature> getFeature(std::size_t) const override {
            return std::make_unique<test::StubFeature>();
        }
        std::string getName() const override { return "places"; }
    };
    // The data has no state, so a new object serves as the clone.
    std::unique_ptr<GeometryTileData> clone() const override { return std::make_unique<PlacesData>(); }
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override {
        return name == "places" ? std::make_unique<Places>() : nullptr;
    }
};

class GlyphCountingTile final : public TileObserver {
public:
    void onTileChanged(Tile&) override { ++changes; }
    int changes = 0;
};

// Only the ID is filled in, because the recording layout looks at which glyphs arrive and not at
// their shape.
Immutable<Glyph> glyph(GlyphID id) {
    auto made = std::make_shared<Glyph>();
    made->id = id;
    return made;
}

} // namespace

TEST(TileWorkerGlyphs, AFaceMarkerCompletesItsDependencyWithoutBeingStored) {
    // The layer manager outlives the test, so the static initializer registers the factory once
    // per process, even when the test is run repeatedly.
    static const bool registered = [] {
        LayerManager::get().addLayerType(std::make_unique<LabelFactory>());
        return true;
    }();
    ASSERT_TRUE(registered);
    seen() = {};

    auto pool = std::make_shared<test::ManualScheduler>();
    auto render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous = Scheduler::getCurrent(false);
    // The render scheduler has to be current before the tile is constructed. The inner block ends
    // the tile's life before the previous scheduler is put back.
    Scheduler::setCurrent(render.get());
    {
        TransformState transformState;
        auto imageManager = std::make_shared<ImageManager>();
        // With the images marked as loaded, glyphs are the only thing left to wait for.
        imageManager->setLoaded(true);
        GlyphCountingTile observer;
        const TileParameters parameters{1.0f,
                                        0,
                                        transformState,
                                        nullptr,
                                        MapMode::Continuous,
                                        {},
                                        imageManager,
                                        std::make_shared<GlyphManager>(),
                                        4,
                                        SchedulerHandle(util::makeUniqueIdentity(), pool),
                                        3,
                                        1,
                                        std::numbers::pi / 3,
                                        0,
                                        nullptr};
        GeometryTile tile({14, 0, 14, 8000, 5000}, "source", parameters, &observer);
        const auto settle = [&] {
            // Runs pool tasks first and a render task only when the pool has none, until both are
            // empty. One pass over each would not do, because a task on one side may post to the
            // other.
            while (pool->runOne() || render->runOne()) {
            }
        };
        auto impl = std::make_shared<const LabelImpl>("labels");
        tile.setLayers({std::make_shared<const EvaluatedLayer>(impl)});
        tile.setData(std::make_unique<PlacesData>());
        settle();
        EXPECT_EQ(observer.changes, 0) << "the layout waits for its glyphs";

        const std::uint64_t hash = FontStackHasher()(fontStack);
        tile.onGlyphsAvailable({{hash, {{letterA, glyph(letterA)}}}}, {});
        settle();
        EXPECT_EQ(observer.changes, 0) << "the face marker is still missing";
        // Sends the right glyph ID under the wrong stack, which shows that a delivery is matched
        // by font stack as well as by ID.
        tile.onGlyphsAvailable({{FontStackHasher()({"Other"}), {{faceMarker, glyph(faceMarker)}}}}, {});
        settle();
        EXPECT_EQ(observer.changes, 0) << "glyphs of another font stack complete nothing";

        tile.onGlyphsAvailable({{hash, {{faceMarker, glyph(faceMarker)}}}}, {});
        settle();
        EXPECT_EQ(observer.changes, 1);
        ASSERT_EQ(seen().prepared.size(), 1u);
        // The stack's entry exists because the letter was stored in it; at() would throw if the
        // whole stack were missing.
        const FontStackGlyphs& stored = seen().prepared[0].at(hash);
        EXPECT_TRUE(stored.contains(letterA));
        EXPECT_FALSE(stored.contains(faceMarker)) << "a face marker only completes the dependency";
        EXPECT_EQ(seen().buckets, 1);
        EXPECT_FALSE(tile.isPending());
    }
    Scheduler::setCurrent(previous);
}
