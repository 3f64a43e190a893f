/*
 * Renders extruded polygons and judges them mostly by comparing whole images with one another, so
 * no stored reference is needed. box and boxesStyle assemble the style as JSON text, and render
 * turns it into an image. Boxes rendered alone supply both the area each one covers and the
 * colours expected when the two are drawn together. Other tests vary a single thing between two
 * renders, such as the light, the height or the layer type, and compare the results. Each
 * comparison is paired with a check that enough was drawn for it to mean something.
 */
#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <vlr/style/image.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vlr;
using vlr::test::PixelCamera;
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

using Pixel = std::array<std::uint8_t, 4>;

// Stands for "nothing drawn here" throughout, so it must equal the background-color of the styles
// below.
const Pixel background{255, 255, 255, 255};

// A box 2° high centred on the longitude 0, `width` degrees wide, its south edge at `south`.
std::string box(const char* name, double south, double width, int height, const char* colour) {
    // The numbers go into the JSON as fixed decimals: south -2.5 and width 2 give latitudes
    // -2.500000 to -0.500000 and longitudes -1.000000 to 1.000000. The ring repeats its first
    // corner to close. Name and colour are inserted without escaping, so they must not contain
    // quotes.
    const std::string s = std::to_string(south);
    const std::string n = std::to_string(south + 2);
    const std::string w = std::to_string(-width / 2);
    const std::string e = std::to_string(width / 2);
    return std::string(R"({"type": "Feature", "properties": {"name": ")") + name + R"(", "h": )" +
           std::to_string(height) + R"(, "c": ")" + colour +
           R"("}, "geometry": {"type": "Polygon", "coordinates": [[[)" + w + ", " + s + "], [" + e + ", " +
           s + "], [" + e + ", " + n + "], [" + w + ", " + n + "], [" + w + ", " + s + "]]]}}";
}

// Extruded boxes on white: the height and colour come from each feature; `paint` adds to the paint.
std::string boxesStyle(const std::string& features, const std::string& paint = "",
                       const std::string& light = R"({"anchor": "map"})") {
    // paint is appended directly after the last property, so text that is not empty has to begin
    // with a comma.
    return R"({"version": 8, "light": )" + light +
           R"(, "sources": {"boxes": {"type": "geojson", "data": {"type": "FeatureCollection", "features": [)" +
           features + R"(]}}}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "boxes", "type": "fill-extrusion", "source": "boxes", "paint": {
    "fill-extrusion-height": ["get", "h"], "fill-extrusion-color": ["get", "c"],
    "fill-extrusion-vertical-gradient": false)" +
           paint + "}}]}";
}

// Looking north over the boxes from the south, steeply pitched.
const PixelCamera pitched{{0, 0}, 5, 0, 60};

PixelImage render(const std::string& style, const PixelCamera& camera, const std::string& name) {
    // An error is reported without stopping the test, so callers check for themselves that the
    // image is not empty before reading pixels.
    const PixelRender result = renderPixels(style, camera);
    EXPECT_TRUE(result.errors.empty())
        << name << ": " << (result.errors.empty() ? "" : result.errors.front());
    dump(result.image, name);
    return result.image;
}

// The largest difference in any one channel, alpha included: (255, 255, 255, 255) against (250,
// 253, 255, 255) gives 5.
int distance(const Pixel& a, const Pixel& b) {
    int most = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        most = std::max(most, std::abs(int(a[c]) - int(b[c])));
    }
    return most;
}

// The south box in front is tall, the north box behind it low and wider; the north box's feature
// comes last, so without the depth test it would paint over the south one where they meet on
// screen.
const std::string southBox = box("south", -2.5, 2, 250000, "#ff0000");
// Five degrees wide against the south box's two, so it sticks out on both sides, and it lies one
// degree of latitude behind it.
const std::string northBox = box("north", 0.5, 5, 100000, "#0000ff");

} // namespace

TEST(FillExtrusionPixels, TheNearerBoxHidesTheOneBehindIt) {
    // Each box is first drawn alone, with the same camera, which gives its exact pixels and shaded
    // colours without any hiding.
    const PixelImage south = render(boxesStyle(southBox), pitched, "extrusion-south");
    const PixelImage north = render(boxesStyle(northBox), pitched, "extrusion-north");
    const PixelImage both = render(boxesStyle(southBox + "," + northBox), pitched, "extrusion-both");
    ASSERT_FALSE(south.isEmpty());
    ASSERT_FALSE(north.isEmpty());
    ASSERT_FALSE(both.isEmpty());
    std::size_t overlap = 0;
    std::size_t northOnly = 0;
    for (std::uint32_t y = 0; y < both.size.height; ++y) {
        for (std::uint32_t x = 0; x < both.size.width; ++x) {
            // More than 8 levels away from white counts as covered; fainter traces are treated as
            // background.
            const bool inSouth = distance(south.at(x, y), background) > 8;
            const bool inNorth = distance(north.at(x, y), background) > 8;
            // The south box is asked first, because it must win wherever both cover a pixel. The
            // north box's own colour is expected only where the south one is absent.
            if (inSouth) {
                overlap += inNorth ? 1 : 0;
                // A fatal assertion ends the test at the first wrong pixel instead of reporting
                // thousands of them.
                ASSERT_LE(distance(both.at(x, y), south.at(x, y)), 2) << x << ", " << y;
            } else if (inNorth) {
                ++northOnly;
                ASSERT_LE(distance(both.at(x, y), north.at(x, y)), 2) << x << ", " << y;
            }
        }
    }
    // Without these two counts the loop would also pass if the boxes never met or were not drawn
    // at all.
    EXPECT_GT(overlap, 500u) << "the south box must hide part of the north one";
    EXPECT_GT(northOnly, 500u) << "the north box must show above the south one";
}

TEST(FillExtrusionPixels, ATranslucentExtrusionShowsOnlyItsNearestFaces) {
    const PixelImage south = render(boxesStyle(southBox), pitched, "extrusion-south");
    const PixelImage north = render(boxesStyle(northBox), pitched, "extrusion-north");
    // The box behind comes first: drawn without the depth of the nearer one laid down before, it
    // would blend in where the nearer box covers it.
    const PixelImage both =
        render(boxesStyle(northBox + "," + southBox, R"(, "fill-extrusion-opacity": 0.5)"), pitched,
               "extrusion-translucent");
    ASSERT_FALSE(both.isEmpty());
    // Opacity 0.5 over white, rounded: a channel of 0 becomes (0 + 255 + 1) / 2 = 128, and one of
    // 255 stays 255. Alpha stays at 255 in the same way.
    const auto halfOver = [](const Pixel& opaque) {
        Pixel mixed{};
        for (std::size_t c = 0; c < 4; ++c) {
            mixed[c] = static_cast<std::uint8_t>((opaque[c] + background[c] + 1) / 2);
        }
        return mixed;
    };
    std::size_t overlap = 0;
    for (std::uint32_t y = 0; y < both.size.height; ++y) {
        for (std::uint32_t x = 0; x < both.size.width; ++x) {
            const bool inSouth = distance(south.at(x, y), background) > 8;
            const bool inNorth = distance(north.at(x, y), background) > 8;
            if (inSouth) {
                overlap += inNorth ? 1 : 0;
                // Ignoring shading, red over white should be (255, 128, 128). With the blue box
                // blended in underneath it would be about (191, 64, 128), far outside the
                // tolerance of 3.
                ASSERT_LE(distance(both.at(x, y), halfOver(south.at(x, y))), 3) << x << ", " << y;
            } else if (inNorth) {
                ASSERT_LE(distance(both.at(x, y), halfOver(north.at(x, y))), 3) << x << ", " << y;
            } else {
                // Where neither box lies, the background must be untouched to the last level.
                ASSERT_EQ(both.at(x, y), background) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(overlap, 500u);
}

TEST(FillExtrusionPixels, WallsFacingTheLightAreBrighterAndRoofsDoNotCareWhereItComesFrom) {
    const std::string grey = box("grey", -2.5, 2, 250000, "#808080");
    // Low over the horizon, from the south (facing the camera's wall) or from the north.
    const PixelImage lit = render(boxesStyle(grey, "", R"({"anchor": "map", "position": [1.15, 180, 80]})"),
                                  pitched, "extrusion-lit");
    const PixelImage unlit = render(boxesStyle(grey, "", R"({"anchor": "map", "position": [1.15, 0, 80]})"),
                                    pitched, "extrusion-unlit");
    ASSERT_FALSE(lit.isEmpty());
    ASSERT_FALSE(unlit.isEmpty());
    // Down the middle column: the roof is the first of the box, the wall facing the camera the last.
    const std::uint32_t x = lit.size.width / 2;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    for (std::uint32_t y = 0; y < lit.size.height; ++y) {
        if (distance(lit.at(x, y), background) > 8) {
            // 0 doubles as "not found yet", so top is the first covered row as long as the box
            // does not reach the image's first row. bottom simply keeps the last covered row.
            top = top == 0 ? y : top;
            bottom = y;
        }
    }
    // The samples are taken 4 rows below the top and 10 above the bottom; this height keeps them
    // well apart, one for the roof and one for the wall.
    ASSERT_GT(bottom, top + 40);
    const Pixel litWall = lit.at(x, bottom - 10);
    const Pixel unlitWall = unlit.at(x, bottom - 10);
    // The box is grey, so the red channel alone is enough to compare brightness.
    EXPECT_GT(int(litWall[0]), int(unlitWall[0]) + 40);
    EXPECT_LE(distance(lit.at(x, top + 4), unlit.at(x, top + 4)), 2);
    // Guards the comparison above, which two background pixels would also pass.
    EXPECT_NE(distance(lit.at(x, top + 4), background), 0);
}

TEST(FillExtrusionPixels, CountriesRiseByTheirPopulation) {
    // The height is inserted as JSON text, so it may be a plain number or a whole expression.
    const auto style = [](const std::string& height) {
        return R"json({"version": 8, "sources": {"ne": {"type": "vector", "url": ")json" +
               test::demoArchiveURL() +
               R"json("}}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "countries", "type": "fill-extrusion", "source": "ne", "source-layer": "countries", "paint": {
    "fill-extrusion-color": "#3080c0", "fill-extrusion-height": )json" +
               height + "}}]}";
    };
    // The centre is given as latitude, then longitude: 20° north, 90° east.
    const PixelCamera camera{{20, 90}, 2.5, 0, 60};
    const PixelImage flat = render(style("0"), camera, "extrusion-countries-flat");
    // The square root tames the range of populations: one million people give 1000 × 30 = 30000
    // metres, a hundred million give 300000.
    const PixelImage raised =
        render(style(R"(["*", ["sqrt", ["get", "pop_est"]], 30])"), camera, "extrusion-countries");
    ASSERT_FALSE(flat.isEmpty());
    ASSERT_FALSE(raised.isEmpty());
    const auto covered = [](const PixelImage& image) {
        std::size_t count = 0;
        for (std::uint32_t y = 0; y < image.size.height; ++y) {
            for (std::uint32_t x = 0; x < image.size.width; ++x) {
                count += distance(image.at(x, y), background) > 8 ? 1 : 0;
            }
        }
        return count;
    };
    // The walls stand above the countries' outlines.
    EXPECT_GT(covered(raised), covered(flat) * 11 / 10);
}

TEST(FillExtrusionPixels, APatternedRoofShowsThePatternAsAFlatFillDoes) {
    // Every pixel of the pattern differs from the others.
    PremultipliedImage pixels({8, 6});
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Rows follow one another without gaps, four bytes a pixel: x = 3, y = 2 starts at
            // byte (2 × 8 + 3) × 4 = 76.
            std::uint8_t* pixel = pixels.data.get() + (std::size_t{y} * 8 + x) * 4;
            // Red runs from 20 to 230 across and green from 20 to 220 down, so both fit a byte,
            // and a shifted or mirrored pattern shows up as a colour difference. With full alpha
            // the premultiplied values equal the plain ones.
            pixel[0] = static_cast<std::uint8_t>(20 + x * 30);
            pixel[1] = static_cast<std::uint8_t>(20 + y * 40);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    }
    PixelMapOptions options;
    options.images.emplace_back("checks", std::move(pixels), 1.0f);
    // Neither layer below reads the box's height or colour. The extrusion keeps the default height
    // of 0, so it consists of the roof alone, at ground level.
    const std::string source = R"({"type": "geojson", "data": {"type": "FeatureCollection", "features": [)" +
                               box("flat", -2, 4, 0, "#000000") + "]}}";
    const auto style = [&](const std::string& layer) {
        // Under a light of intensity 0 a roof is lit by exactly 1.
        return R"({"version": 8, "light": {"intensity": 0}, "sources": {"boxes": )" + source +
               R"(}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}}, )" +
               layer + "]}";
    };
    // Without pitch the camera looks straight down, so roof and flat fill cover the same pixels
    // and can be compared one to one.
    const PixelCamera camera{{0, 0}, 5, 0, 0};
    const PixelRender fill = renderPixels(
        style(
            R"({"id": "f", "type": "fill", "source": "boxes", "paint": {"fill-pattern": "checks", "fill-antialias": false}})"),
        camera, options);
    const PixelRender roof = renderPixels(
        style(
            R"({"id": "e", "type": "fill-extrusion", "source": "boxes", "paint": {"fill-extrusion-pattern": "checks"}})"),
        camera, options);
    ASSERT_TRUE(fill.errors.empty()) << fill.errors.front();
    ASSERT_TRUE(roof.errors.empty()) << roof.errors.front();
    dump(fill.image, "extrusion-pattern-fill");
    dump(roof.image, "extrusion-pattern-roof");
    ASSERT_FALSE(roof.image.isEmpty());
    std::size_t patterned = 0;
    for (std::uint32_t y = 0; y < roof.image.size.height; ++y) {
        for (std::uint32_t x = 0; x < roof.image.size.width; ++x) {
            const Pixel expected = fill.image.at(x, y);
            // Counts the pixels where the flat fill shows its pattern, since two blank images
            // would agree as well. At zoom 5 a degree is about 45 pixels, so the box is about 182
            // × 91 pixels, well over the 5000 required.
            patterned += distance(expected, background) > 8 ? 1 : 0;
            ASSERT_LE(distance(roof.image.at(x, y), expected), 2) << x << ", " << y;
        }
    }
    EXPECT_GT(patterned, 5000u);
}
