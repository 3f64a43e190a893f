#include <vlr/gfx/context.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/map/map.hpp>
#include <vlr/renderer/layers/custom_drawable_layer_interface.hpp>
#include <vlr/style/layers/custom_drawable_layer.hpp>
#include <vlr/style/style.hpp>

#include "support/log_lines.hpp"
#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelMapOptions;
using vlr::test::renderPixels;

namespace {

struct HostRecord {
    std::atomic<int> initialized{0};
    std::atomic<int> updates{0};
    std::atomic<int> deinitialized{0};
    std::atomic<int> added{0};
};

// Puts one quad into tile 0/0/0 on its first update and keeps it; a textured one draws a
// 2 × 1 texture of a red and a green texel across the quad, tinted by the colour.
class QuadHost final : public style::CustomDrawableLayerHost {
public:
    QuadHost(std::shared_ptr<HostRecord> record_, bool textured_, bool throws_ = false)
        : record(std::move(record_))
        , textured(textured_)
        , throws(throws_) {}

    void initialize() override { ++record->initialized; }
    void update(CustomDrawableLayerInterface& drawing) override {
        ++record->updates;
        if (throws) {
            throw std::runtime_error("drawable host failure");
        }
        if (drawing.drawableCount() > 0) {
            return;
        }
        drawing.setTileID(OverscaledTileID(0, 0, 0));
        if (textured) {
            auto texture = drawing.getContext().createTexture2D();
            const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
            texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
            texture->upload(texels, {2, 1});
            drawing.drawOptions().texture = texture;
            drawing.drawOptions().color = Color(1, 1, 1, 1);
        } else {
            drawing.drawOptions().color = Color(0, 0, 1, 1);
        }
        // Tile units 2048 to 6144 each way: the middle half of the world.
        const std::vector<CustomDrawableLayerInterface::Vertex> vertices{{{2048, 2048, 0}, {0, 0}},
                                                                         {{6144, 2048, 0}, {1, 0}},
                                                                         {{2048, 6144, 0}, {0, 1}},
                                                                         {{6144, 6144, 0}, {1, 1}}};
        if (drawing.addTriangles(vertices, {0, 1, 2, 1, 3, 2})) {
            ++record->added;
        }
        // Refused: an index past the vertices, and indices not in threes.
        EXPECT_FALSE(drawing.addTriangles(vertices, {0, 1, 4}));
        EXPECT_FALSE(drawing.addTriangles(vertices, {0, 1}));
    }
    void deinitialize() override { ++record->deinitialized; }

    std::shared_ptr<HostRecord> record;
    bool textured;
    bool throws;
};

// A red square below the custom-drawable layer and a green one above it, on white.
const std::string shapesStyle = R"({"version": 8, "sources": {"shapes": {"type": "geojson", "data": {
  "type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "below"}, "geometry": {"type": "Polygon",
    "coordinates": [[[-150, -75], [0, -75], [0, 75], [-150, 75], [-150, -75]]]}},
  {"type": "Feature", "properties": {"kind": "above"}, "geometry": {"type": "Polygon",
    "coordinates": [[[-10, -10], [10, -10], [10, 10], [-10, 10], [-10, -10]]]}}]}}},
 "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "below", "type": "fill", "source": "shapes", "filter": ["==", ["get", "kind"], "below"],
   "paint": {"fill-color": "#ff0000", "fill-antialias": false}},
  {"id": "above", "type": "fill", "source": "shapes", "filter": ["==", ["get", "kind"], "above"],
   "paint": {"fill-color": "#00ff00", "fill-antialias": false}}]})";

PixelMapOptions withHost(std::shared_ptr<style::CustomDrawableLayerHost> host) {
    PixelMapOptions options;
    options.beforeRender = [host](Map& map) {
        map.getStyle().addLayer(std::make_unique<style::CustomDrawableLayer>("drawn", host), "above");
    };
    return options;
}

using RGBA = std::array<std::uint8_t, 4>;
constexpr RGBA white{255, 255, 255, 255};
constexpr RGBA red{255, 0, 0, 255};
constexpr RGBA green{0, 255, 0, 255};
constexpr RGBA blue{0, 0, 255, 255};

void dump(const test::PixelImage& image, const char* name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name);
    }
}

} // namespace

TEST(CustomDrawablePixels, TheHostsQuadLandsBetweenTheLayersBelowAndAbove) {
    auto record = std::make_shared<HostRecord>();
    {
        const auto render =
            renderPixels(shapesStyle, {{0, 0}, 0}, withHost(std::make_shared<QuadHost>(record, false)));
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        const auto& image = render.image;
        dump(image, "custom-drawable.png");
        // The world is 512 pixels at zoom 0; the quad covers pixels 128 to 384 each way.
        EXPECT_EQ(image.at(140, 300), blue) << "over the red square";
        EXPECT_EQ(image.at(370, 140), blue) << "over the background";
        EXPECT_EQ(image.at(256, 256), green) << "the layer above draws over the quad";
        EXPECT_EQ(image.at(100, 300), red) << "the red square outside the quad";
        EXPECT_EQ(image.at(400, 400), white);
        EXPECT_EQ(image.at(120, 60), white);
    }
    EXPECT_EQ(record->initialized, 1);
    EXPECT_GE(record->updates, 1);
    EXPECT_EQ(record->added, 1) << "the drawable is kept across updates";
    EXPECT_EQ(record->deinitialized, 1) << "torn down with the map";
}

TEST(CustomDrawablePixels, ATexturedQuadSamplesItsTextureAcross) {
    auto record = std::make_shared<HostRecord>();
    const auto render =
        renderPixels(shapesStyle, {{0, 0}, 0}, withHost(std::make_shared<QuadHost>(record, true)));
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    const auto& image = render.image;
    dump(image, "custom-drawable-textured.png");
    // Nearest sampling by default: the left half of the quad red, the right half green.
    EXPECT_EQ(image.at(140, 140), red);
    EXPECT_EQ(image.at(240, 370), red);
    EXPECT_EQ(image.at(272, 140), green);
    EXPECT_EQ(image.at(370, 370), green);
}

TEST(CustomDrawablePixels, AHostThatThrowsIsSkippedAndTheFrameGoesOn) {
    test::LogLines log;
    auto record = std::make_shared<HostRecord>();
    const auto render =
        renderPixels(shapesStyle, {{0, 0}, 0}, withHost(std::make_shared<QuadHost>(record, false, true)));
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    EXPECT_EQ(render.image.at(140, 300), red);
    EXPECT_EQ(render.image.at(256, 256), green);
    EXPECT_GE(record->updates, 1);
    ASSERT_TRUE(log.waitFor("drawable host failure"));
    EXPECT_EQ(log.with("drawable host failure").size(), 1u);
}
