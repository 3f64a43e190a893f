#include "layer_test_util.hpp"

#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/layer_factories.hpp>

#include <thread>
#include <vector>

using namespace vlr;
using namespace vlr::style;

namespace {

struct Created {
    std::unique_ptr<Layer> layer;
    std::string error;
};

Created create(const std::string& type, const std::string& id, const std::string& json) {
    const auto document = test::parseJSON(json);
    conversion::ConversionError error;
    auto layer = LayerManager::get().createLayer(type, id, conversion::GenericValue(document), error);
    return {std::move(layer), error.message};
}

TEST(LayerManager, CreatesLayersFromJSON) {
    struct Case {
        const char* type;
        const char* json;
        const char* error;
        const char* source;
    };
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
        const std::string name = type;
        copy.type = name.c_str();
        EXPECT_EQ(LayerManager::get().getFactory(&copy), factory) << type;
    }
    EXPECT_EQ(LayerManager::get().getFactory("Fill"), nullptr);
}

// Built once on first use from any thread.
TEST(LayerManager, OneRegistryForEveryThread) {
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

class OwnRegistry final : public LayerManager {};

TEST(LayerManager, LaterFactoriesNeverReplaceEarlierOnes) {
    OwnRegistry registry;
    LayerFactory* fill = registry.getFactory("fill");
    registry.addLayerType(std::make_unique<FillLayerFactory>());
    EXPECT_EQ(registry.getFactory("fill"), fill);
    EXPECT_EQ(registry.getFactory(&fillLayerTypeInfo), fill);

    auto empty = std::make_unique<EmptyTypeFactory>();
    EmptyTypeFactory* kept = empty.get();
    registry.addLayerType(std::move(empty));
    EXPECT_EQ(registry.getFactory(""), nullptr) << "an empty type string is not a key";
    EXPECT_EQ(registry.getFactory(&kept->info), kept) << "but the factory is owned and found by its record";
}

} // namespace
