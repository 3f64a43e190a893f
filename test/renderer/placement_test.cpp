/*
 * Checks how symbol opacities pass from one placement to the next. A placement is built from
 * update parameters and the previous placement, gets its decisions, and placeAllLayers() commits
 * them: opacities are derived from the earlier ones and the commit time is settled. Many tests
 * write decisions straight into the placement and pass an empty layer list, so the outcome follows
 * from those decisions, the times and the zooms. Decisions must therefore be made before the
 * commit. Further tests cover still images, collision groups and the lifetime of the previous
 * placement.
 */
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/text/placement.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numbers>

namespace vlr {
namespace {

using namespace std::chrono_literals;

// Builds a 512 by 512 map centred at (0, 0). The aggregate is filled by position, so the order of
// values must follow the struct. When no duration is given, the tests count on a default fade of
// 300 ms.
std::shared_ptr<const UpdateParameters> parametersAt(TimePoint time, double zoom,
                                                     std::optional<Duration> duration = std::nullopt,
                                                     MapMode mode = MapMode::Continuous,
                                                     MapDebugOptions debug = 0) {
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom(LatLng(0, 0), zoom);
    return std::make_shared<const UpdateParameters>(
        UpdateParameters{true,
                         mode,
                         1.0f,
                         debug,
                         time,
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(duration),
                         std::make_shared<const style::Light::Impl>(),
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         nullptr,
                         4,
                         false,
                         true,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

TEST(Placement, EmptyPlacementIsNeverStillFading) {
    const auto empty = Placement::createEmpty();
    EXPECT_FALSE(empty->isStillFading(TimePoint(1s), Duration::zero(), false, 0));
    EXPECT_TRUE(empty->transitionsEnabled());
}

// Progress is the time since the commit divided by 300 ms, so 150 ms give 0.5 and 600 ms give 2.
TEST(Placement, FadeArithmetic) {
    auto first = Placement::create(parametersAt(TimePoint(10s), 5));
    first->placeAllLayers({});
    EXPECT_FLOAT_EQ(first->fadeProgress(TimePoint(10s) + 150ms), 0.5f);
    // Not clamped.
    EXPECT_FLOAT_EQ(first->fadeProgress(TimePoint(10s) + 600ms), 2.0f);
    EXPECT_TRUE(first->isStillFading(TimePoint(10s) + 299ms, Duration::zero(), false, 5));
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 300ms, Duration::zero(), false, 5));
    // Zoomed out by 0.75 levels: half the time.
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 150ms, Duration::zero(), false, 4.25f));
    // With the third argument true, the 30 ms passed in take the place of the 300 ms window, so
    // the answer turns false at exactly 30 ms.
    EXPECT_TRUE(first->isStillFading(TimePoint(10s) + 20ms, 30ms, true, 5));
    EXPECT_FALSE(first->isStillFading(TimePoint(10s) + 30ms, 30ms, true, 5));

    // Zooming out by 1.5 levels or more completes the fade at once.
    auto second = Placement::create(parametersAt(TimePoint(11s), 3), first);
    second->placeAllLayers({});
    // From zoom 5 to 3 is 2 levels, and 2 / 1.5 is 4/3. Neither placement holds a symbol, so
    // nothing changed and the commit time is taken over from the first.
    EXPECT_FLOAT_EQ(second->getPrevZoomAdjustment(), 4.0f / 3.0f);
    EXPECT_EQ(second->getCommitTime(), first->getCommitTime());
}

// A zero duration must give full progress at once instead of dividing by zero, while isStillFading
// keeps its 300 ms window.
TEST(Placement, ZeroDurationFadesAtOnceButStaysRecentFor300ms) {
    auto placement = Placement::create(parametersAt(TimePoint(1s), 5, Duration::zero()));
    EXPECT_FLOAT_EQ(placement->fadeProgress(TimePoint(1s)), 1.0f);
    EXPECT_TRUE(placement->isStillFading(TimePoint(1s) + 299ms, Duration::zero(), false, 5));
}

// Adding a fade duration to TimePoint::max() would overflow its signed count, so static mode has
// to answer without that sum.
TEST(Placement, StillImageTimeDoesNotOverflow) {
    auto placement = Placement::create(parametersAt(TimePoint::max(), 5, std::nullopt, MapMode::Static));
    placement->placeAllLayers({});
    EXPECT_FALSE(placement->isStillFading(TimePoint::max(), Duration::zero(), false, 5));
}

// A placement whose decisions are made by the test.
template <class Base> class Decided : public Base {
public:
    using Base::Base;

    // Call this before placeAllLayers(), which works from these maps. The this-> is needed because
    // placements_ belongs to a base that depends on the template parameter.
    Decided& decide(std::uint32_t id, JointPlacement decision) {
        this->placements_[id] = decision;
        return *this;
    }
    Decided& offset(std::uint32_t id, style::TextVariableAnchorType anchor) {
        this->variableOffsets_[id] = VariableOffset{{0, 0}, 10, 5, anchor, 1, std::nullopt};
        return *this;
    }
    Decided& orient(std::uint32_t id, style::TextWritingModeType orientation) {
        this->placedOrientations_[id] = orientation;
        return *this;
    }
};

std::shared_ptr<Decided<Placement>> decided(TimePoint time, std::shared_ptr<const Placement> previous,
                                            double zoom = 5) {
    return std::make_shared<Decided<Placement>>(parametersAt(time, zoom), std::move(previous));
}

// A symbol without an entry gives -1, which fails a comparison with 0, 0.5 or 1, so a missing
// symbol is not mistaken for one that has faded out.
JointOpacityState opacity(const Placement& placement, std::uint32_t id) {
    auto found = placement.getOpacities().find(id);
    return found == placement.getOpacities().end() ? JointOpacityState{{-1, false}, {-1, false}}
                                                   : found->second;
}

// The members are text placed, icon placed and whether the fade is skipped.
constexpr JointPlacement textAndIcon{true, true, false};
constexpr JointPlacement textOnly{true, false, false};
constexpr JointPlacement hidden{false, false, false};

// The lowest bit is the target and the bits above it hold the opacity times 127, cut to a whole
// number. An opacity of 0.5 gives 63, so 126 when hidden and 127 when placed; 0.999 gives 126, so
// 253.
TEST(Placement, PacksOpacityAndTargetIntoOneValue) {
    const struct {
        float opacity;
        bool placed;
        float packed;
    } rows[] = {{0.5f, true, 127}, {0.5f, false, 126},  {1, true, 255},
                {0, false, 0},     {0.999f, true, 253}, {0, true, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(packOpacity({r.opacity, r.placed}), r.packed) << r.opacity << " " << r.placed;
    }
}

TEST(Placement, NewSymbolsFadeInFromNothingUnlessTheirFadeIsSkipped) {
    auto first = decided(TimePoint(10s), Placement::createEmpty());
    // Symbol 2 skips its fade, so its text starts at 1 rather than 0. Its icon is not placed and
    // stays at 0.
    first->decide(1, textAndIcon).decide(2, {true, false, true}).decide(3, hidden);
    first->placeAllLayers({});
    EXPECT_EQ(opacity(*first, 1).text.opacity, 0);
    EXPECT_TRUE(opacity(*first, 1).text.placed);
    EXPECT_TRUE(opacity(*first, 1).icon.placed);
    EXPECT_EQ(opacity(*first, 2).text.opacity, 1);
    EXPECT_EQ(opacity(*first, 2).icon.opacity, 0);
    EXPECT_FALSE(opacity(*first, 2).icon.placed);
    EXPECT_TRUE(opacity(*first, 3).isHidden());
    EXPECT_EQ(first->getCommitTime(), TimePoint(10s));

    // Half the fade later: the same decisions fade on from where they were; a symbol hidden now
    // starts fading out from where its fade in got to.
    auto second = decided(TimePoint(10s) + 150ms, first);
    // Half a fade adds 0.5 to symbol 1. Symbol 2 was heading for shown until now, so it stays at 1
    // and just its target flips.
    second->decide(1, textAndIcon).decide(2, hidden);
    second->placeAllLayers({});
    EXPECT_FLOAT_EQ(opacity(*second, 1).text.opacity, 0.5f);
    EXPECT_FLOAT_EQ(opacity(*second, 1).icon.opacity, 0.5f);
    EXPECT_EQ(opacity(*second, 2).text.opacity, 1);
    EXPECT_FALSE(opacity(*second, 2).text.placed);
    // Hidden and gone from the placement: nothing to keep.
    EXPECT_EQ(second->getOpacities().count(3), 0u);
    EXPECT_EQ(second->getCommitTime(), TimePoint(10s) + 150ms);

    // Nothing changes what is shown: the commit time stays. The symbol that left keeps fading out
    // until it is gone.
    auto third = decided(TimePoint(10s) + 300ms, second);
    // Symbol 2 gets no decision. Counted from the commit at 150 ms, half a fade has passed, so
    // symbol 1 goes from 0.5 to 1 and symbol 2 from 1 to 0.5.
    third->decide(1, textAndIcon);
    third->placeAllLayers({});
    EXPECT_EQ(opacity(*third, 1).text.opacity, 1);
    EXPECT_FLOAT_EQ(opacity(*third, 2).text.opacity, 0.5f);
    EXPECT_EQ(third->getCommitTime(), TimePoint(10s) + 150ms);
    EXPECT_FALSE(third->hasTransitions(TimePoint(10s) + 450ms));
    // At 450 ms the full 300 ms since that commit have passed, so symbol 2 reaches 0 and its entry
    // is dropped.
    auto fourth = decided(TimePoint(10s) + 450ms, third);
    fourth->decide(1, textAndIcon);
    fourth->placeAllLayers({});
    EXPECT_EQ(fourth->getOpacities().count(2), 0u);
}

// A label that fades out after leaving must keep its old anchor and orientation, or it would jump
// while still visible.
TEST(Placement, SymbolsLeavingThePlacementFadeOutWhereTheyWere) {
    auto first = decided(TimePoint(10s), Placement::createEmpty());
    first->decide(1, {true, false, true}).decide(2, {true, false, true});
    first->offset(1, style::TextVariableAnchorType::Top).orient(1, style::TextWritingModeType::Vertical);
    first->offset(2, style::TextVariableAnchorType::Left);
    first->placeAllLayers({});

    // Symbol 1 gets no decision here, which counts as a change, so the commit time moves to this
    // pass.
    auto second = decided(TimePoint(10s) + 100ms, first);
    second->decide(2, textOnly).offset(2, style::TextVariableAnchorType::Right);
    second->placeAllLayers({});
    EXPECT_EQ(opacity(*second, 1).text.opacity, 1);
    EXPECT_FALSE(opacity(*second, 1).text.placed);
    ASSERT_EQ(second->getVariableOffsets().count(1), 1u);
    EXPECT_EQ(second->getVariableOffsets().at(1).anchor, style::TextVariableAnchorType::Top);
    EXPECT_EQ(second->getPlacedOrientations().at(1), style::TextWritingModeType::Vertical);
    // This pass's own choice is not overwritten.
    EXPECT_EQ(second->getVariableOffsets().at(2).anchor, style::TextVariableAnchorType::Right);
    EXPECT_EQ(second->getCommitTime(), TimePoint(10s) + 100ms);

    // A whole fade later it is gone, and nothing of it is kept.
    auto third = decided(TimePoint(10s) + 400ms, second);
    // This is 300 ms after the second commit, so symbol 1 has faded out. Symbol 2 is given no
    // offset in this pass, and Right is carried over from the second.
    third->decide(2, textOnly);
    third->placeAllLayers({});
    EXPECT_EQ(third->getOpacities().count(1), 0u);
    EXPECT_EQ(third->getVariableOffsets().count(1), 0u);
    EXPECT_EQ(third->getPlacedOrientations().count(1), 0u);
    EXPECT_EQ(third->getVariableOffsets().at(2).anchor, style::TextVariableAnchorType::Right);
}

// The four steps keep 300, 150, 42 and none of the 300 old symbols, which covers full, partial and
// no overlap between the two passes.
TEST(Placement, EverySymbolThatLeftFadesOutWhereverItLiesAmongThoseKept) {
    // Enough symbols that the ones leaving lie all over the previous opacities, in any order.
    for (const std::uint32_t keptEvery : {1u, 2u, 7u, 1000u}) {
        auto first = decided(TimePoint(10s), Placement::createEmpty());
        for (std::uint32_t id = 1; id <= 300; ++id) {
            first->decide(id, {true, false, true});
        }
        first->placeAllLayers({});

        auto second = decided(TimePoint(10s) + 150ms, first);
        for (std::uint32_t id = 1; id <= 300; ++id) {
            if (id % keptEvery == 0) {
                second->decide(id, textOnly);
            }
        }
        // A symbol new to this pass does not stand for one that left.
        second->decide(301, textOnly);
        second->placeAllLayers({});
        // The 300 symbols of the first pass, kept or leaving, plus symbol 301.
        EXPECT_EQ(second->getOpacities().size(), 301u) << keptEvery;
        for (std::uint32_t id = 1; id <= 300; ++id) {
            // Shown at once before, so still fully shown: each heads for its new target from here.
            const JointOpacityState state = opacity(*second, id);
            EXPECT_EQ(state.text.opacity, 1) << keptEvery << " " << id;
            EXPECT_EQ(state.text.placed, id % keptEvery == 0) << keptEvery << " " << id;
        }
        EXPECT_EQ(opacity(*second, 301).text.opacity, 0);
    }
}

// From zoom 6 to 4.5 is exactly 1.5 levels, an adjustment of 1. That alone completes the fade,
// although 10 ms out of 300 would be about 0.03.
TEST(Placement, ZoomingOutFarCompletesTheFadeAtOnce) {
    auto first = decided(TimePoint(10s), Placement::createEmpty(), 6);
    first->decide(1, textOnly);
    first->placeAllLayers({});
    auto second = decided(TimePoint(10s) + 10ms, first, 4.5);
    second->decide(1, hidden);
    second->placeAllLayers({});
    EXPECT_FLOAT_EQ(second->getPrevZoomAdjustment(), 1.0f);
    EXPECT_GE(second->fadeProgress(TimePoint(10s) + 10ms), 1.0f);
}

// A still image or tile has no later frame in which to finish a fade, so progress is 1 at the
// placement's own time, and passing a 30 ms window does not make it count as fading.
TEST(Placement, StillImagesAndTilesShowEveryDecisionAtOnce) {
    for (MapMode mode : {MapMode::Static, MapMode::Tile}) {
        auto placement = Placement::create(parametersAt(TimePoint(1s), 5, std::nullopt, mode));
        EXPECT_EQ(placement->fadeProgress(TimePoint(1s)), 1.0f);
        EXPECT_FALSE(placement->hasTransitions(TimePoint(1s)));
        EXPECT_FALSE(placement->transitionsEnabled());
        EXPECT_FALSE(placement->isStillFading(TimePoint(1s), 30ms, true, 5));
    }
    Decided<StaticPlacement> still(parametersAt(TimePoint(1s), 5, std::nullopt, MapMode::Static));
    still.decide(1, textOnly).decide(2, hidden).decide(3, {true, true, true});
    still.placeAllLayers({});
    EXPECT_EQ(still.getCommitTime(), TimePoint(1s));
    // With the fade complete, a placed state shows fully whatever its opacity.
    EXPECT_TRUE(opacity(still, 1).text.placed);
    EXPECT_FALSE(opacity(still, 1).icon.placed);
    EXPECT_TRUE(opacity(still, 2).isHidden());
    EXPECT_EQ(opacity(still, 3).icon.opacity, 1);
}

TEST(Placement, CollisionDebugFollowsTheDebugOptions) {
    EXPECT_FALSE(Placement::create(parametersAt(TimePoint(1s), 5))->isCollisionDebug());
    EXPECT_TRUE(
        Placement::create(parametersAt(TimePoint(1s), 5, std::nullopt, MapMode::Continuous, debugCollision))
            ->isCollisionDebug());
    EXPECT_FALSE(Placement::createEmpty()->isCollisionDebug());
}

// Sources that collide share group 0 without a predicate, so nothing is filtered out. Separate
// ones are numbered from 1 in the order they are asked for, and asking again gives the same id.
TEST(Placement, SourcesCollideWithOneAnotherOnlyWhenAsked) {
    SourceCollisionGroups shared(true);
    EXPECT_EQ(shared.groupFor("a").id, 0);
    EXPECT_EQ(shared.groupFor("b").id, 0);
    EXPECT_FALSE(shared.groupFor("b").predicate);

    SourceCollisionGroups apart(false);
    EXPECT_EQ(apart.groupFor("a").id, 1);
    EXPECT_EQ(apart.groupFor("b").id, 2);
    EXPECT_EQ(apart.groupFor("a").id, 1);

    // A label of source a placed; one of source b on top of it is placed too, one of a is not.
    TransformState state;
    state.setSize({512, 512});
    CollisionIndex index(state, MapMode::Continuous);
    const CollisionGroup& a = apart.groupFor("a");
    const CollisionGroup& b = apart.groupFor("b");
    index.getCollisionGrid();
    struct Box {
        Point<float> anchor;
        float x1, y1, x2, y2;
        float signedDistanceFromAnchor = 0;
    };
    struct Label {
        std::vector<Box> boxes;
        IndexedSubfeature indexedFeature{0, "places", "labels", 0};
        bool alongLine = false;
    } label{{{{0, 0}, -10, -10, 10, 10}}};
    // With zeros everywhere except w = 1, the matrix sends any point to the centre of clip space,
    // so labels placed through it land on the same spot and must overlap.
    mat4 centre{};
    centre[15] = 1;
    std::vector<ProjectedCollisionShape> shapes;
    // The shapes are filled by the call and the vector is reused, so it is emptied first. The
    // insertion below needs what the placing just before it left there.
    const auto place = [&](const CollisionGroup& group) {
        shapes.clear();
        return index
            .placeCollisionGeometry(label, centre, centre, BucketSymbol{}, false, false, false, 0, 0, 1, 1,
                                    24, std::nullopt, group.predicate, shapes)
            .first;
    };
    ASSERT_TRUE(place(a));
    // Marks the space as taken by group a. The predicate of b passes over it, while that of a sees
    // it, so a second label of a is turned away.
    index.insertCollisionGeometry(label, shapes, false, 1, a.id);
    EXPECT_TRUE(place(b));
    EXPECT_FALSE(place(a));
}

// If a committed placement held on to the previous one, the whole chain of earlier placements
// would stay in memory.
TEST(Placement, APlacementKeepsNoEarlierOneAliveOnceCommitted) {
    auto first = decided(TimePoint(1s), Placement::createEmpty());
    first->placeAllLayers({});
    const std::weak_ptr<const Placement> firstAlive = first;
    // Moving first in leaves the new placement as the sole owner, so the weak pointer shows
    // whether that one reference has been dropped.
    auto second = decided(TimePoint(2s), std::move(first));
    // Until it is committed, the new placement needs the previous one.
    EXPECT_FALSE(firstAlive.expired());
    second->placeAllLayers({});
    EXPECT_TRUE(firstAlive.expired());
}

} // namespace
} // namespace vlr
