/*
 * Checks how map symbols are placed, faded and written to vertex buffers, by running the real
 * placement code over hand-built fakes. The fakes carry the members that the placement code reads
 * from a bucket and its symbol instances, so a test can set one box, index or flag at a time.
 * Control runs in a fixed order: a placement is created, buckets are placed into its collision
 * index, the result is committed with placeAllLayers, and then opacities and dynamic vertices are
 * written back into the bucket. A set of seen cross-tile ids is shared between the buckets of a
 * pass, so the order in which buckets and labels are added decides which of them wins. Later tests
 * repeat this for tile mode, where labels at a tile edge are placed before the others.
 */
#include "style/model/layers/layer_test_util.hpp"

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/text/anchor.hpp>
#include <vlr/text/symbol_dynamic_vertices.hpp>
#include <vlr/text/symbol_opacities.hpp>
#include <vlr/text/symbol_placement.hpp>
#include <vlr/text/tile_edge_symbols.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;
using style::TextVariableAnchorType;

namespace {

using Layout = std::map<std::string, std::string>;

// Tile units stand for viewport pixels; collision boxes are in pixels times 16, the text pixel
// ratio of a tile shown at its own zoom.
constexpr float boxUnit = 16;

// Holds the collision shape of a text or an icon. A point symbol has one box; with alongLine set,
// the boxes form a row along the line and their last value is the signed distance from the anchor.
// The indexed feature is the same for every fake, so keys in the collision grid can differ by
// collision group but not by feature.
struct FakeGeometry {
    std::vector<CollisionBox> boxes;
    IndexedSubfeature indexedFeature{0, "places", "labels", 0};
    bool alongLine = false;
};

// A box of the given size, in pixels, around a point of the viewport.
FakeGeometry boxAt(float x, float y, float halfWidth, float halfHeight) {
    FakeGeometry g;
    // The anchor is in tile units and the extents are relative to it, in box units. For example,
    // boxAt(500, 500, 20, 10) stores extents of -320 to 320 and -160 to 160, which cover the
    // pixels 480 to 520 across and 490 to 510 down. The tests below work out their collisions from
    // such spans.
    g.boxes.push_back(
        {{x, y}, -halfWidth * boxUnit, -halfHeight * boxUnit, halfWidth * boxUnit, halfHeight * boxUnit});
    return g;
}

// Stands in for one label with its text, icon, or both. The placed indexes point into the bucket's
// text and icon buffers and must be kept in step with them; an index left empty means that variant
// does not exist. A new instance has neither text nor icon until a test turns them on.
struct FakeInstance {
    bool check(const util::SourceLocation&) const { return !corrupted; }
    // An index that is absent passes, and one that is present must be below the size of its list.
    // Icon indexes are held against the SDF list or the plain one, depending on the sdf flag. An
    // icon index of 5 with an empty icon list therefore fails, which one of the opacity tests
    // relies on.
    bool checkIndexes(std::size_t textCount, std::size_t iconCount, std::size_t sdfIconCount,
                      const util::SourceLocation&) const {
        auto fits = [](const std::optional<std::size_t>& index, std::size_t size) {
            return !index || *index < size;
        };
        const std::size_t icons = sdf ? sdfIconCount : iconCount;
        return fits(rightTextPlacedIndex, textCount) && fits(centerTextPlacedIndex, textCount) &&
               fits(leftTextPlacedIndex, textCount) && fits(verticalTextPlacedIndex, textCount) &&
               fits(iconPlacedIndex, icons) && fits(verticalIconPlacedIndex, icons);
    }
    bool hasText() const { return text; }
    bool hasIcon() const { return icon && !sdf; }
    bool hasSdfIcon() const { return icon && sdf; }
    // Keeps the order of the collection, because that is the order in which the anchors are tried.
    // Without a collection the result is empty.
    std::vector<TextVariableAnchorType> variableAnchors() const {
        std::vector<TextVariableAnchorType> anchors;
        if (variableAnchorOffsets) {
            for (const auto& pair : *variableAnchorOffsets) {
                anchors.push_back(pair.anchor);
            }
        }
        return anchors;
    }

    std::uint32_t crossTileId = 0;
    Anchor anchor;
    std::u16string key = u"label";
    WritingModeType orientations = WritingModeType::Horizontal;
    FakeGeometry textCollision;
    FakeGeometry iconCollision;
    std::optional<FakeGeometry> verticalTextCollision;
    std::optional<FakeGeometry> verticalIconCollision;
    std::optional<std::size_t> rightTextPlacedIndex;
    std::optional<std::size_t> centerTextPlacedIndex;
    std::optional<std::size_t> leftTextPlacedIndex;
    std::optional<std::size_t> verticalTextPlacedIndex;
    std::optional<std::size_t> iconPlacedIndex;
    std::optional<std::size_t> verticalIconPlacedIndex;
    std::optional<VariableAnchorOffsetCollection> variableAnchorOffsets;
    float textCollisionScale = boxUnit;
    std::size_t rightQuadCount = 0;
    std::size_t centerQuadCount = 0;
    std::size_t leftQuadCount = 0;
    std::size_t verticalQuadCount = 0;
    std::size_t iconQuadCount = 0;
    bool singleLineText = true;
    bool text = false;
    bool icon = false;
    bool sdf = false;
    bool corrupted = false;
};

// Holds the symbols of one kind together with their vertices. The layout vertices are filled by
// add, while the opacity and dynamic vertices start empty and are left for the placement to write,
// so a test can tell whether an update took place.
struct FakeBuffer {
    // Adds a placed symbol of the given number of quads, with its layout vertices.
    std::size_t add(std::size_t quads, Point<float> anchor = {}) {
        BucketSymbol& symbol = placedSymbols.emplace_back();
        symbol.anchorPoint = anchor;
        // One glyph offset per quad and four layout vertices per quad, so that the counts agree: a
        // text of 3 quads takes 12 vertices and an icon of 1 quad takes 4. The layout vertices
        // keep their default content, since the tests look at their number alone.
        symbol.glyphOffsets.assign(quads, 0);
        vertices.resize(vertices.elements() + 4 * quads);
        return placedSymbols.size() - 1;
    }

    std::vector<BucketSymbol> placedSymbols;
    gfx::VertexVector<SymbolLayoutVertex> vertices;
    gfx::VertexVector<SymbolOpacityVertex> opacityVertices;
    gfx::VertexVector<SymbolDynamicVertex> dynamicVertices;
};

struct FakeDebugBuffer {
    gfx::VertexVector<CollisionBoxVertex> vertices;
    gfx::VertexVector<CollisionBoxDynamicVertex> dynamicVertices;
};

std::vector<float> values(const gfx::VertexVector<SymbolOpacityVertex>& vertices) {
    std::vector<float> result;
    for (const SymbolOpacityVertex& vertex : vertices.vector()) {
        result.push_back(vertex.a_fade_opacity);
    }
    return result;
}

// Stands in for a bucket in every call the tests make on a placement. Instances, placed symbols
// and vertices are added in the same order, so the first label owns the first vertices of a
// buffer, which is how the tests know which slice of the output belongs to which label.
struct FakeBucket {
    using Range = BucketPlacementData::SortKeyRange;

    // The property values are JSON text, so a string value needs its own quotes, as in "\"both\"",
    // while true stands bare. A value that does not parse is reported as a test failure under the
    // property's name rather than silently falling back to the default.
    explicit FakeBucket(const std::map<std::string, std::string>& properties = {}) {
        style::SymbolLayer style("labels", "source");
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(test::setJSON(style, name, value), std::nullopt) << name;
        }
        // The layout is evaluated once, at zoom 0, after all properties have been set. Later
        // changes to the style would not reach the bucket.
        layout = std::make_shared<const style::SymbolLayoutProperties::Evaluated>(
            style::SymbolLayoutProperties::evaluate(style.impl().layout, 0));
    }

    // Records the angle instead of sorting. An entry in the list thus proves that an opacity
    // update ran as far as this step, and an empty list that it stopped before.
    void sortFeatures(float angle) { sortAngles.push_back(angle); }
    bool checkIntegrity(const util::SourceLocation&) const { return true; }
    bool usesVariableTextAnchors() const { return variableAnchors; }
    std::vector<std::reference_wrapper<FakeInstance>>
    symbolInstancesInRange(const std::optional<Range>& range) {
        std::vector<std::reference_wrapper<FakeInstance>> result;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            if (!range || (i >= range->start && i < range->end)) {
                result.emplace_back(instances[i]);
            }
        }
        return result;
    }
    // Ignores the angle and keeps the bucket order, so the expected winner of a collision can be
    // read from the order of the add calls.
    std::vector<std::reference_wrapper<FakeInstance>> symbolInstancesSortedByAngle(float) {
        return symbolInstancesInRange(std::nullopt);
    }

    // A label with its text box (and its icon box, when given) around the point.
    FakeInstance& add(std::uint32_t id, float x, float y, float halfWidth, float halfHeight,
                      std::optional<float> iconHalfSize = std::nullopt) {
        // The returned reference points into the vector of instances, so a further add may
        // invalidate it. Finish changing a label before adding the next one.
        FakeInstance& instance = instances.emplace_back();
        instance.crossTileId = id;
        instance.anchor.point = {x, y};
        // A half width of 0 gives a label without text: no box, no quads and no placed symbol. The
        // test of line labels uses this to build its own row of boxes instead.
        if (halfWidth > 0) {
            instance.text = true;
            instance.textCollision = boxAt(x, y, halfWidth, halfHeight);
            instance.rightQuadCount = 3;
            instance.rightTextPlacedIndex = text.add(3, {x, y});
        }
        // The icon box is a square around the same point as the text, so both collide with much
        // the same things. Tests that need the icon elsewhere leave the size out and fill in the
        // icon by hand.
        if (iconHalfSize) {
            instance.icon = true;
            instance.iconCollision = boxAt(x, y, *iconHalfSize, *iconHalfSize);
            instance.iconQuadCount = 1;
            instance.iconPlacedIndex = icon.add(1, {x, y});
        }
        return instance;
    }

    std::shared_ptr<const style::SymbolLayoutProperties::Evaluated> layout;
    FakeBuffer text;
    FakeBuffer icon;
    FakeBuffer sdfIcon;
    std::vector<FakeInstance> instances;
    bool allowVerticalPlacement = false;
    std::vector<style::TextWritingModeType> placementModes;
    std::uint32_t bucketInstanceId = 1;
    // Comes back in the records of placed symbols as the string "77".
    std::uint64_t identity = 77;
    std::vector<Range> sortKeySpans;
    std::unique_ptr<FakeDebugBuffer> iconCollisionBox;
    std::unique_ptr<FakeDebugBuffer> textCollisionBox;
    std::unique_ptr<FakeDebugBuffer> iconCollisionCircle;
    std::unique_ptr<FakeDebugBuffer> textCollisionCircle;
    std::uint16_t flags = 0;
    std::vector<float> sortAngles;
    bool variableAnchors = false;
    // Converts box units back to tile units: a box extent of 320 times 1/16 is 20 units, which the
    // pixel tile shows as 20 pixels.
    float tilePixelRatio = 1.0f / boxUnit;
    std::shared_ptr<std::vector<std::size_t>> featureSortOrder = std::make_shared<std::vector<std::size_t>>();
    // A constant text size of 16, equal for every label. The line label test replaces this binder
    // by one that takes the size from the feature.
    std::unique_ptr<SizeBinder> textSizeBinder =
        SizeBinder::create(style::PropertyValue<float>(16.0f), 0, 16);
    std::unique_ptr<SizeBinder> iconSizeBinder = SizeBinder::create(style::PropertyValue<float>(1.0f), 0, 1);
};

// The viewport is square and centred on the middle of the world at zoom 0. Pixel coordinates from
// 0 to 1024 are on screen, and tests place a label at 1074 to have it off screen but still near.
TransformState viewport(double pitch = 0) {
    TransformState state;
    state.setSize({1024, 1024});
    state.setLatLngZoom(LatLng(0, 0), 0);
    state.setPitch(pitch);
    return state;
}

std::shared_ptr<const UpdateParameters> parameters(const TransformState& state,
                                                   TimePoint time = TimePoint(1s),
                                                   bool crossSourceCollisions = true,
                                                   MapMode mode = MapMode::Continuous) {
    // The values are given by position, so they must stay in the order in which UpdateParameters
    // declares them. Time, mode, state and cross-source collisions vary between tests; the rest is
    // fixed.
    return std::make_shared<const UpdateParameters>(
        UpdateParameters{true,
                         mode,
                         1.0f,
                         0,
                         time,
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(),
                         std::make_shared<const style::Light::Impl>(),
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         nullptr,
                         4,
                         false,
                         crossSourceCollisions,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

// Tile units to clip space such that a tile point lands on the viewport pixel of the same
// coordinates, unscaled by perspective.
PlacementTile pixelTile(const TransformState& state, bool heldForFade = false) {
    // This is the distance from the camera to the centre of the map, in pixels. The matrix does
    // not depend on the pitch, so a pitched state still puts each label on the same pixel, and
    // tests can compare flat and pitched placements with the same boxes.
    const double distance = state.getSize().height / 2.0 / std::tan(state.getFieldOfView() / 2);
    PlacementTile tile;
    matrix::identity(tile.matrix);
    // The scale is multiplied in last and therefore acts on a point first. A tile x of 500 becomes
    // 2 * 500 / 1024 - 1, about -0.023, which is pixel 500 again in a width of 1024. The negative
    // y scale turns the axis over, because tile y grows downwards and clip y upwards.
    matrix::translate(tile.matrix, tile.matrix, -1, 1, 0);
    matrix::scale(tile.matrix, tile.matrix, 2.0 / state.getSize().width, -2.0 / state.getSize().height, 1);
    // Scaling all entries also sets w to the camera distance. Dividing by w gives the same
    // position as before, but the ratio of w to the camera distance is now 1, which is what keeps
    // perspective from resizing the boxes.
    for (double& v : tile.matrix) {
        v *= distance;
    }
    tile.id = UnwrappedTileID(0, 0, 0);
    tile.tileID = OverscaledTileID(0, 0, 0, 0, 0);
    tile.heldForFade = heldForFade;
    return tile;
}

// Every box in the collision grid, with its key.
std::vector<std::pair<IndexedSubfeature, CollisionIndex::Grid::Box>> allBoxes(const Placement& placement) {
    const auto& grid = placement.getCollisionIndex().getCollisionGrid();
    std::vector<std::pair<IndexedSubfeature, CollisionIndex::Grid::Box>> boxes;
    grid.query({0, 0, grid.width(), grid.height()}, [&](const IndexedSubfeature& key, const auto& box) {
        boxes.emplace_back(key, box);
        // Returning false keeps the query going, so that it gathers every box instead of ending at
        // the first.
        return false;
    });
    return boxes;
}

// One placement run with the camera state it was made for. Buckets placed through the same Pass
// share its collision index and its set of seen ids; a new Pass starts with both empty. To follow
// on from an earlier run, hand over that run's placement after it was committed with
// placeAllLayers.
struct Pass {
    explicit Pass(TransformState state_ = viewport(), std::shared_ptr<const Placement> previous = nullptr,
                  bool crossSourceCollisions = true, TimePoint time = TimePoint(1s))
        : state(state_)
        , placement(Placement::create(parameters(state, time, crossSourceCollisions), std::move(previous))) {}

    void place(FakeBucket& bucket, const std::string& source = "source",
               std::optional<BucketPlacementData::SortKeyRange> range = std::nullopt) {
        // The same set is passed on each call, which is what makes an id placed from one bucket be
        // skipped in the next.
        placement->placeBucket(bucket, pixelTile(state), source, range, nullptr, seen);
    }
    JointPlacement decision(std::uint32_t id) const {
        auto found = placement->getPlacements().find(id);
        // An id without an entry gives a default result and not an error. A test that must tell a
        // hidden label from one that was never considered has to ask getPlacements itself.
        return found == placement->getPlacements().end() ? JointPlacement{} : found->second;
    }

    // Must be declared before the placement: members are initialised in this order, and the
    // placement is created from the state.
    TransformState state;
    std::shared_ptr<Placement> placement;
    CrossTileIDSet seen;
};

std::string shown(const JointPlacement& p) {
    return std::string(p.text ? "text" : "-") + "/" + (p.icon ? "icon" : "-");
}

// The text spans 480 to 520 and the icon 590 to 610, so a blocker at 500 or at 600 hits one of
// them and leaves the other free. A part that collides takes the other down with it, unless the
// colliding part is marked optional. Marking the other part as optional does not help: with
// text-optional set, a blocked icon still hides the text.
TEST(SymbolPlacement, TextAndIconShowTogetherUnlessOptional) {
    // The blocker covers the text of the label, or its icon, which lies to the right of it.
    enum class Collides { Nothing, Text, Icon };
    const struct {
        std::map<std::string, std::string> layout;
        Collides collides;
        const char* expected;
    } cases[] = {
        {{}, Collides::Nothing, "text/icon"},
        {{}, Collides::Text, "-/-"},
        {{}, Collides::Icon, "-/-"},
        {{{"text-optional", "true"}}, Collides::Text, "-/icon"},
        {{{"text-optional", "true"}}, Collides::Icon, "-/-"},
        {{{"icon-optional", "true"}}, Collides::Icon, "text/-"},
        {{{"icon-optional", "true"}}, Collides::Text, "-/-"},
        {{{"text-allow-overlap", "true"}, {"icon-allow-overlap", "true"}}, Collides::Text, "text/icon"},
        {{{"text-allow-overlap", "true"}, {"icon-allow-overlap", "true"}}, Collides::Icon, "text/icon"},
    };
    for (const auto& c : cases) {
        Pass pass;
        FakeBucket blockers;
        if (c.collides == Collides::Text) {
            blockers.add(1, 500, 500, 10, 10);
        } else if (c.collides == Collides::Icon) {
            blockers.add(1, 600, 500, 10, 10);
        }
        // The blockers go first, so their boxes are already in the index when the label is tested.
        // When nothing is to collide, the bucket is empty and placing it has no effect.
        pass.place(blockers);
        FakeBucket labels(c.layout);
        FakeInstance& label = labels.add(2, 500, 500, 20, 10);
        // The icon is filled in by hand because add would centre it on the text, where one blocker
        // would hit both.
        label.icon = true;
        label.iconCollision = boxAt(600, 500, 10, 10);
        label.iconQuadCount = 1;
        label.iconPlacedIndex = labels.icon.add(1);
        pass.place(labels);
        EXPECT_EQ(shown(pass.decision(2)), c.expected)
            << ::testing::PrintToString(c.layout) << " " << static_cast<int>(c.collides);
    }
}

// The first box ends at 520 and the second begins there, so the second is hidden. The hidden label
// leaves no box behind, which is why two boxes remain for three labels, yet its id still counts as
// seen.
TEST(SymbolPlacement, WhatShowsIsKeptAndBlocksLaterLabels) {
    Pass pass;
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    // Touching the first box: boxes that touch collide.
    bucket.add(2, 540, 500, 20, 10);
    bucket.add(3, 700, 500, 20, 10);
    pass.place(bucket);
    EXPECT_EQ(shown(pass.decision(1)), "text/-");
    EXPECT_EQ(shown(pass.decision(2)), "-/-");
    EXPECT_EQ(shown(pass.decision(3)), "text/-");
    EXPECT_EQ(allBoxes(*pass.placement).size(), 2u);
    EXPECT_EQ(pass.seen, (CrossTileIDSet{1, 2, 3}));
}

// Both labels have the same box. The second shows even though it allows no overlap itself, so it
// must be the first label's setting that keeps its box from blocking.
TEST(SymbolPlacement, IgnorePlacementShowsWithoutBlocking) {
    Pass pass;
    FakeBucket ignoring(Layout{{"text-ignore-placement", "true"}});
    ignoring.add(1, 500, 500, 20, 10);
    pass.place(ignoring);
    FakeBucket bucket;
    bucket.add(2, 500, 500, 20, 10);
    pass.place(bucket);
    EXPECT_EQ(shown(pass.decision(1)), "text/-");
    EXPECT_EQ(shown(pass.decision(2)), "text/-");
}

// The second copy lies on free ground and would fit, so the seen id is what stops it. A symbol
// whose id is not indexed yet is passed over too, and its id does not enter the set.
TEST(SymbolPlacement, CopiesOfALabelInOtherTilesArePlacedOnce) {
    Pass pass;
    FakeBucket first;
    first.add(7, 500, 500, 20, 10);
    FakeBucket second;
    second.add(7, 900, 900, 20, 10);
    second.add(crossTileIDNotIndexed, 100, 100, 20, 10);
    pass.place(first);
    pass.place(second);
    // Only the first copy went into the index.
    EXPECT_EQ(allBoxes(*pass.placement).size(), 1u);
    EXPECT_EQ(pass.seen, (CrossTileIDSet{7}));
}

// If the held tile claimed the id, the copy in the tile that replaces it would be skipped as a
// duplicate and the label would be lost.
TEST(SymbolPlacement, TilesHeldForFadePlaceNothingAndLeaveTheirIdsFree) {
    Pass pass;
    FakeBucket held;
    held.add(7, 500, 500, 20, 10);
    pass.placement->placeBucket(held, pixelTile(pass.state, true), "source", std::nullopt, nullptr,
                                pass.seen);
    EXPECT_TRUE(pass.seen.empty());
    EXPECT_TRUE(pass.placement->getPlacements().empty());
    FakeBucket other;
    other.add(7, 500, 500, 20, 10);
    pass.place(other);
    EXPECT_EQ(shown(pass.decision(7)), "text/-");
}

TEST(SymbolPlacement, OffscreenAndReloadedSymbolsSkipTheFade) {
    Pass pass;
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    // In the padding beyond the right edge of the viewport.
    bucket.add(2, 1024 + 50, 500, 20, 10);
    pass.place(bucket);
    EXPECT_FALSE(pass.decision(1).skipFade);
    EXPECT_TRUE(pass.decision(2).skipFade);
    EXPECT_TRUE(pass.decision(2).text);

    FakeBucket reloaded;
    // The flag applies to one placement: placing the bucket clears it, so that symbols added later
    // fade in as usual.
    reloaded.flags = symbolBucketJustReloaded;
    reloaded.add(3, 800, 800, 20, 10);
    pass.place(reloaded);
    EXPECT_TRUE(pass.decision(3).skipFade);
    EXPECT_EQ(reloaded.flags & symbolBucketJustReloaded, 0);
}

// An id of 0 gets no entry among the placements, since unrelated symbols without an id would
// otherwise share it. The box goes into the index all the same and hides the second label at the
// same spot.
TEST(SymbolPlacement, ASymbolWithoutIdIsMarkedButStillBlocks) {
    Pass pass;
    FakeBucket bucket;
    FakeInstance& unnamed = bucket.add(0, 500, 500, 20, 10);
    bucket.add(2, 500, 500, 20, 10);
    pass.place(bucket);
    EXPECT_FALSE(pass.placement->getPlacements().contains(0));
    EXPECT_EQ(shown(pass.decision(2)), "-/-");
    (void)unnamed;
}

TEST(SymbolPlacement, LineLabelsAreProjectedAtTheSizeOfTheirPlacedSymbol) {
    // A label along a line from x 0 to 1000 at y 500, anchored at 500, with glyphs 50 glyph units
    // either side: at size 24 they lie 50 pixels from the anchor, at 288 600 pixels, past the ends.
    style::SymbolLayer style("labels", "source");
    // An expression makes the size depend on the feature, so the placement has to read it from the
    // placed symbol. With a constant size, the lower and upper sizes set below would have no say
    // in the result.
    ASSERT_EQ(test::setJSON(style, "text-size", R"(["get", "size"])"), std::nullopt);
    for (const float size : {24.0f, 288.0f}) {
        Pass pass;
        FakeBucket bucket;
        bucket.textSizeBinder = SizeBinder::create(style.impl().layout.get<style::TextSize>(), 0, 16);
        FakeInstance& instance = bucket.add(1, 500, 500, 0, 0);
        instance.text = true;
        instance.textCollision.alongLine = true;
        // Twenty-one boxes, 10 pixels apart, cover x from 390 to 610. The signed distance stored
        // last tells how far along the line each box lies from the anchor.
        for (int d = -100; d <= 100; d += 10) {
            instance.textCollision.boxes.push_back({{500.0f + float(d), 500},
                                                    -10 * boxUnit,
                                                    -10 * boxUnit,
                                                    10 * boxUnit,
                                                    10 * boxUnit,
                                                    float(d)});
        }
        instance.rightTextPlacedIndex = bucket.text.add(3, {500, 500});
        BucketSymbol& symbol = bucket.text.placedSymbols.back();
        // The line has 500 units on either side of the anchor. A glyph offset of 50 becomes 50 *
        // 24 / 24 = 50 at size 24 and fits; at size 288 it becomes 50 * 12 = 600 and runs past the
        // end, so the label cannot be laid out and is hidden.
        symbol.line = {{0, 500}, {1000, 500}};
        symbol.tileDistances = {500, 500};
        symbol.glyphOffsets = {-50, 0, 50};
        symbol.lowerSize = size;
        // Equal lower and upper sizes give the same size whatever the zoom.
        symbol.upperSize = size;
        pass.place(bucket);
        EXPECT_EQ(shown(pass.decision(1)), size == 24 ? "text/-" : "-/-") << size;
    }
}

// Both labels have the same box, and the second shows. The corrupted one must therefore have been
// skipped before its box could enter the index, not merely hidden.
TEST(SymbolPlacement, CorruptedInstancesAreSkipped) {
    Pass pass;
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10).corrupted = true;
    bucket.add(2, 500, 500, 20, 10);
    pass.place(bucket);
    EXPECT_FALSE(pass.placement->getPlacements().contains(1));
    EXPECT_EQ(shown(pass.decision(2)), "text/-");
}

// With cross-source collisions on, every source shares group 0 and the first label blocks both
// others. With them off, each source has a group of its own: the label of the second source shows
// in the same place, while the third label still collides because it shares the group of the
// first.
TEST(SymbolPlacement, SourcesCollideOnlyWithCrossSourceCollisions) {
    for (const bool crossSource : {true, false}) {
        Pass pass(viewport(), nullptr, crossSource);
        FakeBucket a;
        a.add(1, 500, 500, 20, 10);
        FakeBucket b;
        b.add(2, 500, 500, 20, 10);
        FakeBucket c;
        c.add(3, 500, 500, 20, 10);
        pass.place(a, "first");
        pass.place(b, "second");
        pass.place(c, "first");
        EXPECT_EQ(shown(pass.decision(2)), crossSource ? "-/-" : "text/-") << crossSource;
        EXPECT_EQ(shown(pass.decision(3)), "-/-") << crossSource;
        std::set<std::uint16_t> groups;
        for (const auto& entry : allBoxes(*pass.placement)) {
            groups.insert(entry.first.collisionGroupId);
        }
        EXPECT_EQ(groups, (crossSource ? std::set<std::uint16_t>{0} : std::set<std::uint16_t>{1, 2}));
    }
}

// A label that may go above or below its anchor: its text box moves by half its height.
FakeInstance& variableLabel(FakeBucket& bucket, std::uint32_t id,
                            std::vector<TextVariableAnchorType> anchors) {
    FakeInstance& label = bucket.add(id, 500, 500, 20, 10);
    std::vector<AnchorOffsetPair> pairs;
    for (const auto anchor : anchors) {
        // With offsets of zero, the anchor alone moves the box. For the 40 by 20 pixel text, "top"
        // gives y from 500 to 520 and "bottom" gives 480 to 500.
        pairs.push_back({anchor, {0, 0}});
    }
    label.variableAnchorOffsets = VariableAnchorOffsetCollection(pairs);
    return label;
}

TEST(SymbolPlacement, VariableAnchorsAreTriedInTurn) {
    const std::vector anchors{TextVariableAnchorType::Top, TextVariableAnchorType::Bottom};
    Pass pass;
    FakeBucket blockers;
    // Below the anchor, where "top" puts the text.
    blockers.add(1, 500, 515, 20, 4);
    pass.place(blockers);
    FakeBucket labels;
    variableLabel(labels, 2, anchors);
    pass.place(labels);
    EXPECT_EQ(shown(pass.decision(2)), "text/-");
    const auto& offset = pass.placement->getVariableOffsets().at(2);
    EXPECT_EQ(offset.anchor, TextVariableAnchorType::Bottom);
    // The height is kept in box units: 20 pixels are 320.
    EXPECT_FLOAT_EQ(offset.height, 20 * boxUnit);
    // No earlier placement was handed over, so there is no previous anchor to record.
    EXPECT_FALSE(offset.prevAnchor.has_value());

    // Both colliding, with overlap allowed: the first anchor tried with overlap decides.
    Pass crowded;
    FakeBucket all;
    // This box reaches from 460 to 540 on both axes and covers the label at either anchor.
    all.add(1, 500, 500, 40, 40);
    crowded.place(all);
    FakeBucket overlapping(Layout{{"text-allow-overlap", "true"}});
    variableLabel(overlapping, 2, anchors);
    crowded.place(overlapping);
    EXPECT_EQ(crowded.placement->getVariableOffsets().at(2).anchor, TextVariableAnchorType::Top);
}

TEST(SymbolPlacement, ThePreviousAnchorIsTriedFirstAndAloneWhilePitched) {
    const std::vector anchors{TextVariableAnchorType::Top, TextVariableAnchorType::Bottom};
    // The first placement puts the label at bottom.
    Pass first;
    FakeBucket blockers;
    blockers.add(1, 500, 515, 20, 4);
    first.place(blockers);
    FakeBucket labels;
    variableLabel(labels, 2, anchors);
    first.place(labels);
    // Commits the placement, so that the passes below can take it as their previous one and find
    // the anchor that was used.
    first.placement->placeAllLayers({});
    ASSERT_EQ(first.placement->getVariableOffsets().at(2).anchor, TextVariableAnchorType::Bottom);

    // Nothing blocks top now, but bottom is tried first and fits.
    Pass second(viewport(), first.placement, true, TimePoint(2s));
    FakeBucket again;
    variableLabel(again, 2, anchors);
    second.place(again);
    const auto& offset = second.placement->getVariableOffsets().at(2);
    EXPECT_EQ(offset.anchor, TextVariableAnchorType::Bottom);
    EXPECT_EQ(offset.prevAnchor, TextVariableAnchorType::Bottom);

    // Pitched, with bottom blocked, top is not tried: the label does not jump.
    Pass pitched(viewport(0.5), first.placement, true, TimePoint(2s));
    FakeBucket blocking;
    // The blocker spans y from 481 to 489 and hits the bottom box. Top, from 500 to 520, is free,
    // so a hidden label means that it was not even tried.
    blocking.add(3, 500, 485, 20, 4);
    pitched.place(blocking);
    FakeBucket third;
    variableLabel(third, 2, anchors);
    pitched.place(third);
    EXPECT_FALSE(pitched.decision(2).text);
    // It fades out where it was.
    EXPECT_EQ(pitched.placement->getVariableOffsets().at(2).anchor, TextVariableAnchorType::Bottom);
}

TEST(SymbolPlacement, IconFittedToTextMovesWithTheAnchor) {
    const std::vector anchors{TextVariableAnchorType::Top, TextVariableAnchorType::Bottom};
    Pass pass;
    FakeBucket blockers;
    // Far below the anchor: only the icon at "top" reaches it.
    blockers.add(1, 500, 538, 20, 4);
    pass.place(blockers);
    FakeBucket labels(Layout{{"icon-text-fit", "\"both\""}});
    FakeInstance& label = variableLabel(labels, 2, anchors);
    label.icon = true;
    label.iconCollision = boxAt(500, 500, 25, 30);
    label.iconQuadCount = 1;
    label.iconPlacedIndex = labels.icon.add(1);
    pass.place(labels);
    EXPECT_EQ(shown(pass.decision(2)), "text/icon");
    EXPECT_EQ(pass.placement->getVariableOffsets().at(2).anchor, TextVariableAnchorType::Bottom);
}

// Neither mode collides with anything, so the order of placementModes alone decides. The mode
// chosen is recorded by id, and the single box in the grid shows that trying two modes does not
// leave two boxes behind.
TEST(SymbolPlacement, AVerticalModeListedFirstIsTriedFirst) {
    Pass pass;
    FakeBucket bucket;
    bucket.allowVerticalPlacement = true;
    bucket.placementModes = {style::TextWritingModeType::Vertical, style::TextWritingModeType::Horizontal};
    FakeInstance& label = bucket.add(1, 500, 500, 20, 10);
    label.orientations = WritingModeType(3);
    label.verticalTextCollision = boxAt(500, 500, 10, 20);
    pass.place(bucket);
    EXPECT_EQ(pass.placement->getPlacedOrientations().at(1), style::TextWritingModeType::Vertical);
    const auto boxes = allBoxes(*pass.placement);
    ASSERT_EQ(boxes.size(), 1u);
    // The vertical box went in: taller than wide.
    EXPECT_GT(boxes[0].second.y2 - boxes[0].second.y1, boxes[0].second.x2 - boxes[0].second.x1);
}

TEST(SymbolPlacement, PitchedPlacementPutsWhatShowedBeforeFirst) {
    Pass first;
    FakeBucket before;
    before.add(2, 500, 500, 20, 10);
    first.place(before);
    first.placement->placeAllLayers({});

    // Both labels want the same spot. On a flat map the bucket order holds and label 1 wins. On a
    // pitched map label 2 goes first because it was shown in the previous placement, which keeps
    // labels from swapping as the camera moves.
    for (const double pitch : {0.0, 0.5}) {
        Pass pass(viewport(pitch), first.placement, true, TimePoint(2s));
        FakeBucket bucket;
        bucket.add(1, 500, 500, 20, 10);
        bucket.add(2, 500, 500, 20, 10);
        pass.place(bucket);
        EXPECT_EQ(pass.decision(1).text, pitch == 0) << pitch;
        EXPECT_EQ(pass.decision(2).text, pitch != 0) << pitch;
    }
}

// One bucket may be placed in several calls, one for each span of sort keys. The spans {0, 0, 1}
// and {1, 1, 2} select the first and the second label, and both calls must end in one query record
// under the bucket's instance id.
TEST(SymbolPlacement, RetainedQueryDataKeepsTheFirstRecordOfABucket) {
    Pass pass;
    FakeBucket bucket;
    bucket.bucketInstanceId = 9;
    bucket.add(1, 500, 500, 20, 10);
    bucket.add(2, 800, 800, 20, 10);
    pass.place(bucket, "source", BucketPlacementData::SortKeyRange{0, 0, 1});
    EXPECT_TRUE(pass.placement->getPlacements().contains(1));
    EXPECT_FALSE(pass.placement->getPlacements().contains(2));
    pass.place(bucket, "source", BucketPlacementData::SortKeyRange{1, 1, 2});
    EXPECT_TRUE(pass.placement->getPlacements().contains(2));
    ASSERT_EQ(pass.placement->getRetainedQueryData().size(), 1u);
    EXPECT_EQ(pass.placement->getRetainedQueryData().at(9).tileID, OverscaledTileID(0, 0, 0, 0, 0));
}

TEST(SymbolPlacement, ANewSymbolFadesInUnlessItSkipsTheFade) {
    Pass first;
    first.placement->placeAllLayers({});
    Pass pass(viewport(), first.placement, true, TimePoint(2s));
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    bucket.add(2, 1024 + 50, 500, 20, 10);
    pass.place(bucket);
    pass.placement->placeAllLayers({});
    const auto& opacities = pass.placement->getOpacities();
    // The new label starts at opacity 0 with placed set, so it fades in from here. The second lies
    // off screen and begins at full opacity.
    EXPECT_EQ(opacities.at(1).text.opacity, 0.0f);
    EXPECT_TRUE(opacities.at(1).text.placed);
    EXPECT_EQ(opacities.at(2).text.opacity, 1.0f);
    // The packed values expected in these tests agree with an opacity in 127 steps, doubled, plus
    // 1 when placed: 0.5 gives 63, and 2 * 63 + 1 is 127. In the same way a fully shown symbol is
    // 255, one about to fade in is 1, and a hidden one is 0.
    EXPECT_EQ(packOpacity({0.5f, true}), 127.0f);
}

} // namespace

namespace {

// Places and commits the bucket in a pass after an empty one, so that every symbol is new.
std::shared_ptr<Placement> placeAndCommit(FakeBucket& bucket) {
    // The empty pass is committed one second earlier and becomes the previous placement. The ids
    // seen while placing stay in the Pass and are not handed out, so callers bring a set of their
    // own for the opacity update.
    Pass first;
    first.placement->placeAllLayers({});
    Pass pass(viewport(), first.placement, true, TimePoint(2s));
    pass.place(bucket);
    pass.placement->placeAllLayers({});
    return pass.placement;
}

std::vector<float> repeated(std::size_t count, float value) {
    return std::vector<float>(count, value);
}

// Three labels show the three states: fading in (1), hidden (0) and shown at once (255). Each
// value is repeated for all vertices of the symbol, 12 for the text and 4 for the icon, because
// the opacity is a vertex attribute and the four corners of a quad must agree.
TEST(SymbolOpacities, EveryVertexOfASymbolCarriesItsPackedState) {
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10, 8.0f);
    // Collides with the first: hidden.
    bucket.add(2, 500, 500, 20, 10, 8.0f);
    // Offscreen: shown at once.
    bucket.add(3, 1024 + 50, 500, 20, 10, 8.0f);
    const auto placement = placeAndCommit(bucket);
    CrossTileIDSet seen;
    placement->updateBucketOpacities(bucket, viewport(), seen);

    std::vector<float> text = repeated(12, 1);
    const auto hidden = repeated(12, 0);
    text.insert(text.end(), hidden.begin(), hidden.end());
    const auto full = repeated(12, 255);
    text.insert(text.end(), full.begin(), full.end());
    EXPECT_EQ(values(bucket.text.opacityVertices), text);
    EXPECT_EQ(values(bucket.icon.opacityVertices),
              (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_FALSE(bucket.text.placedSymbols[0].hidden);
    EXPECT_TRUE(bucket.text.placedSymbols[1].hidden);
    EXPECT_TRUE(bucket.icon.placedSymbols[1].hidden);
    EXPECT_EQ(seen, (CrossTileIDSet{1, 2, 3}));
    EXPECT_EQ(bucket.sortAngles.size(), 1u);

    // Written again, the opacities are rebuilt, not appended to.
    seen.clear();
    placement->updateBucketOpacities(bucket, viewport(), seen);
    EXPECT_EQ(values(bucket.text.opacityVertices), text);
}

// The placement itself shows label 1, but the set given to the update already contains it. Hiding
// this copy keeps the label from being drawn twice from two tiles.
TEST(SymbolOpacities, AnIdSeenInAnEarlierBucketIsWrittenHidden) {
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    const auto placement = placeAndCommit(bucket);
    CrossTileIDSet seen{1};
    placement->updateBucketOpacities(bucket, viewport(), seen);
    EXPECT_EQ(values(bucket.text.opacityVertices), repeated(12, 0));
    EXPECT_TRUE(bucket.text.placedSymbols[0].hidden);
}

// The placement never saw the bucket, so it holds no state for label 1. Such a label normally
// starts hidden. It starts at 255 when overlap is allowed and the bucket is either in screen space
// or just reloaded; screen space without overlap is not enough, since the label might still turn
// out to collide.
TEST(SymbolOpacities, ScreenSpaceSymbolsNotYetPlacedShowWhenTheyMayOverlap) {
    const Layout overlap{{"text-allow-overlap", "true"}, {"icon-allow-overlap", "true"}};
    const struct {
        Layout layout;
        std::uint16_t flags;
        float expected;
    } cases[] = {
        {overlap, 0, 0},
        {[&] {
             Layout l = overlap;
             l["symbol-screen-space"] = "true";
             return l;
         }(),
         0, 255},
        {overlap, symbolBucketJustReloaded, 255},
        {{{"symbol-screen-space", "true"}}, 0, 0},
    };
    for (const auto& c : cases) {
        FakeBucket bucket(c.layout);
        bucket.flags = c.flags;
        bucket.add(1, 500, 500, 20, 10);
        CrossTileIDSet seen;
        Pass().placement->updateBucketOpacities(bucket, viewport(), seen);
        EXPECT_EQ(values(bucket.text.opacityVertices), repeated(12, c.expected))
            << ::testing::PrintToString(c.layout);
    }
}

// The buffer must hold one opacity per layout vertex, or drawing would read past its end. After
// the first label's 12 values, the remaining 24 are filled with 0, for the broken label and for
// the intact one behind it. Placement treats the same fault differently: it skips the broken label
// and goes on to the third.
TEST(SymbolOpacities, AnUpdateThatStopsShortHidesTheRest) {
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    // Its icon index lies beyond the icon list: the update stops at it.
    FakeInstance& broken = bucket.add(2, 800, 800, 20, 10);
    broken.icon = true;
    broken.iconPlacedIndex = 5;
    bucket.add(3, 200, 200, 20, 10);
    const auto placement = placeAndCommit(bucket);
    CrossTileIDSet seen;
    placement->updateBucketOpacities(bucket, viewport(), seen);
    // As many opacities as layout vertices: the first symbol's, then hidden ones.
    std::vector<float> expected = repeated(12, 1);
    const auto rest = repeated(24, 0);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(values(bucket.text.opacityVertices), expected);
    // The update ended before the sorting step.
    EXPECT_TRUE(bucket.sortAngles.empty());
    // Nor was it placed: its sizes could not be read.
    EXPECT_FALSE(placement->getPlacements().contains(2));
    EXPECT_TRUE(placement->getPlacements().contains(3));
}

// The bucket holds the same text in three justifications: right at index 0, centre at 1 and left
// at 2. Anchors on the left side use the left one, those on the right side the right one, and
// anchors without a side the centre. The other two get id 0, which marks them as not in use.
TEST(SymbolOpacities, OnlyTheJustificationOfTheAnchorKeepsTheId) {
    const struct {
        TextVariableAnchorType anchor;
        std::array<std::uint32_t, 3> ids;
    } cases[] = {
        {TextVariableAnchorType::TopLeft, {0, 0, 4}},
        {TextVariableAnchorType::Right, {4, 0, 0}},
        {TextVariableAnchorType::Bottom, {0, 4, 0}},
    };
    for (const auto& c : cases) {
        FakeBucket bucket;
        FakeInstance& label = variableLabel(bucket, 4, {c.anchor});
        label.singleLineText = false;
        label.centerQuadCount = 3;
        label.centerTextPlacedIndex = bucket.text.add(3);
        label.leftQuadCount = 3;
        label.leftTextPlacedIndex = bucket.text.add(3);
        const auto placement = placeAndCommit(bucket);
        CrossTileIDSet seen;
        placement->updateBucketOpacities(bucket, viewport(), seen);
        const auto& symbols = bucket.text.placedSymbols;
        EXPECT_EQ((std::array{symbols[0].crossTileID, symbols[1].crossTileID, symbols[2].crossTileID}), c.ids)
            << static_cast<int>(c.anchor);
        // All three justifications write their opacities, 3 times 12, whether they are in use or
        // not, so the buffer stays as long as the layout vertices.
        EXPECT_EQ(bucket.text.opacityVertices.elements(), 36u);
    }
}

// The horizontal text sits at index 0 and the vertical one at index 1. Both modes fit, the
// vertical one is listed first and wins, and the horizontal symbol is marked as unused by an empty
// orientation.
TEST(SymbolOpacities, TheWritingModeInUseIsMarked) {
    FakeBucket bucket;
    bucket.allowVerticalPlacement = true;
    bucket.placementModes = {style::TextWritingModeType::Vertical, style::TextWritingModeType::Horizontal};
    FakeInstance& label = bucket.add(1, 500, 500, 20, 10);
    label.orientations = WritingModeType(3);
    label.verticalTextCollision = boxAt(500, 500, 10, 20);
    label.verticalQuadCount = 3;
    label.verticalTextPlacedIndex = bucket.text.add(3);
    const auto placement = placeAndCommit(bucket);
    CrossTileIDSet seen;
    placement->updateBucketOpacities(bucket, viewport(), seen);
    EXPECT_EQ(bucket.text.placedSymbols[0].placedOrientation, std::nullopt);
    EXPECT_EQ(bucket.text.placedSymbols[1].placedOrientation, WritingModeType::Vertical);
    EXPECT_EQ(bucket.text.opacityVertices.elements(), 24u);
}

} // namespace

namespace {

// Places, commits and writes the bucket as a frame does.
std::shared_ptr<Placement> placeAndWrite(FakeBucket& bucket) {
    auto placement = placeAndCommit(bucket);
    CrossTileIDSet seen;
    // The opacity update comes first because it marks the placed symbols with their id, hidden
    // state and orientation for the frame.
    placement->updateBucketOpacities(bucket, viewport(), seen);
    // Expects the dynamic vertices to be written, so this helper suits buckets with variable
    // anchors or vertical text, or others whose symbols move. For a bucket that is left alone the
    // call returns false and the check fails.
    EXPECT_TRUE(placement->updateBucketDynamicVertices(bucket, viewport(), pixelTile(viewport())));
    return placement;
}

// A hidden vertex has an x of minus infinity, which keeps its quad from being drawn. The caller
// must make sure that from + count does not exceed the size, as the access is unchecked. A count
// of 0 yields true.
bool allHidden(const std::vector<SymbolDynamicVertex>& vertices, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (vertices[i].a_projected_pos[0] != -std::numeric_limits<float>::infinity()) {
            return false;
        }
    }
    return true;
}

TEST(SymbolDynamicVertices, LabelsMoveToTheirVariableAnchor) {
    std::map<TextVariableAnchorType, Point<float>> positions;
    for (const auto anchor :
         {TextVariableAnchorType::Center, TextVariableAnchorType::Bottom, TextVariableAnchorType::Left}) {
        FakeBucket bucket;
        bucket.variableAnchors = true;
        FakeInstance& label = variableLabel(bucket, 1, {anchor});
        // One symbol serves every justification.
        label.centerTextPlacedIndex = label.leftTextPlacedIndex = label.rightTextPlacedIndex;
        placeAndWrite(bucket);
        ASSERT_EQ(bucket.text.dynamicVertices.elements(), 12u);
        EXPECT_NE(bucket.flags & symbolBucketMovedText, 0);
        const auto& first = bucket.text.dynamicVertices.vector()[0].a_projected_pos;
        positions[anchor] = {first[0], first[1]};
    }
    // The tile point lands on the pixel at the camera distance of the centre: a render size of
    // 16 / 24 of a box unit, and the box is 20 by 40 pixels, 16 box units each.
    const float renderSize = 16.0f / 24.0f;
    EXPECT_NEAR(positions[TextVariableAnchorType::Center].x, 500, 1e-3);
    EXPECT_NEAR(positions[TextVariableAnchorType::Center].y, 500, 1e-3);
    EXPECT_NEAR(positions[TextVariableAnchorType::Bottom].y, 500 - 10 * renderSize, 1e-3);
    EXPECT_NEAR(positions[TextVariableAnchorType::Bottom].x, 500, 1e-3);
    EXPECT_NEAR(positions[TextVariableAnchorType::Left].x, 500 + 20 * renderSize, 1e-3);
}

// The right-justified text comes first with 12 vertices and shows. The centre and left versions
// take the next 24 and must be hidden, or the same text would be drawn three times.
TEST(SymbolDynamicVertices, OnlyTheJustificationInUseShows) {
    FakeBucket bucket;
    bucket.variableAnchors = true;
    FakeInstance& label = variableLabel(bucket, 1, {TextVariableAnchorType::Right});
    label.singleLineText = false;
    label.centerQuadCount = 3;
    label.centerTextPlacedIndex = bucket.text.add(3);
    label.leftQuadCount = 3;
    label.leftTextPlacedIndex = bucket.text.add(3);
    placeAndWrite(bucket);
    const auto& vertices = bucket.text.dynamicVertices.vector();
    ASSERT_EQ(vertices.size(), 36u);
    EXPECT_FALSE(allHidden(vertices, 0, 12));
    EXPECT_TRUE(allHidden(vertices, 12, 24));
}

// Both labels have one anchor and the same box, so the second has nowhere to go. Its 12 vertices
// are still written, as hidden ones, which keeps the first label's vertices and any later ones at
// their places.
TEST(SymbolDynamicVertices, ALabelThatDoesNotShowIsHidden) {
    FakeBucket bucket;
    bucket.variableAnchors = true;
    variableLabel(bucket, 1, {TextVariableAnchorType::Top});
    variableLabel(bucket, 2, {TextVariableAnchorType::Top});
    placeAndWrite(bucket);
    EXPECT_FALSE(allHidden(bucket.text.dynamicVertices.vector(), 0, 12));
    EXPECT_TRUE(allHidden(bucket.text.dynamicVertices.vector(), 12, 12));
}

TEST(SymbolDynamicVertices, OnlyTheWritingModeInUseShows) {
    FakeBucket bucket;
    bucket.allowVerticalPlacement = true;
    bucket.placementModes = {style::TextWritingModeType::Vertical, style::TextWritingModeType::Horizontal};
    FakeInstance& label = bucket.add(1, 500, 500, 20, 10);
    label.orientations = WritingModeType(3);
    label.verticalTextCollision = boxAt(500, 500, 10, 20);
    label.verticalQuadCount = 3;
    label.verticalTextPlacedIndex = bucket.text.add(3, {500, 500});
    placeAndWrite(bucket);
    const auto& vertices = bucket.text.dynamicVertices.vector();
    ASSERT_EQ(vertices.size(), 24u);
    EXPECT_TRUE(allHidden(vertices, 0, 12));
    EXPECT_FALSE(allHidden(vertices, 12, 12));
    // The vertical symbol begins at vertex 12, after the horizontal one. It keeps its anchor's x
    // of 500, since no variable anchor moves it.
    EXPECT_EQ(vertices[12].a_projected_pos[0], 500);
}

TEST(SymbolDynamicVertices, FittedIconsFollowTheirText) {
    FakeBucket bucket(Layout{{"icon-text-fit", "\"both\""}});
    bucket.variableAnchors = true;
    for (const std::uint32_t id : {1u, 2u}) {
        FakeInstance& label = variableLabel(bucket, id, {TextVariableAnchorType::Bottom});
        label.icon = true;
        label.iconCollision = boxAt(500, 500, 25, 15);
        label.iconQuadCount = 1;
        // The icon symbol is added without an anchor of its own, at the origin. If its vertices
        // match those of the text, the position can have come from the text alone.
        label.iconPlacedIndex = bucket.icon.add(1);
        // This link from the text symbol to its icon is how the icon's position and visibility are
        // taken over. The index refers to the bucket's icon list.
        bucket.text.placedSymbols[*label.rightTextPlacedIndex].placedIconIndex = label.iconPlacedIndex;
    }
    placeAndWrite(bucket);
    const auto& text = bucket.text.dynamicVertices.vector();
    const auto& icons = bucket.icon.dynamicVertices.vector();
    ASSERT_EQ(icons.size(), 8u);
    EXPECT_EQ(icons[0].a_projected_pos[0], text[0].a_projected_pos[0]);
    EXPECT_EQ(icons[0].a_projected_pos[1], text[0].a_projected_pos[1]);
    // The second label collides with the first: its icon is hidden with its text.
    EXPECT_TRUE(allHidden(icons, 4, 4));
}

// A plain label neither moves to another anchor nor switches its writing mode, so the call returns
// false and the buffer stays untouched.
TEST(SymbolDynamicVertices, OtherBucketsAreLeftAsTheyAre) {
    FakeBucket bucket;
    bucket.add(1, 500, 500, 20, 10);
    const auto placement = placeAndCommit(bucket);
    EXPECT_FALSE(placement->updateBucketDynamicVertices(bucket, viewport(), pixelTile(viewport())));
    EXPECT_TRUE(bucket.text.dynamicVertices.empty());
}

} // namespace

namespace {

// The world tile at zoom 0 in the 1024-pixel viewport lies from 256 to 768 on both axes; a tile
// unit is 1/16 pixel.
PlacementTile worldTile(const TransformState& state) {
    PlacementTile tile;
    mat4 projection;
    state.getProjMatrix(projection);
    // The tile matrix is applied first and the projection after it, taking tile units to world
    // pixels and then to clip space. Unlike the pixel tile, this follows the real camera, so the
    // tile has true edges within the viewport.
    matrix::multiply(tile.matrix, projection, state.matrixFor(UnwrappedTileID(0, 0, 0)));
    tile.id = UnwrappedTileID(0, 0, 0);
    tile.tileID = OverscaledTileID(0, 0, 0, 0, 0);
    return tile;
}

// A label at a viewport pixel of the world tile.
FakeInstance& tileLabel(FakeBucket& bucket, std::uint32_t id, float x, float y, float halfWidth,
                        float halfHeight) {
    // The label is created at the origin and then moved, because the tile's units differ from
    // pixels. At x 700 the tile coordinate is (700 - 256) * 16 = 7104, and the right edge at 768
    // is 8192. The half width must be above 0, since the code below needs a text box and a placed
    // text symbol.
    FakeInstance& label = bucket.add(id, 0, 0, halfWidth, halfHeight);
    const Point<float> tilePoint{(x - 256) * 16, (y - 256) * 16};
    // The point is stored in three places, the instance, its collision box and its placed symbol,
    // and they must agree for the label to be tested and drawn at the same spot.
    label.anchor.point = tilePoint;
    label.textCollision.boxes.front().anchor = tilePoint;
    bucket.text.placedSymbols[*label.rightTextPlacedIndex].anchorPoint = tilePoint;
    return label;
}

// Runs a placement in tile mode. The order matters: the edge pass begins on construction, then the
// buckets are collected, then placeEdgeSymbols places what was collected, and last secondPass
// places the remaining labels.
struct TilePass {
    TilePass()
        : owner(Placement::create(parameters(state, TimePoint(1s), true, MapMode::Tile)))
        , placement(dynamic_cast<TilePlacement&>(*owner)) {
        placement.beginEdgePass();
    }

    void collect(FakeBucket& bucket) {
        placement.collectEdgeSymbols(bucket, worldTile(state), "source", std::nullopt);
    }
    void secondPass(FakeBucket& bucket) {
        // Uses the placement's own set of seen ids, so labels decided in the edge pass are not
        // placed a second time.
        placement.placeBucket(bucket, worldTile(state), "source", std::nullopt, nullptr,
                              placement.seenCrossTileIDs());
    }
    bool shown(std::uint32_t id) const {
        auto found = placement.getPlacements().find(id);
        return found != placement.getPlacements().end() && found->second.text;
    }

    // Declared first, because the owner is created from it and the reference in turn from the
    // owner.
    TransformState state = viewport();
    std::shared_ptr<Placement> owner;
    TilePlacement& placement;
};

// On the x axis the labels span 670 to 730, 713 to 773 and 723 to 783, and the edge is at 768. The
// third crosses it furthest, goes first and hides the second. Label 1 has no entry until the
// second pass, where it meets the third between 723 and 730 and is hidden although it comes first
// in the bucket.
TEST(TilePlacement, EdgeLabelsGoFirstInTheirFixedOrder) {
    TilePass pass;
    FakeBucket bucket;
    // Not at an edge, and first in the bucket: still placed after the edge labels.
    tileLabel(bucket, 1, 700, 500, 30, 10);
    // Crosses the right edge by 5 pixels, and by 15 pixels.
    tileLabel(bucket, 2, 743, 500, 30, 10);
    tileLabel(bucket, 3, 753, 505, 30, 10);
    pass.collect(bucket);
    pass.placement.placeEdgeSymbols();
    EXPECT_FALSE(pass.placement.isCollectingEdgeSymbols());
    EXPECT_TRUE(pass.shown(3));
    EXPECT_FALSE(pass.shown(2));
    EXPECT_FALSE(pass.placement.getPlacements().contains(1));
    pass.secondPass(bucket);
    EXPECT_FALSE(pass.shown(1));
    EXPECT_EQ(pass.placement.seenCrossTileIDs(), (CrossTileIDSet{1, 2, 3}));
}

// Both labels reach x 778 and cross the edge by 10 pixels, so the crossing alone does not settle
// it. The upper one, at y 500, goes first despite being second in the bucket. An order that
// depends on position and not on the bucket lets neighbouring tiles reach the same decision.
TEST(TilePlacement, EqualCrossingsGoTopToBottom) {
    TilePass pass;
    FakeBucket bucket;
    tileLabel(bucket, 1, 758, 510, 20, 10);
    tileLabel(bucket, 2, 758, 500, 20, 10);
    pass.collect(bucket);
    pass.placement.placeEdgeSymbols();
    EXPECT_TRUE(pass.shown(2));
    EXPECT_FALSE(pass.shown(1));
}

// The first label spans 740 to 780 and would cross the edge at 768, so it is hidden although
// nothing else is near. The edge pass leaves both undecided, which the empty placements confirm,
// and the second pass deals with them.
TEST(TilePlacement, LabelsAvoidingEdgesAreNotCollectedAndStayInside) {
    TilePass pass;
    FakeBucket bucket(Layout{{"symbol-avoid-edges", "true"}});
    tileLabel(bucket, 1, 760, 500, 20, 10);
    tileLabel(bucket, 2, 500, 500, 20, 10);
    pass.collect(bucket);
    pass.placement.placeEdgeSymbols();
    EXPECT_TRUE(pass.placement.getPlacements().empty());
    pass.secondPass(bucket);
    EXPECT_FALSE(pass.shown(1));
    EXPECT_TRUE(pass.shown(2));
}

TEST(TilePlacement, VariableAnchorsMayNotCrossTheTileEdge) {
    TilePass pass;
    FakeBucket bucket;
    bucket.variableAnchors = true;
    // Inside the tile at "right" (its box left of the anchor), across the right edge at "left".
    FakeInstance& label = tileLabel(bucket, 1, 740, 500, 20, 10);
    // At "left" the text spans 740 to 780 and crosses the edge at 768; at "right" it spans 700 to
    // 740 and stays inside. "Left" is listed first and meets no other label, so the tile edge is
    // the reason it is passed over.
    label.variableAnchorOffsets = VariableAnchorOffsetCollection(
        {{TextVariableAnchorType::Left, {0, 0}}, {TextVariableAnchorType::Right, {0, 0}}});
    pass.collect(bucket);
    pass.placement.placeEdgeSymbols();
    pass.secondPass(bucket);
    ASSERT_TRUE(pass.shown(1));
    EXPECT_EQ(pass.placement.getVariableOffsets().at(1).anchor, TextVariableAnchorType::Right);
}

TEST(TilePlacement, RecordsPointSymbolsOnlyWhenAsked) {
    for (const bool collect : {false, true}) {
        TilePass pass;
        // Set before anything is placed, so that labels of the edge pass are recorded as well.
        pass.placement.setCollectPlacedSymbols(collect);
        FakeBucket bucket;
        tileLabel(bucket, 1, 758, 500, 20, 10);
        tileLabel(bucket, 2, 500, 500, 20, 10);
        pass.collect(bucket);
        pass.placement.placeEdgeSymbols();
        pass.secondPass(bucket);
        const auto& records = pass.placement.placedSymbolRecords();
        if (!collect) {
            EXPECT_TRUE(records.empty());
            // There are no records to look at in this case, and the checks below would index into
            // an empty list.
            continue;
        }
        ASSERT_EQ(records.size(), 2u);
        // Records follow the order of placement. The first label reaches x 778 and is placed in
        // the edge pass, ahead of the second, which lies well inside.
        EXPECT_TRUE(records[0].atTileEdge);
        EXPECT_FALSE(records[1].atTileEdge);
        EXPECT_EQ(records[0].viewportPadding, 1024);
        EXPECT_TRUE(records[0].textBox.has_value());
        EXPECT_EQ(records[0].bucketIdentifier, "77");
    }
}

// The progress is complete even at the very moment of the placement. A tile is drawn as one still
// image, so a symbol caught halfway through a fade would stay that way.
TEST(TilePlacement, NothingFades) {
    TilePass pass;
    EXPECT_EQ(pass.placement.fadeProgress(TimePoint(1s)), 1.0f);
    EXPECT_FALSE(pass.placement.hasTransitions(TimePoint(1s)));
    EXPECT_FALSE(pass.placement.transitionsEnabled());
}

} // namespace

namespace {

// The bucket has a placed symbol but no instances, so the result rests on the layout alone. Text
// aligned with the map has its glyphs projected along the line, 12 vertices for 3 quads. Text
// aligned with the viewport does not follow the line, and the call returns false without writing.
TEST(SymbolDynamicVertices, LineLabelsFollowTheirLinesWhenAlignedWithTheMap) {
    for (const char* alignment : {"\"map\"", "\"viewport\""}) {
        FakeBucket bucket(Layout{{"symbol-placement", "\"line\""}, {"text-rotation-alignment", alignment}});
        const std::size_t index = bucket.text.add(3, {500, 500});
        BucketSymbol& symbol = bucket.text.placedSymbols[index];
        symbol.line = {{0, 500}, {1000, 500}};
        symbol.tileDistances = {500, 500};
        symbol.glyphOffsets = {-10, 0, 10};
        const auto placement = placeAndCommit(bucket);
        // The alignment is JSON text, so the comparison includes the inner quotes.
        const bool map = std::string(alignment) == "\"map\"";
        EXPECT_EQ(placement->updateBucketDynamicVertices(bucket, viewport(), pixelTile(viewport())), map);
        EXPECT_EQ(bucket.text.dynamicVertices.elements(), map ? 12u : 0u) << alignment;
    }
}

} // namespace

namespace {

// The debug boxes are drawn from their own buffer, which has to repeat what the placement decided.
// The first label shows at its anchor and its box moves with it; the second collides with it.
TEST(SymbolOpacities, CollisionDebugBoxesShowWhatWasPlacedAndWhere) {
    FakeBucket bucket;
    bucket.variableAnchors = true;
    bucket.textCollisionBox = std::make_unique<FakeDebugBuffer>();
    variableLabel(bucket, 1, {TextVariableAnchorType::Bottom});
    // Collides: not placed, and without an anchor of its own.
    variableLabel(bucket, 2, {TextVariableAnchorType::Bottom});
    // Four vertices for each of the two boxes. The buffer starts with layout vertices only, and
    // the update writes one dynamic vertex for each.
    bucket.textCollisionBox->vertices.resize(8);
    placeAndWrite(bucket);
    const auto& vertices = bucket.textCollisionBox->dynamicVertices.vector();
    ASSERT_EQ(vertices.size(), 8u);
    // Moved up by half the box's height, in box units.
    EXPECT_EQ(vertices[0].a_placed[0], 1);
    EXPECT_EQ(vertices[0].a_placed[1], 0);
    EXPECT_FLOAT_EQ(vertices[0].a_shift[0], 0);
    EXPECT_FLOAT_EQ(vertices[0].a_shift[1], -10 * boxUnit);
    // Vertex 4 is the first corner of the second label's box.
    EXPECT_EQ(vertices[4].a_placed[0], 0);
    EXPECT_EQ(vertices[4].a_placed[1], 1);
}

} // namespace
