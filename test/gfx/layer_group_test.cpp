/*
 * Checks how drawables are stored, ordered and drawn, by rendering into a recording frame and
 * comparing the names, depth values and events it logged. makeDrawable builds a named drawable, a
 * group takes ownership of it, and rendering the group or its target produces the draws that
 * drawNames reads back. Each test makes its own RecordingFrame, so nothing recorded carries over
 * to the next. Two small tweakers count or log their calls to show when they run.
 */
#include "support/recording_frame.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/drawable_tweaker.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/layer_tweaker.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;
using test::RecordedEvent;

namespace {

// A power of two, 1/65536, so 15 * depthEpsilon and its difference from 1.0f are exact in a float.
// The depth checks below can therefore use EXPECT_EQ without a tolerance.
constexpr float depthEpsilon = 1.0f / (1 << 16);

gfx::UniqueDrawable makeDrawable(gfx::Context& context, const std::string& name, std::int64_t priority = 0,
                                 RenderPass pass = RenderPass::Opaque) {
    auto builder = context.createDrawableBuilder(name);
    builder->setShader(std::make_shared<test::RecordingShader>("TestShader"));
    builder->setDrawPriority(priority);
    builder->setRenderPass(pass);
    builder->addVertices({{0, 0}, {1, 0}, {0, 1}}, 0, 3);
    builder->flush(context);
    // front() needs a non-empty list, so flush must have produced a drawable by now. It yields an
    // lvalue, and the explicit move is what takes ownership out of the list.
    return std::move(builder->takeDrawables().front());
}

std::vector<std::string> drawNames(const test::RecordingContext& context) {
    std::vector<std::string> names;
    for (const auto& draw : context.draws()) {
        names.push_back(draw.name);
    }
    return names;
}

class CountingTweaker final : public gfx::DrawableTweaker {
public:
    void init(gfx::Drawable&) override { inits++; }
    void execute(gfx::Drawable&, PaintParameters&) override { executes++; }
    int inits = 0;
    int executes = 0;
};

// Writes id@group, such as first@g, to a log owned by the test. The log is held by reference and
// must outlive every call to apply; sharing it between tweakers shows their relative order.
class NamingLayerTweaker final : public LayerTweaker {
public:
    NamingLayerTweaker(std::string id, std::vector<std::string>& log)
        : LayerTweaker(std::move(id))
        , log_(log) {}
    void apply(LayerGroupBase& group, const PaintParameters&) override {
        log_.push_back(id_ + "@" + group.getName());
    }

private:
    std::vector<std::string>& log_;
};

} // namespace

TEST(LayerGroup, DrawsByPriorityThenCreation) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto group = context.createLayerGroup(0, 4, "group");
    // Created as a, b, c, d with priorities 1, 0, 0, -1. Sorting by priority gives d, then b and
    // c, then a; b precedes c because it was created earlier, although c is added first.
    auto a = makeDrawable(context, "a", 1);
    auto b = makeDrawable(context, "b", 0);
    auto c = makeDrawable(context, "c", 0);
    auto d = makeDrawable(context, "d", -1);
    // Insertion order does not matter, creation order breaks ties.
    group->addDrawable(std::move(c));
    group->addDrawable(std::move(a));
    group->addDrawable(std::move(d));
    group->addDrawable(std::move(b));
    // A null drawable is dropped without an error, so five calls leave a count of 4.
    group->addDrawable(nullptr);
    EXPECT_EQ(group->getDrawableCount(), 4u);

    group->render(*frame.parameters);
    EXPECT_EQ(drawNames(context), (std::vector<std::string>{"d", "b", "c", "a"}));

    EXPECT_EQ(group->clearDrawables(), 4u);
    EXPECT_EQ(group->getDrawableCount(), 0u);
}

TEST(TileLayerGroup, KeepsDrawablesPerPassAndTile) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto group = context.createTileLayerGroup(0, 64, "tiles");
    const OverscaledTileID tileA(3, 1, 2);
    const OverscaledTileID tileB(3, 2, 2);
    // Differs from tileA by its wrap of 1 alone, which is enough to make it a separate key.
    const OverscaledTileID tileAWrapped(3, 1, 3, 1, 2);
    const auto tweaker = std::make_shared<CountingTweaker>();

    auto first = makeDrawable(context, "first", 5);
    first->addTweaker(tweaker);
    const auto firstID = first->getID();
    group->addDrawable(RenderPass::Opaque, tileA, std::move(first));
    group->addDrawable(RenderPass::Opaque, tileA, makeDrawable(context, "second", 0));
    group->addDrawable(RenderPass::Opaque, tileA, makeDrawable(context, "third", 1));
    group->addDrawable(RenderPass::Translucent, tileA, makeDrawable(context, "other pass"));
    group->addDrawable(RenderPass::Opaque, tileB, makeDrawable(context, "other tile"));
    group->addDrawable(RenderPass::Opaque, tileAWrapped, makeDrawable(context, "other wrap"));
    group->addDrawable(RenderPass::Opaque, tileB, nullptr);
    EXPECT_EQ(tweaker->inits, 1);
    EXPECT_EQ(group->getDrawableCount(), 6u);

    // Removal hands ownership back and matches the exact pair of pass and tile, here three
    // drawables of six. "first" has the highest priority, 5, and still comes out at index 0, so
    // priority plays no part in this order.
    const auto removed = group->removeDrawables(RenderPass::Opaque, tileA);
    ASSERT_EQ(removed.size(), 3u);
    // In the order they were added.
    EXPECT_EQ(removed[0]->getID(), firstID);
    EXPECT_EQ(removed[1]->getName(), "second");
    EXPECT_EQ(removed[2]->getName(), "third");
    EXPECT_EQ(group->getDrawableCount(), 3u);
    EXPECT_TRUE(group->removeDrawables(RenderPass::Opaque, tileA).empty());

    std::vector<std::string> left;
    group->visitDrawables([&](const gfx::Drawable& drawable) { left.push_back(drawable.getName()); });
    EXPECT_EQ(left, (std::vector<std::string>{"other pass", "other tile", "other wrap"}));
    EXPECT_EQ(group->clearDrawables(), 3u);
    EXPECT_EQ(group->getDrawableCount(), 0u);
}

TEST(LayerGroup, RunsLivingTweakersAndForgetsTheDead) {
    test::RecordingFrame frame;
    const auto group = frame.context().createLayerGroup(0, 4, "g");
    std::vector<std::string> log;
    auto first = std::make_shared<NamingLayerTweaker>("first", log);
    auto second = std::make_shared<NamingLayerTweaker>("second", log);
    const auto third = std::make_shared<NamingLayerTweaker>("third", log);
    group->addLayerTweaker(first);
    group->addLayerTweaker(second);
    group->addLayerTweaker(third);

    // Drops the last owner the test has. The group must not keep the tweaker alive itself, so the
    // next run skips it and the count goes from three to two.
    second.reset();
    group->runTweakers(*frame.parameters);
    EXPECT_EQ(log, (std::vector<std::string>{"first@g", "third@g"}));
    EXPECT_EQ(group->getLayerTweakerCount(), 2u);

    first.reset();
    log.clear();
    group->runTweakers(*frame.parameters);
    EXPECT_EQ(log, (std::vector<std::string>{"third@g"}));
}

TEST(RenderTarget, DrawsOpaqueTopFirstAndTranslucentBottomFirst) {
    test::RecordingFrame frame;
    auto& context = frame.context();
    const auto target = context.createRenderTarget({256, 256}, gfx::TextureChannelDataType::UnsignedByte);
    for (int index : {3, 1, 2}) {
        const auto group = context.createLayerGroup(index, 4, "g" + std::to_string(index));
        const auto name = std::to_string(index);
        group->addDrawable(makeDrawable(context, "opaque " + name, 0, RenderPass::Opaque));
        group->addDrawable(makeDrawable(context, "translucent " + name, 0, RenderPass::Translucent));
        EXPECT_TRUE(target->addLayerGroup(group, false));
    }
    const auto taken = context.createLayerGroup(2, 4, "taken");
    // Index 2 is occupied and false forbids replacing, so the group is refused and the count stays
    // 3.
    EXPECT_FALSE(target->addLayerGroup(taken, false));
    EXPECT_EQ(target->numLayerGroups(), 3u);

    target->render(*frame.parameters);

    const auto& draws = context.draws();
    ASSERT_EQ(draws.size(), 6u);
    const std::vector<std::string> expected{"opaque 3",      "opaque 2",      "opaque 1",
                                            "translucent 1", "translucent 2", "translucent 3"};
    EXPECT_EQ(drawNames(context), expected);
    // The layer index belongs to the group, not to the position in the draw list: group 3 has 0,
    // group 2 has 1, group 1 has 2. The translucent pass walks the groups the other way, so it
    // counts back down to 0.
    const std::uint32_t layers[] = {0, 1, 2, 2, 1, 0};
    for (std::size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].depthRangeSize, 1.0f - 15 * depthEpsilon) << i;
        EXPECT_EQ(draws[i].layerIndex, layers[i]) << i;
        EXPECT_EQ(draws[i].pass, i < 3 ? RenderPass::Opaque : RenderPass::Translucent);
    }
    // The pass on the target's texture is closed and presented.
    ASSERT_GE(context.events().size(), 2u);
    EXPECT_EQ(context.events().front().kind, RecordedEvent::Kind::EndPass); // the frame's main pass
    EXPECT_EQ(context.events()[1].kind, RecordedEvent::Kind::RenderPass);
    EXPECT_EQ(context.events()[1].name, "render target");
    EXPECT_EQ(context.events().back().kind, RecordedEvent::Kind::Present);
    EXPECT_EQ(frame.parameters->renderPass, nullptr);

    // With true, the group refused above replaces the one at index 2. The index still holds a
    // single group, so the first removal succeeds and the second finds nothing.
    EXPECT_TRUE(target->addLayerGroup(taken, true));
    EXPECT_TRUE(target->removeLayerGroup(2));
    EXPECT_FALSE(target->removeLayerGroup(2));
}

TEST(RenderTarget, NoGroupsLeaveTheWholeDepthRangeButThePassReserve) {
    test::RecordingFrame frame;
    const auto target =
        frame.context().createRenderTarget({64, 64}, gfx::TextureChannelDataType::UnsignedByte);
    target->render(*frame.parameters);
    // Six epsilon stay reserved without groups, against 15 with three groups in the test above, so
    // a group costs 3: 6 + 3 * 3 = 15.
    EXPECT_EQ(frame.parameters->depthRangeSize, 1.0f - 6 * depthEpsilon);
    EXPECT_EQ(frame.parameters->currentLayer, 0u);
}
