/*
 * Renders stacks of background layers and checks that the whole 512 × 512 view takes one expected
 * colour. Layers are set up through the style classes, reduced to their immutable impls and packed
 * with a camera state into the update parameters. A frontend takes these, renders into the GL
 * backend, and the pixels are read back from there. The image and source lists are empty, so only
 * backgrounds are drawn.
 */
#include <vlr/map/update_parameters.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/source.hpp>

#include "support/gl_backend.hpp"
#include "support/test_renderer_frontend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>
#include <vector>

using namespace vlr;

namespace {

using LayerList = std::vector<Immutable<style::Layer::Impl>>;

// The members are filled by position, so the values must follow the order in which the struct
// declares them; two neighbours of the same type would swap without a compile error. Only the
// camera state and the layers vary between cases.
std::shared_ptr<UpdateParameters> updateFor(const TransformState& state, LayerList layers) {
    return std::make_shared<UpdateParameters>(
        UpdateParameters{true,
                         MapMode::Static,
                         1.0f,
                         0,
                         TimePoint::max(),
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(),
                         std::make_shared<const style::Light::Impl>(),
                         std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(),
                         std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(),
                         std::make_shared<const LayerList>(std::move(layers)),
                         {},
                         nullptr,
                         4,
                         true,
                         true,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

Immutable<style::Layer::Impl> background(const std::string& id, Color color, float opacity) {
    style::BackgroundLayer layer(id);
    layer.setBackgroundColor(color);
    layer.setBackgroundOpacity(opacity);
    // The impl is returned by value and stays valid after the layer object, a local, is gone.
    return layer.baseImpl;
}

// Every pixel within ±1 of the colour, in 8-bit straight RGBA as read back.
void expectEveryPixel(const std::vector<std::uint8_t>& pixels, std::array<int, 4> expected) {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            // The slack of 1 covers rounding: half blue over red comes to 127.5 in both channels,
            // which may be stored as 127 or 128.
            if (std::abs(int(pixels[i + c]) - expected[c]) > 1) {
                // Only the first wrong pixel is described. The view has 262,144 pixels, and a
                // message for each would bury the result.
                if (wrong++ == 0) {
                    ADD_FAILURE() << "pixel " << i / 4 << " channel " << c << ": " << int(pixels[i + c])
                                  << " instead of " << expected[c];
                }
                // Leaves the pixel at its first wrong channel, so the total counts pixels, not
                // channels.
                break;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace

TEST(BackgroundPixels, EveryPixelTakesTheBackgroundColour) {
    struct Case {
        double zoom;
        LayerList layers;
        std::array<int, 4> expected;
    };
    // Colours are premultiplied: (0.2, 0.4, 0.6, 1) is 51, 102, 153.
    const Case cases[] = {
        // The bottom plain background is the clear colour.
        {1.0, {background("land", Color(0.2f, 0.4f, 0.6f, 1.0f), 1.0f)}, {51, 102, 153, 255}},
        // Drawn as quads over every tile of the view, at a fractional zoom.
        {3.5,
         {background("land", Color(1, 0, 0, 1), 1.0f),
          background("water", Color(0.2f, 0.4f, 0.6f, 1.0f), 1.0f)},
         {51, 102, 153, 255}},
        // Half the blue over red.
        {2.25,
         {background("land", Color(1, 0, 0, 1), 1.0f), background("water", Color(0, 0, 1, 1), 0.5f)},
         {128, 0, 128, 255}},
    };
    for (const Case& c : cases) {
        // A new backend and frontend for each case, so that nothing drawn or kept by one case can
        // pass for the result of the next.
        test::GLBackend backend({512, 512});
        ASSERT_TRUE(backend.isValid()) << backend.version();
        TransformState state;
        state.setSize({512, 512});
        // Away from the origin, tile edges cut through the view at the two fractional zooms, where
        // a gap between quads would let the red layer beneath show.
        state.setLatLngZoom(LatLng(30, 40), c.zoom);
        test::TestRendererFrontend frontend(backend);
        frontend.update(updateFor(state, c.layers));
        ASSERT_TRUE(frontend.render());
        // The zoom differs in each case, so it is enough to tell which one failed.
        SCOPED_TRACE(c.zoom);
        expectEveryPixel(backend.readPixels(), c.expected);
    }
}
