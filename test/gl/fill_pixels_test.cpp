#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

// Writes the image beside the test binary when VELLORA_PIXEL_DUMP names a folder, to look at.
void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

} // namespace

TEST(FillPixels, BackgroundOnlyStyleOnUniqueAndSharedContexts) {
    const std::string style = R"json({"version": 8, "sources": {}, "layers": [
        {"id": "ocean", "type": "background", "paint": {"background-color": "rgb(51, 102, 153)"}}]})json";
    const std::array<std::uint8_t, 4> expected{51, 102, 153, 255};
    PixelImage images[2];
    const gfx::ContextMode modes[2] = {gfx::ContextMode::Unique, gfx::ContextMode::Shared};
    for (int k = 0; k < 2; ++k) {
        PixelMapOptions options;
        options.contextMode = modes[k];
        // Left by the host where the shared mode draws nothing.
        options.hostClearColor = {1, 0, 0, 1};
        const PixelRender render = renderPixels(style, {{20, 30}, 1.5, 10}, options);
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        images[k] = render.image;
        dump(images[k], "background-" + std::to_string(k));
    }
    for (const PixelImage& image : images) {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < image.rgba.size(); ++i) {
            wrong += std::abs(int(image.rgba[i]) - int(expected[i % 4])) > 1 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(images[0].rgba, images[1].rgba);
}
