/*
 * Exercises the layer registry: creating layers from JSON by type name, finding factories by name
 * or by type record, sharing one registry between threads, and adding further factories. Tests
 * that add types use a registry of their own, leaving the shared one unchanged. The last test
 * follows bucket and layout requests from the registry to a recording factory, then checks what
 * the built-in types and an unknown type return.
 */
#include "layer_test_util.hpp"

#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/fill_layer_factory.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <thread>
#include <vector>

using namespace vlr;
using namespace vlr::style;

namespace {

struct Created {
    std::unique_ptr<Layer> layer;
    std::string error;
};

// The parsed document stays in a local because the generic value is a view of it and has to remain
// valid while the layer is created. A failed creation shows as a null layer together with the
// message.
Created create(const std::string& type, const std::string& id, const std::string& json) {
    const auto document = test::parseJSON(json);
    conversion::ConversionError error;
    auto layer = LayerManager::get().createLayer(type, id, conversion::GenericValue(document), error);
    return {std::move(layer), error.message};
}

TEST(LayerManager, CreatesLayersFromJSON) {
    // A null error marks a case that must succeed, and source is then the ID the created layer
    // must report. In failing cases source is null and is not read.
    struct Case {
        const char* type;
        const char* json;
        const char* error;
        const char* source;
    };
    // A circle needs a source given as a string, so both a missing one and the number 3 fail.
    // Background and location indicator accept the JSON but ignore the source and report an empty
    // ID. The two custom types cannot be made from JSON at all, with or without a source.
    const Case cases[] = {
        {"hexagon", R"({"source": "streets"})", "Unsupported layer type! Null factory for type: hexagon",
         nullptr},
        {"circle", R"({})", "Error parsing layer x of type: circle", nullptr},
        {"circle", R"({"source": 3})", "Error parsing layer x of type: circle", nullptr},
        {"circle", R"({"source": "streets"})", nullptr, "streets"},
        {"background", R"({"source": "streets"})", nullptr, ""},
        {"location-indicator", R"({"source": "streets"})", nullptr, ""},
        {"custom", R"({})", "Error parsing layer x of type: custom", nullptr},
        {"custom-drawable", R"({"source": "streets"})", "Error parsing layer x of type: custom-drawable",
         nullptr},
    };
    for (const auto& c : cases) {
        auto created = create(c.type, "x", c.json);
        if (c.error) {
            EXPECT_EQ(created.layer, nullptr) << c.type;
            EXPECT_EQ(created.error, c.error) << c.type;
        } else {
            // This has to be an assertion, because the checks after it dereference the layer.
            ASSERT_NE(created.layer, nullptr) << c.type << ": " << created.error;
            EXPECT_EQ(created.error, "");
            EXPECT_STREQ(created.layer->getTypeInfo()->type, c.type);
            EXPECT_EQ(created.layer->getSourceID(), c.source);
        }
    }
}

TEST(LayerManager, TwelveTypesInOrderFoundByStringAndRecord) {
    const char* types[] = {"fill",
                           "line",
                           "circle",
                           "symbol",
                           "raster",
                           "background",
                           "hillshade",
                           "fill-extrusion",
                           "heatmap",
                           "custom",
                           "location-indicator",
                           "custom-drawable"};
    for (const char* type : types) {
        LayerFactory* factory = LayerManager::get().getFactory(type);
        ASSERT_NE(factory, nullptr) << type;
        EXPECT_STREQ(factory->getTypeInfo()->type, type);
        // A record equal in content, stored elsewhere, finds the same factory.
        LayerTypeInfo copy = *factory->getTypeInfo();
        // The string gives the copied record a type pointer different from the factory's own, so
        // the lookup can succeed only by comparing text. It must stay alive for as long as the
        // copy is used.
        const std::string name = type;
        copy.type = name.c_str();
        EXPECT_EQ(LayerManager::get().getFactory(&copy), factory) << type;
    }
    // Type names are matched with their case, so a capital letter is enough to find nothing.
    EXPECT_EQ(LayerManager::get().getFactory("Fill"), nullptr);
}

// Built once on first use from any thread.
TEST(LayerManager, OneRegistryForEveryThread) {
    // Each thread writes to its own slot and the vector is never resized, so the threads need no
    // lock. The slots are read after the joins, which make the writes visible here.
    std::vector<LayerManager*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &LayerManager::get(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (LayerManager* manager : seen) {
        EXPECT_EQ(manager, &LayerManager::get());
    }
}

// Has an empty type name, to separate lookup by name from lookup by record. The record is a
// member, so its address stays valid for as long as the registry owns the factory.
class EmptyTypeFactory final : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &info; }
    std::unique_ptr<Layer> createLayer(const std::string&,
                                       const conversion::GenericValue&) noexcept override {
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<Layer::Impl>) noexcept override {
        return nullptr;
    }
    LayerTypeInfo info = style::detail::standalone("");
};

// A registry that a test can construct and change. It starts with the built-in types, as the
// lookup of the fill factory below relies on.
class OwnRegistry final : public LayerManager {};

TEST(LayerManager, LaterFactoriesNeverReplaceEarlierOnes) {
    OwnRegistry registry;
    LayerFactory* fill = registry.getFactory("fill");
    // The second fill factory is handed over but loses to the one already registered: both kinds
    // of lookup still return the first pointer.
    registry.addLayerType(std::make_unique<FillLayerFactory>());
    EXPECT_EQ(registry.getFactory("fill"), fill);
    EXPECT_EQ(registry.getFactory(&fillLayerTypeInfo), fill);

    auto empty = std::make_unique<EmptyTypeFactory>();
    // The raw pointer is taken before ownership moves to the registry, which must keep the factory
    // alive for the lookup by record at the end.
    EmptyTypeFactory* kept = empty.get();
    registry.addLayerType(std::move(empty));
    EXPECT_EQ(registry.getFactory(""), nullptr) << "an empty type string is not a key";
    EXPECT_EQ(registry.getFactory(&kept->info), kept) << "but the factory is owned and found by its record";
}

// A source layer with zero features. Its feature getter returns null for any index, so callers
// have to respect the count.
class NoFeatures final : public GeometryTileLayer {
public:
    std::size_t featureCount() const override { return 0; }
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t) const override { return nullptr; }
    std::string getName() const override { return "layer"; }
};

// The smallest bucket that can be returned, used to tell a real result from null.
class StubBucket final : public Bucket {
public:
    void upload() override {}
    bool hasData() const override { return false; }
};

class StubLayout final : public Layout {
public:
    void createBucket(const ImagePositions&, FeatureIndex&, LayerRenderDataMap&, bool, bool,
                      const CanonicalTileID&) override {}
    bool hasFeatures() const override { return false; }
};

// A type of the test's own, whose factory remembers what it was handed.
class BucketTypeFactory final : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &info; }
    std::unique_ptr<Layer> createLayer(const std::string&,
                                       const conversion::GenericValue&) noexcept override {
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<Layer::Impl>) noexcept override {
        return nullptr;
    }
    std::unique_ptr<Bucket> createBucket(const BucketParameters& parameters,
                                         const LayerGroup& group) noexcept override {
        // Copies the tile and the group size out of the arguments, so the test can inspect them
        // once the call is over.
        bucketTile = parameters.tileID;
        bucketGroup = group.size();
        return std::make_unique<StubBucket>();
    }
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override {
        layoutTile = parameters.bucketParameters.tileID;
        layoutGroup = group.size();
        // Takes ownership of the source layer, which keeps it alive so that the test can compare
        // its address with the one it passed in.
        sourceLayer = std::move(layer);
        return std::make_unique<StubLayout>();
    }

    LayerTypeInfo info = style::detail::standalone("bucketed");
    // These stay empty until the matching method runs, so a call that never arrived cannot be
    // mistaken for one with a default tile.
    std::optional<OverscaledTileID> bucketTile;
    std::optional<OverscaledTileID> layoutTile;
    std::size_t bucketGroup = 0;
    std::size_t layoutGroup = 0;
    std::unique_ptr<GeometryTileLayer> sourceLayer;
};

// The tile worker asks the registry, which hands the call to the factory of the leader's type.
TEST(LayerManager, MakesBucketsAndLayoutsThroughTheFactoryOfTheLeadersType) {
    OwnRegistry registry;
    auto owned = std::make_unique<BucketTypeFactory>();
    // The reference stays valid after the move because the registry owns the same object and lives
    // until the end of the test.
    BucketTypeFactory& factory = *owned;
    registry.addLayerType(std::move(owned));
    const OverscaledTileID tile(4, 0, 4, 3, 5);
    const FillLayer fill("fill", "source");
    const auto impl = std::static_pointer_cast<const FillLayerImpl>(fill.baseImpl);
    // Two records of one fill layer make a group whose size, 2, is easy to recognise in the
    // factory. The layers are fill layers although the recording factory has another type, which
    // shows that the choice follows the type record in the parameters and not the class of the
    // group's members.
    const LayerFactory::LayerGroup group{std::make_shared<const EvaluatedFillLayer>(impl),
                                         std::make_shared<const EvaluatedFillLayer>(impl)};
    ImageDependencies images;
    const std::set<std::string> available;

    const BucketParameters bucketed{tile, MapMode::Continuous, 1.0f, &factory.info};
    EXPECT_NE(registry.createBucket(bucketed, group), nullptr);
    EXPECT_EQ(factory.bucketTile, tile);
    EXPECT_EQ(factory.bucketGroup, 2u);
    auto source = std::make_unique<NoFeatures>();
    // Remembers the address before the pointer is moved, so the check below proves that the very
    // same source layer arrived and not a copy.
    const GeometryTileLayer* handed = source.get();
    EXPECT_NE(registry.createLayout({bucketed, images, available}, std::move(source), group), nullptr);
    EXPECT_EQ(factory.layoutTile, tile);
    EXPECT_EQ(factory.layoutGroup, 2u);
    EXPECT_EQ(factory.sourceLayer.get(), handed) << "the source layer is handed on";

    // The built-in types: a fill group is laid out, a raster tile has neither, and a type without a
    // factory gets nothing.
    const BucketParameters filled{tile, MapMode::Continuous, 1.0f, &fillLayerTypeInfo};
    // Fill answers a direct bucket request with null and a layout request with a layout, even when
    // the source layer has no features.
    EXPECT_EQ(registry.createBucket(filled, group), nullptr);
    EXPECT_NE(registry.createLayout({filled, images, available}, std::make_unique<NoFeatures>(), group),
              nullptr);
    const BucketParameters raster{tile, MapMode::Continuous, 1.0f, &rasterLayerTypeInfo};
    EXPECT_EQ(registry.createLayout({raster, images, available}, std::make_unique<NoFeatures>(), group),
              nullptr);
    // A record whose type name matches no registered factory, so both requests end in null rather
    // than an error.
    const LayerTypeInfo unknown = style::detail::standalone("hexagon");
    const BucketParameters unregistered{tile, MapMode::Continuous, 1.0f, &unknown};
    EXPECT_EQ(registry.createBucket(unregistered, group), nullptr);
    EXPECT_EQ(registry.createLayout({unregistered, images, available}, std::make_unique<NoFeatures>(), group),
              nullptr);
}

} // namespace
