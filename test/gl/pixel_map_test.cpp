/*
 * Checks that the pixel test helpers explain their failures. One test renders a style whose
 * archive does not exist and looks at the errors beside the empty image; the other runs the GDAL
 * reference with faulty arguments and looks at the text it returns.
 */
#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

TEST(PixelMap, AMissingArchiveAnswersItsErrorAndNoImage) {
    const std::string style = R"json({"version": 8, "sources": {"ne": {"type": "vector",
        "url": "mbtiles:///nonexistent/missing.mbtiles"}}, "layers": [
        {"id": "c", "type": "fill", "source": "ne", "source-layer": "countries"}]})json";
    const test::PixelRender render = test::renderPixels(style, {{0, 0}, 1, 0});
    EXPECT_TRUE(render.image.isEmpty());
    // Fatal where the check before it is not, because front() on an empty vector is undefined.
    ASSERT_FALSE(render.errors.empty());
    EXPECT_NE(render.errors.front().find("path not found"), std::string::npos) << render.errors.front();
}

TEST(PixelMap, TheGdalReferenceNamesWhatIsWrong) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string archive = test::demoMBTilesPath();
    const std::vector<std::string> common{"--zoom", "0", "--bounds", "-1",
                                          "-1",     "1", "1",        "--size",
                                          "4",      "4", "--output", "/nonexistent/out.png"};
    auto with = [&](std::vector<std::string> arguments) {
        // The case's own arguments stay in front, so the archive path remains the first one. The
        // parameter is a copy, which leaves `common` unchanged for the next case.
        arguments.insert(arguments.end(), common.begin(), common.end());
        return arguments;
    };
    const Case cases[] = {
        {with({archive, "--layer", "rivers"}), "no layer 'rivers' in the archive (it has countries, places)"},
        {with({archive, "--layer", "countries", "--attribute", "colour", "--colors", "{}"}),
         "layer 'countries' has no attribute 'colour'"},
        {with({archive, "--layer", "countries", "--color", "orange"}), "not a colour: 'orange'"},
        {with({archive, "--layer", "countries", "--attribute", "name"}),
         "--attribute and --colors go together"},
        {with({archive, "--layer", "countries", "--points-output", "/nonexistent/points.txt"}),
         "--points-radius and --points-output need --points-layer"},
        {with({archive, "--layer", "countries", "--points-layer", "places"}),
         "--points-layer needs --points-radius or --points-output"},
    };
    for (const Case& c : cases) {
        const std::string error = test::runGdalReference(c.arguments);
        // A substring is enough, so text around the message does not matter; an empty answer
        // fails, since no expected message is empty.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
