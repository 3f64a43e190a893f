/*
 * Draws layers whose geometry a host object supplies through the custom drawable interface, then
 * compares single pixels of the rendered image with exact colours. Each test hands a host to
 * withHost, whose callback adds the layer to the style before rendering, and renderPixels returns
 * the image together with any errors. A host builds its drawables in its first update and returns
 * early from later ones, because the drawables stay in place. Results come back through a shared
 * HostRecord, or through a member of a host the test still holds a pointer to, so they can be read
 * after the render has ended.
 */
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

// Shared by the host and the test, so the counts outlive the host. They are atomic, which keeps
// the test's reads well defined even if the host is called on another thread.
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
    // With throws_ set, update fails after it has counted the call and before it touches the
    // drawing interface, so no drawable is ever added.
    QuadHost(std::shared_ptr<HostRecord> record_, bool textured_, bool throws_ = false)
        : record(std::move(record_))
        , textured(textured_)
        , throws(throws_) {}

    void initialize() override { ++record->initialized; }
    void update(CustomDrawableLayerInterface& drawing) override {
        // Counted ahead of the throw, so that a test of the failing host can still see that it was
        // called.
        ++record->updates;
        if (throws) {
            throw std::runtime_error("drawable host failure");
        }
        // A later update finds the quad of the first one still there. Without this return each
        // update would stack another quad and added would climb past 1.
        if (drawing.drawableCount() > 0) {
            return;
        }
        // Positions below are in this tile's units. Tile 0/0/0 is the whole world, 8192 units
        // wide, so at 512 pixels unit 2048 lands on pixel 128 and unit 6144 on pixel 384.
        drawing.setTileID(OverscaledTileID(0, 0, 0));
        if (textured) {
            auto texture = drawing.getContext().createTexture2D();
            // Four bytes a texel, red first and then green; the eight bytes must agree with the 2
            // × 1 size given to upload.
            const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
            texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
            texture->upload(texels, {2, 1});
            drawing.drawOptions().texture = texture;
            // The colour multiplies the texture, so opaque white lets the texels through
            // unchanged.
            drawing.drawOptions().color = Color(1, 1, 1, 1);
        } else {
            drawing.drawOptions().color = Color(0, 0, 1, 1);
        }
        // Tile units 2048 to 6144 each way: the middle half of the world.
        const std::vector<CustomDrawableLayerInterface::Vertex> vertices{{{2048, 2048, 0}, {0, 0}},
                                                                         {{6144, 2048, 0}, {1, 0}},
                                                                         {{2048, 6144, 0}, {0, 1}},
                                                                         {{6144, 6144, 0}, {1, 1}}};
        // The two triangles share the edge between vertices 1 and 2 and together cover the quad.
        // Only an accepted call counts, which lets the test expect exactly 1.
        if (drawing.addTriangles(vertices, {0, 1, 2, 1, 3, 2})) {
            ++record->added;
        }
        // Refused: an index past the vertices, and indices not in threes.
        EXPECT_FALSE(drawing.addTriangles(vertices, {0, 1, 4}));
        // These are the same four vertices that were accepted above, so the index list alone is
        // what gets refused: the highest valid index is 3, and two indices do not make a triangle.
        EXPECT_FALSE(drawing.addTriangles(vertices, {0, 1}));
    }
    void deinitialize() override { ++record->deinitialized; }

    std::shared_ptr<HostRecord> record;
    bool textured;
    bool throws;
};

// Puts one icon of a 2 × 1 texture (a red and a green texel) at the world's centre.
class IconHost final : public style::CustomDrawableLayerHost {
public:
    explicit IconHost(CustomDrawableLayerInterface::SymbolOptions symbol_)
        : symbol(symbol_) {}

    void initialize() override {}
    void update(CustomDrawableLayerInterface& drawing) override {
        if (drawing.drawableCount() > 0) {
            return;
        }
        drawing.setTileID(OverscaledTileID(0, 0, 0));
        auto texture = drawing.getContext().createTexture2D();
        const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
        texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
        texture->upload(texels, {2, 1});
        drawing.drawOptions().texture = texture;
        // Unit 4096 of 8192 is the middle of the world, pixel 256 of 512 each way. The early
        // return above keeps a later update from overwriting this result.
        added = drawing.addSymbols({{4096, 4096}}, symbol);
        EXPECT_FALSE(drawing.addSymbols({}, symbol)) << "no position";
        EXPECT_FALSE(drawing.addSymbols(std::vector<std::array<float, 2>>(16384, {0, 0}), symbol))
            << "more than one drawable holds";
    }
    void deinitialize() override {}

    CustomDrawableLayerInterface::SymbolOptions symbol;
    std::atomic<bool> added{false};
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

// The callback holds its own reference to the host, so the host lives at least as long as the
// options. Passing "above" inserts the layer in front of the style layer of that id, which for
// shapesStyle puts it over the red square and under the green one.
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

// The name carries its own extension here. Nothing is written unless the environment variable is
// set.
void dump(const test::PixelImage& image, const char* name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name);
    }
}

} // namespace

TEST(CustomDrawablePixels, TheHostsQuadLandsBetweenTheLayersBelowAndAbove) {
    auto record = std::make_shared<HostRecord>();
    {
        // The render is confined to a block, so the counts below are read once its result has
        // gone; record survives because the test owns a reference too.
        const auto render =
            renderPixels(shapesStyle, {{0, 0}, 0}, withHost(std::make_shared<QuadHost>(record, false)));
        // The message is evaluated only when the assertion fails, so front() is not reached on an
        // empty list.
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        const auto& image = render.image;
        dump(image, "custom-drawable.png");
        // The world is 512 pixels at zoom 0; the quad covers pixels 128 to 384 each way.
        EXPECT_EQ(image.at(140, 300), blue) << "over the red square";
        // The red square ends at longitude 0, column 256, so at column 370 only the white
        // background lies under the quad.
        EXPECT_EQ(image.at(370, 140), blue) << "over the background";
        // Ten degrees are about 14 pixels at zoom 0, so the green square covers roughly pixels 242
        // to 270 each way.
        EXPECT_EQ(image.at(256, 256), green) << "the layer above draws over the quad";
        EXPECT_EQ(image.at(100, 300), red) << "the red square outside the quad";
        EXPECT_EQ(image.at(400, 400), white);
        // Latitude 75 falls near row 91, so row 60 is above the red square, and it is above the
        // quad as well.
        EXPECT_EQ(image.at(120, 60), white);
    }
    EXPECT_EQ(record->initialized, 1);
    // The number of frames is not fixed, so only a lower bound holds here, while added must stay
    // at exactly 1.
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
    // The texel centres lie at columns 192 and 320. Linear filtering would make column 240 about
    // 38 percent green, so pure red shows nearest sampling. Rows 140 and 370 also keep clear of
    // the green square in the middle.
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
    // This pixel would be blue had the quad been drawn.
    EXPECT_EQ(render.image.at(140, 300), red);
    EXPECT_EQ(render.image.at(256, 256), green);
    EXPECT_GE(record->updates, 1);
    // Waiting comes first so that the count is not taken before the line has arrived. Exactly one
    // line is expected, however many updates failed.
    ASSERT_TRUE(log.waitFor("drawable host failure"));
    EXPECT_EQ(log.with("drawable host failure").size(), 1u);
}

TEST(CustomDrawablePixels, IconsCoverTheirSizeAroundTheirAnchorTurnedByTheirAngle) {
    const std::string blank = R"({"version": 8, "sources": {}, "layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}}]})";
    // The bounds of what is not white: left, top, right, bottom (exclusive), and the column
    // where red turns green (or the row, for the turned icon).
    struct Case {
        const char* name;
        CustomDrawableLayerInterface::SymbolOptions symbol;
        std::array<std::uint32_t, 4> bounds;
    };
    using Options = CustomDrawableLayerInterface::SymbolOptions;
    // A 40 × 20 icon centred on (256, 256) spans columns 236 to 276 and rows 246 to 266. Anchor
    // (0, 0) puts its top-left corner on the point instead, and a quarter turn swaps width and
    // height. Lying in the map changes nothing, because the camera is neither turned nor pitched.
    const Case cases[] = {
        {"facing", Options{{40, 20}, {0.5f, 0.5f}, 0, false, false}, {236, 246, 276, 266}},
        {"in the map", Options{{40, 20}, {0.5f, 0.5f}, 0, false, true}, {236, 246, 276, 266}},
        {"top-left anchor", Options{{40, 20}, {0, 0}, 0, false, false}, {256, 256, 296, 276}},
        {"turned", Options{{40, 20}, {0.5f, 0.5f}, 90, false, false}, {246, 236, 266, 276}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_shared<IconHost>(c.symbol);
        const auto render = renderPixels(blank, {{0, 0}, 0}, withHost(host));
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        ASSERT_TRUE(host->added);
        const auto& image = render.image;
        dump(image, (std::string("custom-icon-") + c.name + ".png").c_str());
        // Starts inside out, so the first pixel that is not white sets all four bounds. An image
        // left entirely white keeps {512, 512, 0, 0}, which equals no case's bounds.
        std::array<std::uint32_t, 4> found{512, 512, 0, 0};
        for (std::uint32_t y = 0; y < 512; ++y) {
            for (std::uint32_t x = 0; x < 512; ++x) {
                const RGBA p = image.at(x, y);
                if (p == white) {
                    continue;
                }
                // The icon's edges and its texel border fall on whole pixels, so a blended colour
                // anywhere is a failure.
                EXPECT_TRUE(p == red || p == green) << x << ", " << y;
                found = {std::min(found[0], x), std::min(found[1], y), std::max(found[2], x + 1),
                         std::max(found[3], y + 1)};
            }
        }
        EXPECT_EQ(found, c.bounds);
        // The middle of the bounds is where the two texels meet. For the top-left anchor that is
        // (256 + 296) / 2 = 276, sampled at columns 274 and 278.
        const std::uint32_t midX = (c.bounds[0] + c.bounds[2]) / 2;
        const std::uint32_t midY = (c.bounds[1] + c.bounds[3]) / 2;
        if (c.symbol.angleDegrees == 0) {
            EXPECT_EQ(image.at(midX - 2, midY), red) << "the texture's left texel on the left";
            EXPECT_EQ(image.at(midX + 2, midY), green);
        } else {
            // Turned clockwise by a quarter: the texture's left runs along the top.
            EXPECT_EQ(image.at(midX, midY - 2), red);
            EXPECT_EQ(image.at(midX, midY + 2), green);
        }
    }
}
