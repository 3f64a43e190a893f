/*
 * Builds a three-vertex drawable with a recording shader and checks what a tweaker does with the
 * two textures of an atlas. The first test looks at init, through the textures found in the
 * drawable's slots 0 and 1. The second looks at execute, through the filter left on each texture.
 * The atlas is shared with the tweaker, so the tests see those filters on the very textures they
 * created.
 */
#include "support/recording_frame.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using gfx::TextureDrawableTweaker;

namespace {

// The vertices are only pending until flush turns them into a drawable; without it front would be
// called on an empty list. The flag reaches the shader and decides whether it has a second
// sampler.
gfx::UniqueDrawable makeDrawable(gfx::Context& context, bool secondSampler) {
    auto builder = context.createDrawableBuilder("d");
    builder->setShader(std::make_shared<test::RecordingShader>("S", secondSampler));
    builder->addVertices({{0, 0}, {1, 0}, {0, 1}}, 0, 3);
    builder->flush(context);
    return std::move(builder->takeDrawables().front());
}

} // namespace

TEST(TextureDrawableTweaker, BindsTheTexturesTheShaderSamples) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto atlas =
        std::make_shared<AtlasTextures>(AtlasTextures{context.createTexture2D(), context.createTexture2D()});
    struct Case {
        TextureDrawableTweaker::Options options;
        bool secondSampler;
        std::shared_ptr<gfx::Texture2D> slot0;
        std::shared_ptr<gfx::Texture2D> slot1;
    };
    // The first two rows have equal options and differ only in the sampler flag: with it the glyph
    // texture takes slot 0 and the icon texture slot 1, without it the icon texture takes slot 0
    // and slot 1 stays null.
    const Case cases[] = {
        {{0, 1, true, false}, true, atlas->glyph, atlas->icon},
        // Without a second sampler the tweaker falls back to single-texture use.
        {{0, 1, true, false}, false, atlas->icon, nullptr},
        {{1, 0, false, true}, false, nullptr, atlas->glyph},
        // A slot past the second binds nothing.
        {{2, 0, false, true}, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A new drawable for each row, so that a texture bound by an earlier row cannot appear
        // where null is expected.
        auto drawable = makeDrawable(context, c.secondSampler);
        TextureDrawableTweaker tweaker(atlas, c.options);
        tweaker.init(*drawable);
        EXPECT_EQ(drawable->getTexture(0), c.slot0);
        EXPECT_EQ(drawable->getTexture(1), c.slot1);
    }
}

TEST(TextureDrawableTweaker, FiltersTheSecondTextureByMotion) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto atlas =
        std::make_shared<AtlasTextures>(AtlasTextures{context.createTexture2D(), context.createTexture2D()});
    auto drawable = makeDrawable(context, false);
    TextureDrawableTweaker::Options options;
    options.pitchAware = true;
    TextureDrawableTweaker tweaker(atlas, options);

    // Still and flat: nearest.
    tweaker.execute(*drawable, *frame.parameters);
    EXPECT_EQ(atlas->icon->getSamplerConfiguration().filter, gfx::TextureFilterType::Nearest);
    EXPECT_EQ(atlas->glyph->getSamplerConfiguration().filter, gfx::TextureFilterType::Linear);

    // The same tweaker runs again on the same drawable, now with a transform that is panning. The
    // icon texture goes from nearest to linear, so the filter has to be chosen on each execute,
    // not once.
    TransformState moving;
    moving.setSize({512, 512});
    moving.setPanningInProgress(true);
    const TransformParameters transform(moving);
    PaintParameters parameters(context, 1, frame.backend, MapMode::Continuous, 0, TimePoint(), transform,
                               frame.staticData, 0);
    tweaker.execute(*drawable, parameters);
    EXPECT_EQ(atlas->icon->getSamplerConfiguration().filter, gfx::TextureFilterType::Linear);
}
