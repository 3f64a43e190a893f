/*
 * Renders fill and background layers and compares them pixel by pixel with a rasterisation by
 * GDAL, with a second render that must agree, or with one flat colour. countriesReference produces
 * the expected image and a mask of the pixels near borders, where two rasterisers may rightly
 * differ. compare counts the differences outside that mask, and countOff does the same for an
 * image of a single colour. The zoom and bounds given to the reference have to describe the same
 * view as the camera of the render, or the two images do not line up.
 */
#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

// Writes the image into the folder VELLORA_PIXEL_DUMP names, if any, to look at.
void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// Half the width of the world in EPSG:3857 metres.
constexpr double worldHalf = 20037508.342789244;

// layers is the inside of the JSON array: one or more layer objects separated by commas. Layers
// that show the demo data must name "ne" as their source.
std::string demoStyle(const std::string& layers) {
    return R"json({"version": 8, "sources": {"ne": {"type": "vector", "url": ")json" +
           test::demoArchiveURL() + R"json("}}, "layers": [)json" + layers + "]}";
}

// Counts are of pixels, not channels. compared lets a test insist that the mask left enough of the
// image to judge, and first describes the first difference for the failure message.
struct Mismatch {
    std::size_t count = 0;
    std::size_t compared = 0;
    std::string first;
};

// Compares the pixels where the mask is black, each channel within the tolerance.
Mismatch compare(const PixelImage& actual, const PixelImage& expected, const PixelImage& mask,
                 int tolerance) {
    Mismatch result;
    for (std::uint32_t y = 0; y < actual.size.height; ++y) {
        for (std::uint32_t x = 0; x < actual.size.width; ++x) {
            // An empty mask hides nothing, so then every pixel is compared. Otherwise the mask's
            // red channel decides, and anything but 0 leaves the pixel out.
            if (!mask.isEmpty() && mask.at(x, y)[0] != 0) {
                continue;
            }
            ++result.compared;
            const auto a = actual.at(x, y);
            const auto e = expected.at(x, y);
            for (std::size_t c = 0; c < 4; ++c) {
                if (std::abs(int(a[c]) - int(e[c])) > tolerance) {
                    // The post-increment is 0 only for the first differing pixel, so the message
                    // is built once.
                    if (result.count++ == 0) {
                        result.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                       std::to_string(c) + ": " + std::to_string(a[c]) + " instead of " +
                                       std::to_string(e[c]);
                    }
                    // One channel is enough; going on would count the same pixel again.
                    break;
                }
            }
        }
    }
    return result;
}

// The pixels farther than the tolerance from the colour in any channel.
std::size_t countOff(const PixelImage& image, const std::array<int, 4>& colour, int tolerance) {
    std::size_t off = 0;
    // Steps through the raw bytes four at a time, one pixel per step. Channels are compared as
    // stored, so a translucent colour has to be given premultiplied.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(int(image.rgba[i + c]) - colour[c]) > tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

// A temporary folder for the references, removed with it.
struct ReferenceFolder {
    // Deletes the folder and its files when it is destroyed.
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
};

// GDAL's rasterisation of the countries at 512 × 512 over EPSG:3857 bounds, with its mask of
// the pixels within 1.5 pixels of a border.
struct CountriesReference {
    PixelImage image;
    PixelImage mask;
    // Empty when the reference was made; tests check it before they use the images.
    std::string error;
};

// Bounds are a square around (0, 0) reaching halfWidth metres each way, always drawn at 512 × 512.
// At zoom z a 512-pixel view shows 1/2^z of the world, so halfWidth has to shrink along with the
// view.
CountriesReference countriesReference(int zoom, double halfWidth, const std::vector<std::string>& options) {
    // Lives only until this function returns, so both images have to be loaded into memory before
    // then.
    ReferenceFolder folder;
    const std::string h = std::to_string(halfWidth);
    std::vector<std::string> arguments{test::demoMBTilesPath(),
                                       "--zoom",
                                       std::to_string(zoom),
                                       "--layer",
                                       "countries",
                                       "--bounds",
                                       "-" + h,
                                       "-" + h,
                                       h,
                                       h,
                                       "--size",
                                       "512",
                                       "512",
                                       "--margin",
                                       "1.5",
                                       "--output",
                                       folder.path("reference.png"),
                                       "--mask",
                                       folder.path("mask.png")};
    // The caller's options, such as colours, follow the fixed arguments.
    arguments.insert(arguments.end(), options.begin(), options.end());
    CountriesReference result;
    // The images are loaded even if this fails, which is why the error travels with them.
    result.error = test::runGdalReference(arguments);
    result.image = PixelImage::load(folder.path("reference.png"));
    result.mask = PixelImage::load(folder.path("mask.png"));
    return result;
}

// The whole world at zoom 0, centred on (0, 0).
CountriesReference countriesReference(const std::vector<std::string>& options) {
    return countriesReference(0, worldHalf, options);
}

} // namespace

TEST(FillPixels, BackgroundOnlyStyleOnUniqueAndSharedContexts) {
    const std::string style = R"json({"version": 8, "sources": {}, "layers": [
        {"id": "ocean", "type": "background", "paint": {"background-color": "rgb(51, 102, 153)"}}]})json";
    // The unique context clears to the colour; the shared one draws a quad per tile of the cover,
    // which must reach every corner of a turned view.
    const test::PixelCamera cameras[] = {{{20, 30}, 1.5, 10}, {{-60, 170}, 3.3, 45}, {{70, -20}, 6.8, 300}};
    for (const test::PixelCamera& camera : cameras) {
        SCOPED_TRACE(camera.zoom);
        // Indexed like modes: the unique context's image first, the shared one's second.
        PixelImage images[2];
        const gfx::ContextMode modes[2] = {gfx::ContextMode::Unique, gfx::ContextMode::Shared};
        for (int k = 0; k < 2; ++k) {
            PixelMapOptions options;
            options.contextMode = modes[k];
            // Left by the host where the shared mode draws nothing.
            options.hostClearColor = {1, 0, 0, 1};
            const PixelRender render = renderPixels(style, camera, options);
            ASSERT_TRUE(render.errors.empty()) << render.errors.front();
            images[k] = render.image;
            dump(images[k], "background-" + std::to_string(k));
        }
        for (const PixelImage& image : images) {
            // #336699 everywhere: a gap between the shared mode's quads would show the host's red
            // instead.
            EXPECT_EQ(countOff(image, {51, 102, 153, 255}, 1), 0u);
        }
        // Stricter than the check above, which allows one level: both ways of painting the
        // background must agree byte for byte.
        EXPECT_EQ(images[0].rgba, images[1].rgba);
    }
}

TEST(FillPixels, TranslucentBackgroundOnEachContextMode) {
    // Half red, its opacity from a zoom curve: the unique context clears to it, premultiplied;
    // the shared one blends a quad per tile over the host's blue.
    const std::string style =
        R"json({"version": 8, "sources": {}, "layers": [{"id": "b", "type": "background",
        "paint": {"background-color": "#ff0000",
                  "background-opacity": ["interpolate", ["linear"], ["zoom"], 0, 0, 2, 1]}}]})json";
    struct Case {
        gfx::ContextMode mode;
        std::array<int, 4> expected;
    };
    // At zoom 1, halfway from 0 to 2, the opacity is 0.5. Premultiplied red is then (128, 0, 0,
    // 128); over the host's opaque blue, half of the blue remains and alpha fills up again, giving
    // (128, 0, 128, 255).
    const Case cases[] = {{gfx::ContextMode::Unique, {128, 0, 0, 128}},
                          {gfx::ContextMode::Shared, {128, 0, 128, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        PixelMapOptions options;
        options.contextMode = c.mode;
        options.hostClearColor = {0, 0, 1, 1};
        const PixelRender render = renderPixels(style, {{10, 10}, 1, 30}, options);
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        EXPECT_EQ(countOff(render.image, c.expected, 1), 0u)
            << int(render.image.rgba[0]) << " " << int(render.image.rgba[3]);
    }
}

TEST(FillPixels, CountriesAtZoomZeroMatchGdal) {
    const std::string style =
        demoStyle(R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}},
        {"id": "countries", "type": "fill", "source": "ne", "source-layer": "countries",
         "paint": {"fill-color": "#ff8000"}})json");
    struct Case {
        float pixelRatio;
        // In logical pixels: 256 at pixel ratio 2 makes the same 512 drawn pixels as 512 at ratio
        // 1.
        Size size;
        // Of the 512 × 512 pixels drawn, in EPSG:3857 metres.
        double halfWidth;
    };
    // The whole world; at pixel ratio 2 its middle half on the same pixels.
    const Case cases[] = {{1, {512, 512}, worldHalf}, {2, {256, 256}, worldHalf / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelRatio);
        const CountriesReference reference =
            countriesReference(0, c.halfWidth, {"--background", "#000080", "--color", "#ff8000"});
        ASSERT_EQ(reference.error, "");
        ASSERT_EQ(reference.image.size, Size(512, 512));
        PixelMapOptions options;
        options.size = c.size;
        options.pixelRatio = c.pixelRatio;
        // The camera is the same in both cases. The world is 512 logical pixels wide at zoom 0, so
        // a view of 256 shows its middle half, matching the halfWidth given to the reference.
        const PixelRender render = renderPixels(style, {{0, 0}, 0, 0}, options);
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        ASSERT_EQ(render.image.size, Size(512, 512));
        dump(render.image, "countries-" + std::to_string(int(c.pixelRatio)));
        // Two levels of tolerance allow for rounding only; antialiased borders are left to the
        // mask.
        const Mismatch mismatch = compare(render.image, reference.image, reference.mask, 2);
        EXPECT_EQ(mismatch.count, 0u) << mismatch.first;
        // Most of the image lies away from borders.
        EXPECT_GT(mismatch.compared, 512u * 512u * 2 / 3);
    }
}

TEST(FillPixels, MatchOnContinentEqualsOneFilteredLayerPerContinent) {
    const std::vector<std::pair<std::string, std::string>> continents{
        {"Africa", "#e9c46a"},        {"Asia", "#f4a261"},          {"Europe", "#90be6d"},
        {"North America", "#e76f51"}, {"South America", "#c77dff"}, {"Oceania", "#43aa8b"},
        {"Antarctica", "#f1f1f1"}};
    const std::string fallback = "#cccccc";
    const std::string ocean =
        R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#1d3557"}})json";

    // Four strings grow side by side from one list, so the renders and the reference cannot
    // disagree on a colour: the match expression, the quoted names, a JSON table for GDAL, and one
    // filtered layer per continent.
    std::string match = R"json(["match", ["get", "continent"])json";
    std::string names;
    std::string table;
    std::string perContinent;
    for (const auto& [name, colour] : continents) {
        match += ", \"" + name + "\", \"" + colour + "\"";
        // The separator is left out before the first entry, giving "Africa", "Asia" and so on
        // without a leading comma. match and perContinent need no such test, since each of their
        // entries follows earlier text.
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
        table += std::string(table.empty() ? "" : ", ") + "\"" + name + "\": \"" + colour + "\"";
        perContinent += R"json(, {"id": ")json" + name +
                        R"json(", "type": "fill", "source": "ne", "source-layer": "countries",
            "filter": ["==", ["get", "continent"], ")json" +
                        name + R"json("], "paint": {"fill-color": ")json" + colour + "\"}}";
    }
    // The last argument of a match is its fallback; without it the expression is incomplete.
    match += ", \"" + fallback + "\"]";
    // The countries of no listed continent, as the match's fallback.
    perContinent += R"json(, {"id": "rest", "type": "fill", "source": "ne", "source-layer": "countries",
        "filter": ["match", ["get", "continent"], [)json" +
                    names + R"json(], false, true], "paint": {"fill-color": ")json" + fallback + "\"}}";

    const PixelRender byAttribute = renderPixels(
        demoStyle(ocean +
                  R"json(, {"id": "countries", "type": "fill", "source": "ne", "source-layer": "countries",
            "paint": {"fill-color": )json" +
                  match + "}}"),
        {{0, 0}, 0, 0});
    ASSERT_TRUE(byAttribute.errors.empty()) << byAttribute.errors.front();
    const PixelRender byLayer = renderPixels(demoStyle(ocean + perContinent), {{0, 0}, 0, 0});
    ASSERT_TRUE(byLayer.errors.empty()) << byLayer.errors.front();
    dump(byAttribute.image, "continents-match");
    dump(byLayer.image, "continents-layers");

    // GDAL gets the same table by attribute value, with the fallback as its general colour for
    // countries the table does not list.
    const CountriesReference reference =
        countriesReference({"--background", "#1d3557", "--color", fallback, "--attribute", "continent",
                            "--colors", "{" + table + "}"});
    ASSERT_EQ(reference.error, "");
    // Along borders each continent's outline lies over its neighbours' in the layered style only.
    const Mismatch paths = compare(byAttribute.image, byLayer.image, reference.mask, 1);
    EXPECT_EQ(paths.count, 0u) << paths.first;
    EXPECT_GT(paths.compared, 512u * 512u * 3 / 4);
    // Only the match render is held against GDAL. The layered one has just been shown to equal it
    // within one level, so a mistake common to both would still surface here.
    const Mismatch gdal = compare(byAttribute.image, reference.image, reference.mask, 2);
    EXPECT_EQ(gdal.count, 0u) << gdal.first;
}

TEST(FillPixels, TranslucentFillHasOneColourAcrossTileSeams) {
    // At zoom 2 around (0, 0) the four tiles of the view meet in its centre, across Africa.
    const PixelRender render = renderPixels(
        demoStyle(R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}},
        {"id": "countries", "type": "fill", "source": "ne", "source-layer": "countries",
         "paint": {"fill-color": "#ff8000", "fill-opacity": 0.5}})json"),
        {{0, 0}, 2, 0});
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "seams");

    // Half the orange over the blue, once; the countries' pieces joined so that only their
    // borders, where the outline lies over the fill, are masked.
    const CountriesReference reference = countriesReference(
        2, worldHalf / 4, {"--dissolve", "name", "--background", "#000080", "--color", "#804040"});
    ASSERT_EQ(reference.error, "");
    const PixelImage& mask = reference.mask;
    // Half of (255, 128, 0) over (0, 0, 128) is (128, 64, 64), or #804040. Where two tiles
    // overlapped and blended twice it would be about (192, 96, 32), far beyond the tolerance. At
    // zoom 2 the view spans a quarter of the world, hence worldHalf / 4 in the reference.
    const Mismatch mismatch = compare(render.image, reference.image, mask, 2);
    EXPECT_EQ(mismatch.count, 0u) << mismatch.first;

    // Pixel pairs across the seams, on land.
    std::size_t landPairs = 0;
    std::size_t differing = 0;
    // Walks both seams at once: k = 100 compares (255, 100) with (256, 100) across the vertical
    // seam and (100, 255) with (100, 256) across the horizontal one.
    for (std::uint32_t k = 0; k < 512; ++k) {
        const std::pair<std::array<std::uint32_t, 2>, std::array<std::uint32_t, 2>> pairs[] = {
            {{255, k}, {256, k}}, {{k, 255}, {k, 256}}};
        for (const auto& [a, b] : pairs) {
            // A pair with either pixel near a border is dropped, as the outline may colour its two
            // sides differently.
            if (mask.at(a[0], a[1])[0] != 0 || mask.at(b[0], b[1])[0] != 0) {
                continue;
            }
            const auto pa = render.image.at(a[0], a[1]);
            const auto pb = render.image.at(b[0], b[1]);
            // Blended land has a red of 128 and the ocean 0, so 64 tells them apart.
            landPairs += pa[0] > 64 ? 1 : 0;
            for (std::size_t c = 0; c < 4; ++c) {
                if (std::abs(int(pa[c]) - int(pb[c])) > 1) {
                    // Does not end the test, so each differing pair is listed with its position.
                    ADD_FAILURE() << "(" << a[0] << ", " << a[1] << ") and (" << b[0] << ", " << b[1]
                                  << ") differ in channel " << c;
                    ++differing;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    // Pairs on the ocean would match even with broken seams, so a good number of them must be on
    // land.
    EXPECT_GT(landPairs, 300u);
}

TEST(FillPixels, OverdrawInspectorClearsToBlackAndDrawsWhite) {
    PixelMapOptions options;
    options.debugOptions = debugOverdrawInspector;
    // Neither the background's colour nor the fill's colour and opacity show.
    const PixelRender render = renderPixels(
        demoStyle(R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#a9cce3"}},
        {"id": "countries", "type": "fill", "source": "ne", "source-layer": "countries",
         "paint": {"fill-color": "#ff8000", "fill-opacity": 0.5}})json"),
        {{0, 0}, 0, 0}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "overdraw");
    // The fill's opacity of 0.5 must have no effect: honoured, it would leave the countries at mid
    // grey, about 128, instead of the reference's full white.
    const CountriesReference reference =
        countriesReference({"--background", "#000000", "--color", "#ffffff"});
    ASSERT_EQ(reference.error, "");
    const Mismatch mismatch = compare(render.image, reference.image, reference.mask, 2);
    EXPECT_EQ(mismatch.count, 0u) << mismatch.first;
    EXPECT_GT(mismatch.compared, 512u * 512u * 3 / 4);
}

TEST(FillPixels, TranslationMovesTheFillByItsPixels) {
    // translate follows fill-color directly, so it is either empty, for the unmoved fill, or
    // starts with a comma.
    auto style = [](const std::string& translate) {
        return demoStyle(
            R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}},
        {"id": "countries", "type": "fill", "source": "ne", "source-layer": "countries",
         "paint": {"fill-color": "#ff8000")json" +
            translate + "}}");
    };
    struct Case {
        double bearing;
        std::string anchor;
        // Expected shift on screen, right and down. For the map anchor at bearing 90, four pixels
        // east become four up and six south become six to the right, giving (6, -4).
        int dx;
        int dy;
    };
    // (4, 6): within the tiles' buffers, so that no seam shows. Anchored to the map the shift
    // turns with it (east is up at bearing 90); anchored to the viewport it stays on screen.
    const Case cases[] = {{0, "map", 4, 6},
                          {0, "viewport", 4, 6},
                          {90, "map", 6, -4},
                          {90, "viewport", 4, 6},
                          {180, "viewport", 4, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bearing) + " " + c.anchor);
        const test::PixelCamera camera{{48, 10}, 3, c.bearing};
        const PixelRender plain = renderPixels(style(""), camera);
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        const PixelRender moved = renderPixels(
            style(R"json(, "fill-translate": [4, 6], "fill-translate-anchor": ")json" + c.anchor + "\""),
            camera);
        ASSERT_TRUE(moved.errors.empty()) << moved.errors.front();
        dump(moved.image, "translate-" + std::to_string(int(c.bearing)) + "-" + c.anchor);
        std::size_t wrong = 0;
        std::string first;
        // A margin of 16 pixels keeps the shifted position inside the image, since no shift
        // exceeds 6, and leaves out the edges.
        for (std::uint32_t y = 16; y < 496; ++y) {
            for (std::uint32_t x = 16; x < 496; ++x) {
                const auto a = moved.image.at(x, y);
                // With a negative dy the subtraction wraps in unsigned arithmetic and still gives
                // the right row: 16 - (-4) is 20.
                const auto b = plain.image.at(x - c.dx, y - c.dy);
                for (std::size_t k = 0; k < 4; ++k) {
                    // The outline's antialiased pixels vary by a few levels.
                    if (std::abs(int(a[k]) - int(b[k])) > 8) {
                        if (wrong++ == 0) {
                            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                        }
                        // One channel is enough to count the pixel as wrong.
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << first;
    }
}

TEST(FillPixels, LayersThatDrawNothingLeaveTheBackground) {
    // Patterns wait for their atlas: until then their drawables stay off rather than sample
    // whatever texture is bound.
    const std::string layers[] = {
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries",
            "paint": {"fill-color": "#ff8000", "fill-pattern": "stripes"}})json",
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries",
            "paint": {"fill-color": "#ff8000", "fill-opacity": 0}})json",
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries",
            "paint": {"fill-color": "rgba(255, 128, 0, 0)"}})json",
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries",
            "layout": {"visibility": "none"}, "paint": {"fill-color": "#ff8000"}})json",
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries", "minzoom": 3,
            "paint": {"fill-color": "#ff8000"}})json",
        R"json({"id": "f", "type": "fill", "source": "ne", "source-layer": "countries",
            "filter": ["==", ["get", "continent"], "Atlantis"], "paint": {"fill-color": "#ff8000"}})json",
        R"json({"id": "b", "type": "background", "paint": {"background-pattern": "stripes"}})json",
    };
    // Each entry is kept from drawing in its own way: a pattern whose image is not supplied,
    // opacity 0, a colour with alpha 0, hidden visibility, a minzoom of 3 under a camera at zoom
    // 2, or a filter naming a continent that no country has.
    for (const std::string& layer : layers) {
        SCOPED_TRACE(layer);
        const PixelRender render = renderPixels(
            demoStyle(
                R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#000080"}}, )json" +
                layer),
            {{20, 10}, 2, 0});
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        // No tolerance at all: even a faint trace of the layer has to fail.
        EXPECT_EQ(countOff(render.image, {0, 0, 128, 255}, 0), 0u);
    }
}

TEST(FillPixels, StackedFillsBlendInStyleOrder) {
    struct Case {
        // Colour and opacity from the bottom layer to the top.
        std::vector<std::pair<std::string, double>> fills;
        // The colour of the countries once all fills are blended. Half green over red is (128,
        // 128, 0), or #808000; half blue over that is (64, 64, 128), or #404080. An opaque fill on
        // top hides all below it.
        std::string expected;
    };
    // The opaque pass draws front to back behind the depth test, the translucent one back to front.
    const Case cases[] = {
        {{{"#ff0000", 1}, {"#00ff00", 1}}, "#00ff00"},
        {{{"#ff0000", 1}, {"#00ff00", 0.5}}, "#808000"},
        {{{"#00ff00", 0.5}, {"#ff0000", 1}}, "#ff0000"},
        {{{"#ff0000", 1}, {"#00ff00", 0.5}, {"#0000ff", 0.5}}, "#404080"},
        {{{"#ff0000", 1}, {"#00ff00", 1}, {"#0000ff", 1}, {"#ffffff", 0.5}}, "#8080ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string layers =
            R"json({"id": "ocean", "type": "background", "paint": {"background-color": "#000000"}})json";
        // Numbers the layers f0, f1 and so on, since ids must be unique within a style.
        int n = 0;
        for (const auto& [colour, opacity] : c.fills) {
            // Each layer brings its own leading comma, because the background already stands in
            // front. The opacity is written as a fixed decimal such as 0.500000, which is valid
            // JSON.
            layers += R"json(, {"id": "f)json" + std::to_string(n++) +
                      R"json(", "type": "fill", "source": "ne", "source-layer": "countries",
                "paint": {"fill-color": ")json" +
                      colour + R"json(", "fill-opacity": )json" + std::to_string(opacity) + "}}";
        }
        const PixelRender render = renderPixels(demoStyle(layers), {{0, 0}, 0, 0});
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        // GDAL draws just one flat fill in the blended colour, so the reference does not depend on
        // any blending of its own.
        const CountriesReference reference =
            countriesReference({"--background", "#000000", "--color", c.expected});
        ASSERT_EQ(reference.error, "");
        const Mismatch mismatch = compare(render.image, reference.image, reference.mask, 2);
        EXPECT_EQ(mismatch.count, 0u) << mismatch.first;
    }
}
