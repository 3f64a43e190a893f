/*
 * Follows a drawable builder from its setters and vertex calls through flush to takeDrawables.
 * Settings stay in the builder from one flush to the next, while geometry, textures and origin are
 * handed over and cleared. A flush makes a drawable when there are vertices, raw vertices or a
 * current drawable, and finished drawables wait in the builder until they are taken.
 */
#include "support/recording_backend.hpp"

#include <vlr/gfx/draw_segment.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/texture2d.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vlr;

namespace {

// One segment that starts at vertex 0 and index 0. Its sort key of 0.5 is a recognisable value for
// checking that segments are carried over whole.
SegmentVector oneSegment(std::size_t vertices, std::size_t indices) {
    SegmentVector segments;
    segments.push_back(Segment{0, 0, vertices, indices, 0.5f, {}});
    return segments;
}

std::vector<gfx::DrawableBuilder::Vertex> quad() {
    return {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
}

} // namespace

TEST(DrawableBuilder, FlushMakesOneDrawableWithTheBuilderSettings) {
    test::RecordingContext context;
    auto builder = context.createDrawableBuilder("fill");
    const auto shader = std::make_shared<test::RecordingShader>("FillShader");
    const auto texture = context.createTexture2D();
    builder->setShader(shader);
    // The drawable reports whole widths, and the fraction is dropped rather than rounded: 2.7
    // becomes 2.
    builder->setLineWidth(2.7f);
    builder->setRenderPass(RenderPass::Translucent);
    builder->setDrawPriority(-3);
    builder->setSubLayerIndex(2);
    builder->setEnableStencil(true);
    builder->setColorMode(gfx::ColorMode::alphaBlended());
    builder->setTexture(texture, 1);
    builder->setOrigin(std::make_pair(1.0, 2.0));

    // Returns the index of the first vertex added. The first call adds four vertices from index 0;
    // the next takes two from position 2 of the quad and so starts at 4, which makes six in all.
    EXPECT_EQ(builder->addVertices(quad(), 0, 4), 0u);
    EXPECT_EQ(builder->addVertices(quad(), 2, 2), 4u);
    const auto segments = oneSegment(6, 6);
    builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2},
                         segments.data(), segments.size());
    builder->flush(context);
    // A second flush with nothing new makes nothing.
    builder->flush(context);

    auto drawables = builder->takeDrawables();
    ASSERT_EQ(drawables.size(), 1u);
    // Taking the drawables empties the builder's list, so none is delivered twice.
    EXPECT_TRUE(builder->takeDrawables().empty());
    const auto& drawable = *drawables.front();
    EXPECT_EQ(drawable.getName(), "fill");
    EXPECT_EQ(drawable.getShader(), shader);
    EXPECT_EQ(drawable.getLineWidth(), 2);
    EXPECT_EQ(drawable.getRenderPass(), RenderPass::Translucent);
    EXPECT_EQ(drawable.getDrawPriority(), -3);
    EXPECT_EQ(drawable.getSubLayerIndex(), 2);
    EXPECT_TRUE(drawable.getEnableStencil());
    EXPECT_EQ(drawable.getColorMode(), gfx::ColorMode::alphaBlended());
    EXPECT_EQ(drawable.getTexture(1), texture);
    EXPECT_EQ(drawable.getOrigin(), std::make_pair(1.0, 2.0));
    // A fresh attribute array stands in for a builder without one.
    EXPECT_NE(drawable.getVertexAttributes(), nullptr);
    EXPECT_FALSE(drawable.getAttributeUpdateTime());

    // The builder keeps its settings but gives up its textures and origin.
    EXPECT_EQ(builder->getTexture(1), nullptr);
    EXPECT_FALSE(builder->getOrigin());
    EXPECT_EQ(builder->getShader(), shader);
    EXPECT_EQ(builder->curVertexCount(), 0u);
}

TEST(DrawableBuilder, DrawableNameWinsAndIdsGrow) {
    test::RecordingContext context;
    auto builder = context.createDrawableBuilder("builder");
    builder->addVertices(quad(), 0, 4);
    builder->flush(context);
    // Set between the flushes: the first drawable already has the builder's name, and the new one
    // applies to the second.
    builder->setDrawableName("named");
    builder->addVertices(quad(), 0, 4);
    builder->flush(context);
    const auto drawables = builder->takeDrawables();
    ASSERT_EQ(drawables.size(), 2u);
    EXPECT_EQ(drawables[0]->getName(), "builder");
    EXPECT_EQ(drawables[1]->getName(), "named");
    // Only the order of the ids is checked, since their values depend on what was created before.
    EXPECT_GT(drawables[1]->getID(), drawables[0]->getID());
}

TEST(DrawableBuilder, EmptyIndicesLeaveTheSegmentsAlone) {
    test::RecordingContext context;
    auto builder = context.createDrawableBuilder("b");
    const auto segments = oneSegment(4, 6);
    builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{0, 1, 2}, segments.data(), 1);
    const auto indices = builder->getSharedIndexes();
    // An empty vector here and a null pointer below both count as no indices. Each call returns
    // without touching the earlier index data or adding a segment, so there is still one segment
    // and not three.
    builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{}, segments.data(), 1);
    builder->setSegments(gfx::DrawMode::triangles(), std::shared_ptr<gfx::IndexVectorBase>(), segments.data(),
                         1);
    EXPECT_EQ(builder->getSharedIndexes(), indices);
    ASSERT_EQ(builder->getSegments().size(), 1u);
    EXPECT_EQ(builder->getSegments()[0]->getSegment().indexLength, 6u);
    EXPECT_EQ(builder->getSegments()[0]->getSegment().sortKey, 0.5f);
}

TEST(DrawableBuilder, RawVerticesWin) {
    test::RecordingContext context;
    auto builder = context.createDrawableBuilder("b");
    builder->addVertices(quad(), 0, 4);
    // Short4 is four 16-bit values, or 8 bytes a vertex, so six vertices need 48 bytes.
    builder->setRawVertices(std::vector<std::uint8_t>(6 * 8), 6, gfx::AttributeDataType::Short4);
    // The raw count replaces the four vertices added above; the two are not summed to 10.
    EXPECT_EQ(builder->curVertexCount(), 6u);
    builder->flush(context);
    EXPECT_EQ(builder->takeDrawables().size(), 1u);
    // The flush clears both kinds of vertices, including the four that the raw ones overrode, so
    // they cannot turn up in a later drawable.
    EXPECT_EQ(builder->getRawVertexCount(), 0u);
    EXPECT_EQ(builder->getVertices().elements(), 0u);
}

TEST(DrawableBuilder, ACurrentDrawableIsDeliveredWithoutVertices) {
    test::RecordingContext context;
    auto builder = context.createDrawableBuilder("custom");
    // With false the call only looks and may return null; with true it creates the drawable when
    // there is none.
    EXPECT_EQ(builder->getCurrentDrawable(false), nullptr);
    builder->getCurrentDrawable(true)->setIsCustom(true);
    builder->flush(context);
    const auto drawables = builder->takeDrawables();
    ASSERT_EQ(drawables.size(), 1u);
    EXPECT_TRUE(drawables[0]->getIsCustom());
}
