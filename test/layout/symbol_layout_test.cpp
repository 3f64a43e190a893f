/*
 * Tests the symbol layout from the features it keeps to the buffers of the bucket it fills. Most
 * tests set properties on a run's layer, call construct() or bucket(), and compare features,
 * dependencies, instances or vertices with values worked out by hand. A glyph quad takes 4
 * vertices and 6 triangle indexes, and the fixture's glyphs advance by 12, which is where many of
 * the numbers come from. Properties have to be set before the layout is made, because the
 * constructor evaluates them. Tests that expect a log line create their LogLines before the layout
 * runs.
 */
#include "layout/symbol_layout_fixture.hpp"
#include "support/log_lines.hpp"

#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/polylabel.hpp>
#include <vlr/tile/geometry_tile_shared_layer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>

using namespace vlr;
using namespace vlr::test;

namespace {

// The features' positions in the source layer, listed in the order in which the layout now holds
// them.
std::vector<std::size_t> featureIndexes(const SymbolLayout& layout) {
    std::vector<std::size_t> indexes;
    for (const auto& feature : layout.features) {
        indexes.push_back(feature.index);
    }
    return indexes;
}

std::shared_ptr<style::Image::Impl> image(const std::string& id, float pixelRatio = 1.0f, bool sdf = false) {
    return std::make_shared<style::Image::Impl>(id, PremultipliedImage({8, 8}), pixelRatio, sdf);
}

// Points 60 units apart, 128 to a row: far enough apart that labels allowed to overlap each get
// their own quads.
GeometryCoordinates pointGrid(int count) {
    // Point 129 lies at (60, 60). The last of 128 columns is at 7620, as is the last of the 128
    // rows that 16,384 points take, so the whole grid stays inside the tile's 8192 units.
    GeometryCoordinates points;
    for (int i = 0; i < count; ++i) {
        points.push_back({static_cast<std::int16_t>(i % 128 * 60), static_cast<std::int16_t>(i / 128 * 60)});
    }
    return points;
}

} // namespace

TEST(SymbolLayout, ALeaderWithoutTextOrIconHasNoFeaturesAndNoBucket) {
    SymbolLayoutRun run;
    // An image name that is empty for certain counts as no icon. In contrast, a name read from a
    // property keeps its feature even if it turns out empty, as a later test shows.
    EXPECT_FALSE(setJSON(run.layer, "icon-image", R"("")"));
    auto layout = run.construct({namedPoint("A", 10, 10)});
    EXPECT_FALSE(layout->hasFeatures());
    EXPECT_TRUE(run.glyphDependencies.glyphs.empty());
    EXPECT_TRUE(run.imageDependencies.empty());
    FeatureIndex index(nullptr);
    // Creating the bucket of a layout without features is allowed and adds no render data.
    layout->createBucket({}, index, run.renderData, true, false, CanonicalTileID(14, 0, 0));
    EXPECT_TRUE(run.renderData.empty());
    EXPECT_FALSE(layout->hasInstances());
}

TEST(SymbolLayout, FeaturesOfEqualSortKeysStandInReverseTileOrder) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "symbol-sort-key", R"(["get", "key"])"));
    // Feature 2 has the lowest key and comes first. Features 0 and 1 share the key 1.0 and stand
    // in reverse, which gives 2, 1, 0.
    auto bucket =
        run.bucket({namedPoint("a", 10, 10, {{"key", 1.0}}), namedPoint("b", 20, 10, {{"key", 1.0}}),
                    namedPoint("c", 30, 10, {{"key", 0.5}})});
    EXPECT_TRUE(run.layout->sortFeaturesByKey);
    EXPECT_FALSE(run.layout->sortFeaturesByY);
    EXPECT_EQ(featureIndexes(*run.layout), (std::vector<std::size_t>{2, 1, 0}));
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->sortKeySpans.size(), 2u);
    // The key 0.5 covers the first instance, and the key 1.0 covers instances 1 and 2. The end of
    // a span is exclusive, hence 3.
    EXPECT_EQ(bucket->sortKeySpans[0].sortKey, 0.5f);
    EXPECT_EQ(bucket->sortKeySpans[1].first, 1u);
    EXPECT_EQ(bucket->sortKeySpans[1].end, 3u);
}

TEST(SymbolLayout, SortingFlagsFollowTheZOrderAndTheOverlapSettings) {
    struct Case {
        const char* zOrder;
        bool sortKey;
        bool overlap;
        bool byKey;
        bool byY;
    };
    // A sort key decides under "auto" and "source", while "viewport-y" sorts by y in spite of it.
    // Without a key, "auto" sorts by y only if symbols may overlap, since the drawing order does
    // not show otherwise.
    const Case cases[] = {
        {"auto", false, true, false, true},  {"auto", false, false, false, false},
        {"source", true, true, true, false}, {"viewport-y", true, true, false, true},
        {"auto", true, true, true, false},
    };
    for (const Case& c : cases) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"("x")"));
        EXPECT_FALSE(setJSON(run.layer, "symbol-z-order", std::string("\"") + c.zOrder + "\""));
        if (c.sortKey) {
            EXPECT_FALSE(setJSON(run.layer, "symbol-sort-key", "1"));
        }
        if (c.overlap) {
            // The overlap of icons is enough to turn on the sorting by y, even though this layer
            // draws no icon.
            EXPECT_FALSE(setJSON(run.layer, "icon-allow-overlap", "true"));
        }
        auto layout = run.construct({namedPoint("A", 10, 10)});
        EXPECT_EQ(layout->sortFeaturesByKey, c.byKey) << c.zOrder << c.sortKey << c.overlap;
        EXPECT_EQ(layout->sortFeaturesByY, c.byY) << c.zOrder << c.sortKey << c.overlap;
    }
}

TEST(SymbolLayout, CollectsGlyphsAndImagesAndTransformsTheText) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "text-transform", R"("uppercase")"));
    EXPECT_FALSE(setJSON(run.layer, "icon-image", R"(["get", "icon"])"));
    // The second name is built with its length, as its NUL would otherwise end it in the test
    // already. The layout is the one to cut it there, so "c\0d" becomes "C".
    auto layout =
        run.construct({namedPoint("ab", 10, 10, {{"icon", std::string("")}}),
                       namedPoint(std::string("c\0d", 3), 10, 10, {{"icon", std::string("shop")}})});
    ASSERT_EQ(layout->features.size(), 2u);
    EXPECT_EQ(layout->features[0].formattedText->rawText(), u"AB");
    EXPECT_EQ(layout->features[1].formattedText->rawText(), u"C");
    // The glyphs asked for are those of the transformed text: capitals, and no D, because that
    // letter came after the NUL.
    EXPECT_EQ(run.glyphDependencies.glyphs[{"Test Sans"}], (GlyphIDs{u'A', u'B', u'C'}));
    // The empty id is asked for too.
    EXPECT_EQ(run.imageDependencies.size(), 2u);
    EXPECT_TRUE(run.imageDependencies.contains(""));
}

TEST(SymbolLayout, EachFontStackAsksForEveryCodeUnitItsSectionsHold) {
    SymbolLayoutRun run;
    // Sections alternate between two stacks, and code units repeat within and across features,
    // on both sides of the alphabetic range.
    EXPECT_FALSE(setJSON(run.layer, "text-field",
                         R"(["format", ["get", "name"], {}, ["get", "name"],
                             {"text-font": ["literal", ["Other Sans"]]}, "za", {}])"));
    // The layout itself is not needed, as the constructor leaves the dependencies in the run.
    run.construct({namedPoint("\u6771\u4eacab", 10, 10), namedPoint("\u4eac\u90fdba", 20, 20)});
    // The code units of both names together. The third section adds "za" in the layer's own font,
    // so the z belongs to the first stack alone.
    const GlyphIDs both{u'a', u'b', u'\u6771', u'\u4eac', u'\u90fd'};
    GlyphIDs first = both;
    first.insert(u'z');
    EXPECT_EQ(run.glyphDependencies.glyphs[{"Test Sans"}], first);
    EXPECT_EQ(run.glyphDependencies.glyphs[{"Other Sans"}], both);
}

TEST(SymbolLayout, WritingModesOfPointLabelsDropDuplicates) {
    for (const char* placement : {"point", "line"}) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"("x")"));
        EXPECT_FALSE(setJSON(run.layer, "symbol-placement", std::string("\"") + placement + "\""));
        // "vertical" is listed twice. The second one goes and the first keeps its place, so the
        // order of preference survives.
        EXPECT_FALSE(setJSON(run.layer, "text-writing-mode", R"(["vertical", "horizontal", "vertical"])"));
        auto layout = run.construct({namedPoint("A", 10, 10)});
        if (std::string(placement) == "point") {
            EXPECT_EQ(layout->placementModes,
                      (std::vector<style::TextWritingModeType>{style::TextWritingModeType::Vertical,
                                                               style::TextWritingModeType::Horizontal}));
            EXPECT_TRUE(layout->allowVerticalPlacement);
        } else {
            // Writing modes apply to point labels. Along a line the list is left empty and
            // vertical placement stays off, whatever the property says.
            EXPECT_TRUE(layout->placementModes.empty());
            EXPECT_FALSE(layout->allowVerticalPlacement);
        }
    }
}

TEST(SymbolLayout, ASingleLineLabelWritesItsGlyphsOnce) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    // Variable anchors call for a left, a centre and a right justification, which a label of one
    // line can share.
    EXPECT_FALSE(setJSON(run.layer, "text-variable-anchor", R"(["left", "right"])"));
    auto bucket = run.bucket({namedPoint("ab", 100, 100)});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->instances.size(), 1u);
    const SymbolInstance& instance = bucket->instances[0];
    EXPECT_TRUE(instance.singleLineText);
    ASSERT_TRUE(instance.rightTextPlacedIndex);
    // Three indexes and one placed symbol: all justifications point to the same glyphs, so the
    // label is written to the buffers once.
    EXPECT_EQ(instance.rightTextPlacedIndex, instance.centerTextPlacedIndex);
    EXPECT_EQ(instance.rightTextPlacedIndex, instance.leftTextPlacedIndex);
    EXPECT_EQ(bucket->text.placedSymbols.size(), 1u);
    // Two glyphs of 4 vertices give 8, and two of 6 indexes give 12. The dynamic vertices match
    // the layout's one for one.
    EXPECT_EQ(bucket->text.vertices.elements(), 8u);
    EXPECT_EQ(bucket->text.triangles.elements(), 12u);
    EXPECT_EQ(bucket->text.dynamicVertices.elements(), 8u);
    EXPECT_EQ(bucket->text.opacityVertices.at(0).a_fade_opacity, 255.0f);
    EXPECT_EQ(bucket->text.placedSymbols[0].glyphOffsets.size(), 2u);
    EXPECT_FALSE(instance.quads) << "the bucket's copy lets its quads go";
    EXPECT_TRUE(bucket->checkIntegrity(VLR_SOURCE_LOCATION));
    EXPECT_TRUE(run.layout->hasInstances());
}

TEST(SymbolLayout, SortKeysWithinOneFloatStepShareASegment) {
    struct Case {
        double second;
        std::size_t segments;
    };
    // As a float 1.0000001 becomes the next value after 1, about 1.00000012. The two keys differ
    // and still share a segment, while 1.001 is thousands of steps away and starts a new one.
    for (const Case& c : {Case{1.0000001, 1}, Case{1.001, 2}}) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        EXPECT_FALSE(setJSON(run.layer, "symbol-sort-key", R"(["get", "key"])"));
        auto bucket = run.bucket(
            {namedPoint("a", 10, 10, {{"key", 1.0}}), namedPoint("b", 500, 10, {{"key", c.second}})});
        ASSERT_TRUE(bucket);
        EXPECT_EQ(bucket->text.segments.size(), c.segments) << c.second;
    }
}

TEST(SymbolLayout, ASegmentFullTo65532VerticesStartsANewOne) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"("a")"));
    EXPECT_FALSE(setJSON(run.layer, "text-allow-overlap", "true"));
    // 16,384 quads need 65,536 vertices. A segment ends at 65,532, which is 16,383 quads, so the
    // last quad starts a second segment.
    auto bucket = run.bucket({stubFeature(FeatureType::Point, {pointGrid(16384)})});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->text.segments.size(), 2u);
    EXPECT_EQ(bucket->text.segments[0].vertexLength, 65532u);
    EXPECT_EQ(bucket->text.segments[1].vertexOffset, 65532u);
    EXPECT_EQ(bucket->text.segments[1].vertexLength, 4u);
    // The second segment's indexes start again from 0.
    EXPECT_EQ(bucket->text.triangles.vector()[bucket->text.segments[1].indexOffset], 0u);

    // More than one segment: the angle sort keeps the triangles and only notes the angle.
    const std::size_t triangles = bucket->text.triangles.elements();
    // Cleared by hand, so that the flag tells below whether the sort has touched the triangles.
    bucket->text.triangles.setDirty(false);
    // The overlap setting turns on sorting by y, so it is the number of segments that holds the
    // sort back here.
    bucket->sortFeatures(1.0f);
    EXPECT_EQ(bucket->lastSortAngle, 1.0f);
    EXPECT_FALSE(bucket->text.triangles.isDirty());
    EXPECT_EQ(bucket->text.triangles.elements(), triangles);
    // No order is stored, so whoever draws the bucket falls back on the order of its instances.
    EXPECT_FALSE(bucket->featureSortOrder);
}

TEST(SymbolLayout, ALabelThatFillsASegmentContinuesInTheNext) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"("ab")"));
    EXPECT_FALSE(setJSON(run.layer, "text-allow-overlap", "true"));
    // Two quads a label: the 8,192nd label's first quad ends the segment at 65,532 vertices.
    auto bucket = run.bucket({stubFeature(FeatureType::Point, {pointGrid(8192)})});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->text.segments.size(), 2u);
    EXPECT_EQ(bucket->text.segments[0].vertexLength, 65532u);
    EXPECT_EQ(bucket->text.segments[1].vertexOffset, 65532u);
    // The indexes of the second segment follow directly on those of the first, so no triangle is
    // lost or drawn twice at the break.
    EXPECT_EQ(bucket->text.segments[1].indexOffset, bucket->text.segments[0].indexLength);
    EXPECT_EQ(bucket->text.segments[1].vertexLength, 4u);
    EXPECT_EQ(bucket->text.triangles.vector()[bucket->text.segments[1].indexOffset], 0u);
    const BucketSymbol& split = bucket->text.placedSymbols.back();
    // The split label is still one placed symbol with both of its glyphs. Its start counts from
    // the beginning of the buffer, not of a segment, so its vertices can be updated in one go.
    EXPECT_EQ(split.vertexStartIndex, 65528u);
    EXPECT_EQ(split.glyphOffsets.size(), 2u);
}

TEST(SymbolLayout, TheLayoutIsEvaluatedForTheLayerAndZoomAtHand) {
    struct Step {
        const char* layer;
        const char* spacing;
        const char* placement;
        std::uint8_t z;
        float expectedSpacing;
        style::AlignmentType expectedRotation;
    };
    // Grows from 100 at zoom 10 to 200 at zoom 20, so the two zooms used below hit the ends
    // exactly.
    const char* const zoomed = R"(["interpolate", ["linear"], ["zoom"], 10, 100, 20, 200])";
    using style::AlignmentType;
    // One after another, so that what an earlier step evaluated is there to be mistaken for the next.
    const Step steps[] = {
        {"a", "300", "point", 14, 300, AlignmentType::Viewport},
        {"a", "400", "point", 14, 400, AlignmentType::Viewport},
        {"a", "400", "line", 14, 400, AlignmentType::Map},
        {"a", zoomed, "line", 10, 100, AlignmentType::Map},
        {"a", zoomed, "line", 20, 200, AlignmentType::Map},
        {"b", "500", "point", 20, 500, AlignmentType::Viewport},
        {"a", zoomed, "line", 10, 100, AlignmentType::Map},
    };
    // Two layers; a property is set only when it changes, so that a layer keeps its properties
    // from one step to the next where they stay.
    SymbolLayoutRun a;
    SymbolLayoutRun b;
    // The JSON last set on each layer, spacing first and placement second.
    std::map<const SymbolLayoutRun*, std::pair<std::string, std::string>> set;
    for (SymbolLayoutRun* run : {&a, &b}) {
        EXPECT_FALSE(setJSON(run->layer, "text-field", R"("x")"));
    }
    for (const Step& step : steps) {
        // Compared as a string_view, because comparing two char pointers would compare addresses.
        SymbolLayoutRun& run = step.layer == std::string_view("a") ? a : b;
        // The first visit to a layer creates two empty strings. Both differ from the step's
        // values, so both properties are set then.
        auto& [spacing, placement] = set[&run];
        if (spacing != step.spacing) {
            spacing = step.spacing;
            EXPECT_FALSE(setJSON(run.layer, "symbol-spacing", spacing));
        }
        if (placement != step.placement) {
            placement = step.placement;
            EXPECT_FALSE(setJSON(run.layer, "symbol-placement", "\"" + placement + "\""));
        }
        auto layout = run.construct({namedPoint("A", 10, 10)}, step.z);
        EXPECT_EQ(layout->layout->get<style::SymbolSpacing>(), step.expectedSpacing)
            << step.layer << " " << step.spacing << " z" << int(step.z);
        EXPECT_EQ(layout->layout->get<style::TextRotationAlignment>(), step.expectedRotation)
            << step.layer << " " << step.placement;
    }
}

TEST(SymbolLayout, TheAngleSortOrdersInstancesAlongTheRotatedY) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "text-allow-overlap", "true"));
    // Rows from the bottom up; the last two share their y.
    auto bucket = run.bucket({namedPoint("a", 100, 900), namedPoint("b", 100, 500), namedPoint("c", 300, 100),
                              namedPoint("d", 100, 100)});
    ASSERT_TRUE(bucket);
    // Set because overlap is allowed and there is no sort key. Without the flag the sort below
    // would have nothing to do.
    ASSERT_TRUE(bucket->flags & SymbolBucket::sortFeaturesByY);
    bucket->sortFeatures(0.0f);
    ASSERT_TRUE(bucket->featureSortOrder);
    EXPECT_EQ(*bucket->featureSortOrder, (std::vector<std::size_t>{3, 2, 1, 0}));
    // The first text quad drawn is now that of feature 3.
    const auto& d = bucket->text.placedSymbols[*bucket->instances[3].rightTextPlacedIndex];
    // The bucket has a single segment, so an index in the triangles is also a vertex number in the
    // whole buffer.
    EXPECT_EQ(bucket->text.triangles.vector()[0], d.vertexStartIndex);

    // The same angle again changes nothing.
    bucket->text.triangles.setDirty(false);
    // Repeating an angle must not mark the triangles as changed, or a map at rest would upload
    // them again and again.
    bucket->sortFeatures(0.0f);
    EXPECT_FALSE(bucket->text.triangles.isDirty());

    // A quarter turn sorts by x: d and b (x 100) before c; among equal keys the later feature first.
    bucket->sortFeatures(3.1415927f / 2);
    // a, b and d share x = 100 and count as equal although their y values differ, so they stand as
    // 3, 1, 0. c at x = 300 comes last.
    EXPECT_EQ(*bucket->featureSortOrder, (std::vector<std::size_t>{3, 1, 0, 2}));
}

TEST(SymbolLayout, InstancesInRangeFallBackToAllOfThem) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    auto bucket =
        run.bucket({namedPoint("a", 100, 100), namedPoint("b", 300, 100), namedPoint("c", 500, 100)});
    ASSERT_TRUE(bucket);
    // A span holds its key, its first instance and its exclusive end, so 1 to 3 gives instances 1
    // and 2.
    EXPECT_EQ(bucket->symbolInstancesInRange(SortKeySpan{0, 1, 3}).size(), 2u);
    // An end of 4 lies past the 3 instances and would read beyond the list, so the span is ignored
    // and all are returned.
    EXPECT_EQ(bucket->symbolInstancesInRange(SortKeySpan{0, 1, 4}).size(), 3u);
    // An empty span is taken for no span at all: it gives the whole list, not an empty one. The
    // same holds if no span is passed.
    EXPECT_EQ(bucket->symbolInstancesInRange(SortKeySpan{0, 2, 2}).size(), 3u);
    EXPECT_EQ(bucket->symbolInstancesInRange(std::nullopt).size(), 3u);
}

// Buckets of one constant size share one binder, and every bucket's binder gives its own size
// whatever other sizes came between; a bucket whose size follows the zoom has a binder of its own.
TEST(SymbolLayout, BucketsOfOneConstantSizeShareTheirBinder) {
    struct Row {
        const char* textSize;
        float size;
        bool sharesWithPrevious;
    };
    // Each row is compared with the one directly before it. The sizes between the repeats of 16
    // and 20 are there to show that a binder made earlier is not handed out for another size.
    const Row rows[] = {{"16", 16, false}, {"16", 16, true},  {"20", 20, false}, {"11", 11, false},
                        {"12", 12, false}, {"13", 13, false}, {"14", 14, false}, {"20", 20, false},
                        {"16", 16, false}, {"16", 16, true}};
    // Holds a reference beyond the life of the run, so that a new binder cannot end up at the
    // address of the old one and look shared.
    std::shared_ptr<const SizeBinder> previous;
    for (const Row& row : rows) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"("a")"));
        EXPECT_FALSE(setJSON(run.layer, "text-size", row.textSize));
        auto bucket = run.bucket({namedPoint("a", 100, 100)});
        ASSERT_TRUE(bucket) << row.textSize;
        const SizeUniforms uniforms = bucket->textSizeBinder->uniformValues(14);
        EXPECT_TRUE(uniforms.isZoomConstant && uniforms.isFeatureConstant) << row.textSize;
        EXPECT_EQ(uniforms.size, row.size) << row.textSize;
        // A constant size goes to the shader once for the bucket, so the placed symbols keep 0.
        EXPECT_EQ(bucket->text.placedSymbols.at(0).lowerSize, 0.0f) << row.textSize;
        if (row.sharesWithPrevious) {
            EXPECT_EQ(bucket->textSizeBinder, previous) << row.textSize;
        } else {
            EXPECT_NE(bucket->textSizeBinder, previous) << row.textSize;
        }
        previous = bucket->textSizeBinder;
    }

    std::shared_ptr<const SizeBinder> zoomed[2];
    for (auto& binder : zoomed) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"("a")"));
        EXPECT_FALSE(
            setJSON(run.layer, "text-size", R"(["interpolate", ["linear"], ["zoom"], 10, 10, 20, 30])"));
        auto bucket = run.bucket({namedPoint("a", 100, 100)});
        ASSERT_TRUE(bucket);
        binder = bucket->textSizeBinder;
        // Zoom 15 is half way from 10 to 20, and so the size is half way from 10 to 30.
        EXPECT_NEAR(binder->uniformValues(15).size, 20.0f, 1e-5);
    }
    // The expressions are equal, but the size depends on the zoom and the binders are not shared.
    EXPECT_NE(zoomed[0], zoomed[1]);
}

TEST(SymbolLayout, SizeBindersAndTheLinearFilterFlag) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"("a")"));
    auto bucket = run.bucket({namedPoint("a", 100, 100)});
    ASSERT_TRUE(bucket);
    const SizeUniforms text = bucket->textSizeBinder->uniformValues(14);
    EXPECT_TRUE(text.isZoomConstant && text.isFeatureConstant);
    // Neither size was set: these are the style's defaults, 16 for text and 1 for icons. An icon
    // drawn at its own size needs no linear filter.
    EXPECT_EQ(text.size, 16.0f);
    EXPECT_EQ(bucket->iconSizeBinder->uniformValues(14).size, 1.0f);
    EXPECT_FALSE(bucket->flags & SymbolBucket::iconsNeedLinear);

    SymbolLayoutRun zoomed;
    EXPECT_FALSE(setJSON(zoomed.layer, "text-field", R"("a")"));
    EXPECT_FALSE(
        setJSON(zoomed.layer, "icon-size", R"(["interpolate", ["linear"], ["zoom"], 10, 1, 20, 3])"));
    // Text takes its size from the feature and icons from the zoom, so one bucket covers both
    // kinds of varying size.
    EXPECT_FALSE(setJSON(zoomed.layer, "text-size", R"(["get", "size"])"));
    auto varying = zoomed.bucket({namedPoint("a", 100, 100, {{"size", 20.0}})});
    ASSERT_TRUE(varying);
    EXPECT_TRUE(varying->flags & SymbolBucket::iconsNeedLinear);
    const SizeUniforms icon = varying->iconSizeBinder->uniformValues(14.5f);
    EXPECT_FALSE(icon.isZoomConstant);
    // At zoom 14.5 the size is 1 + 0.45 * 2 = 1.9. The layout size is taken at one zoom above the
    // tile's 14: 1 + 0.5 * 2 = 2.
    EXPECT_NEAR(icon.size, 1.9f, 1e-5);
    EXPECT_NEAR(icon.layoutSize, 2.0f, 1e-5);
    // A size from the data differs between symbols, so it is kept with the placed symbol and also
    // written to each vertex.
    EXPECT_EQ(varying->text.placedSymbols.at(0).lowerSize, 20.0f);
    // 20 x 128 = 2560, doubled with the signed-distance bit.
    EXPECT_EQ(varying->text.vertices.at(0).a_data[2], 2560 * 2 + 1);
}

TEST(SymbolLayout, SizesAndOffsetsThatAreNotFiniteGiveNoSymbol) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "text-offset", R"(["get", "offset"])"));
    // The second feature has an infinite offset. It is dropped by itself, and the first one is
    // laid out as usual.
    auto bucket = run.bucket(
        {namedPoint("a", 100, 100, {{"offset", std::vector<Value>{1.0, 0.0}}}),
         namedPoint("b", 300, 100,
                    {{"offset", std::vector<Value>{std::numeric_limits<double>::infinity(), 0.0}}})});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->instances.size(), 1u);
    EXPECT_EQ(bucket->instances[0].sourceFeatureIndex, 0u);
}

TEST(SymbolLayout, AnIconWithoutAnAtlasPlaceIsLeftOutAndTheTextStays) {
    test::LogLines log;
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "icon-image", R"(["get", "icon"])"));
    // "shop" is known as an image but gets no position in the atlas, while "bus" has both. The two
    // steps can differ, so the layout has to cope with an icon it cannot draw.
    run.images.emplace("shop", image("shop"));
    run.images.emplace("bus", image("bus", 2.0f, true));
    run.imagePositions.emplace("bus", imagePosition(8, 8, 2.0f));
    auto bucket = run.bucket({namedPoint("a", 100, 100, {{"icon", std::string("shop")}}),
                              namedPoint("b", 300, 100, {{"icon", std::string("bus")}})});
    ASSERT_TRUE(bucket);
    // Both features keep their instance. A missing icon takes away the icon and not the label.
    ASSERT_EQ(bucket->instances.size(), 2u);
    EXPECT_FALSE(bucket->instances[0].hasIcon());
    EXPECT_TRUE(bucket->instances[0].hasText());
    EXPECT_TRUE(bucket->instances[1].hasSdfIcon());
    // "bus" was made as a signed-distance image, so its symbol goes to the buffer for those and
    // the buffer for plain icons stays empty.
    EXPECT_EQ(bucket->sdfIcon.placedSymbols.size(), 1u);
    EXPECT_TRUE(bucket->icon.placedSymbols.empty());
    // Pixel ratio 2 in a tile of pixel ratio 1.
    EXPECT_TRUE(bucket->flags & SymbolBucket::iconsNeedLinear);
    EXPECT_TRUE(log.waitFor("The icon atlas holds no image shop; source layer places is drawn without it"));
}

TEST(SymbolLayout, CollisionDebugBuffersOnlyWhenAskedFor) {
    for (const bool show : {false, true}) {
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        auto bucket = run.bucket({namedPoint("a", 100, 100)}, 14, show);
        ASSERT_TRUE(bucket);
        EXPECT_EQ(bool(bucket->textCollisionBox), show);
        // Circles stand for labels along lines, so a point label has none even if the debug
        // buffers are asked for.
        EXPECT_FALSE(bucket->textCollisionCircle);
        if (show) {
            // One box has 4 corners, and its outline is 4 lines of 2 indexes each.
            EXPECT_EQ(bucket->textCollisionBox->vertices.elements(), 4u);
            EXPECT_EQ(bucket->textCollisionBox->lines.elements(), 8u);
        }
    }
}

TEST(SymbolLayout, LinePiecesOfOneNameAreLabelledAsOneLine) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "symbol-placement", R"("line")"));
    EXPECT_FALSE(setJSON(run.layer, "symbol-spacing", "100"));
    auto piece = [](std::int16_t x0, std::int16_t x1) {
        return stubFeature(FeatureType::LineString, {{{x0, 4000}, {x1, 4000}}},
                           {{"name", std::string("Main")}});
    };
    // The pieces come out of order: the second ends where the first begins and the third begins
    // where the first ends. Merging has to extend a line at both of its ends.
    auto bucket = run.bucket({piece(2000, 3000), piece(1000, 2000), piece(3000, 6000)});
    ASSERT_TRUE(bucket);
    // The merged line takes the place of the first piece, and the points where two pieces met
    // appear once.
    EXPECT_EQ(run.layout->features[0].geometry[0],
              (GeometryCoordinates{{1000, 4000}, {2000, 4000}, {3000, 4000}, {6000, 4000}}));
    ASSERT_FALSE(bucket->instances.empty());
    for (const SymbolInstance& instance : bucket->instances) {
        // The other two pieces are left without a line, so no instance may refer to them.
        EXPECT_EQ(instance.featureListIndex, 0u);
        EXPECT_EQ(instance.anchor.point.y, 4000.0f);
    }
    // Anchors of one text keep half the spacing apart: 100 px x 16 tile units / 2.
    for (std::size_t i = 1; i < bucket->instances.size(); ++i) {
        EXPECT_GE(bucket->instances[i].anchor.point.x - bucket->instances[i - 1].anchor.point.x, 800.0f);
    }
    // Labels along a line need the distances between its points and the anchor in order to be
    // placed along it.
    EXPECT_FALSE(bucket->text.placedSymbols.at(0).tileDistances.empty());
}

// An instance's line goes to each of its bucket symbols, and instances along one line share it:
// whichever symbol is written last, none may come away with an emptied line.
TEST(SymbolLayout, EveryBucketSymbolHoldsTheWholeLineOfItsInstance) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> properties;
        StubFeature feature;
        GeometryCoordinates line;
        std::size_t minimumSymbols;
    };
    const GeometryCoordinates street{{500, 4000}, {3000, 4000}, {7000, 4100}};
    // The first case makes several instances that share one line. The second makes one instance
    // with three symbols, because its two lines of text look different in each justification and
    // cannot share their glyphs.
    const Case cases[] = {
        {"several anchors along one line",
         {{"symbol-placement", R"("line")"}, {"symbol-spacing", "100"}},
         stubFeature(FeatureType::LineString, {street}, {{"name", std::string("Main")}}),
         street,
         3},
        {"three justifications of a label of two lines",
         {{"text-variable-anchor", R"(["left", "right", "top"])"}, {"text-justify", R"("auto")"}},
         namedPoint("ab\ncd", 100, 200),
         {{100, 200}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        for (const auto& [name, json] : c.properties) {
            EXPECT_FALSE(setJSON(run.layer, name, json));
        }
        auto bucket = run.bucket({c.feature});
        ASSERT_TRUE(bucket);
        // Has to come first: with a single symbol there would be no sharing, and the comparison of
        // the lines would prove nothing.
        ASSERT_GE(bucket->text.placedSymbols.size(), c.minimumSymbols);
        for (const BucketSymbol& symbol : bucket->text.placedSymbols) {
            // Moving the line into a symbol is right for the last user alone. An earlier move
            // would leave the symbols after it with an empty line.
            EXPECT_EQ(symbol.line, c.line);
        }
        for (const SymbolInstance& instance : bucket->instances) {
            EXPECT_FALSE(instance.quads);
        }
    }
}

TEST(SymbolLayout, AnchorsOutsideTheTileAreDroppedExceptInTileMode) {
    for (const MapMode mode : {MapMode::Continuous, MapMode::Tile}) {
        SymbolLayoutRun run;
        run.mode = mode;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        // 8192 is the first coordinate outside the tile and 8191 the last whole one inside. In
        // tile mode both stay, as a tile drawn alone has no neighbour to draw the label at its
        // edge.
        auto bucket = run.bucket({namedPoint("a", 8192, 100), namedPoint("b", 8191, 100)});
        ASSERT_TRUE(bucket);
        EXPECT_EQ(bucket->instances.size(), mode == MapMode::Tile ? 2u : 1u);
    }
}

TEST(SymbolLayout, PolygonLabelsSitAtThePole) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    // An L with arms 1000 wide. Its widest place is in the corner where the arms meet, away from
    // the centre of its bounds.
    const GeometryCoordinates ring{{0, 0},       {4000, 0}, {4000, 1000}, {1000, 1000},
                                   {1000, 4000}, {0, 4000}, {0, 0}};
    auto bucket = run.bucket({stubFeature(FeatureType::Polygon, {ring}, {{"name", std::string("L")}})});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->instances.size(), 1u);
    const Point<float> anchor = bucket->instances[0].anchor.point;
    // Equally far from the outer edges and the inner corner: x = sqrt(2) (1000 - x).
    const float pole = 1000 * std::sqrt(2.0f) / (1 + std::sqrt(2.0f));
    // The search for the pole stops within 16 units, so the anchor cannot be asked for more
    // exactly.
    EXPECT_NEAR(anchor.x, pole, 16);
    EXPECT_NEAR(anchor.y, pole, 16);
}

TEST(SymbolLayout, EveryPolygonOfAFeatureIsLabelledAtItsPole) {
    // Tile coordinates have y pointing down, so this order of corners is clockwise on the screen,
    // as an outer ring has to be. Reversed, the ring is a hole in the outer ring before it.
    const auto square = [](std::int16_t x, std::int16_t y, std::int16_t size, bool clockwise) {
        GeometryCoordinates ring{{x, y},
                                 {static_cast<std::int16_t>(x + size), y},
                                 {static_cast<std::int16_t>(x + size), static_cast<std::int16_t>(y + size)},
                                 {x, static_cast<std::int16_t>(y + size)},
                                 {x, y}};
        if (!clockwise) {
            std::reverse(ring.begin(), ring.end());
        }
        return ring;
    };
    // Goes to a point and straight back, so it encloses nothing. It has no winding either, and
    // must count neither as a polygon nor as a hole.
    const GeometryCoordinates flat{{500, 500}, {900, 500}, {500, 500}};
    struct Case {
        const char* name;
        GeometryCollection rings;
        std::size_t polygons;
    };
    const Case cases[] = {
        {"one ring", {square(0, 0, 2000, true)}, 1},
        {"a hole", {square(0, 0, 2000, true), square(200, 200, 1000, false)}, 1},
        {"two islands", {square(0, 0, 1000, true), square(3000, 3000, 2000, true)}, 2},
        {"an island with a hole, then another",
         {square(0, 0, 2000, true), square(200, 200, 1000, false), square(4000, 4000, 1000, true)},
         2},
        {"a ring without area among the holes",
         {square(0, 0, 2000, true), flat, square(200, 200, 1000, false)},
         1},
        {"a ring without area first", {flat, square(0, 0, 2000, true), square(200, 200, 1000, false)}, 1},
        {"a ring without area between islands",
         {square(0, 0, 1000, true), flat, square(3000, 3000, 2000, true)},
         2},
        {"only rings without area", {flat, flat}, 0},
    };
    for (const Case& c : cases) {
        // The poles of the polygons the rings make, found on their own.
        std::vector<Point<float>> expected;
        // Uses the same two functions as the layout and the same precision, so the results can be
        // compared without a tolerance.
        for (const GeometryCollection& polygon : groupRingsIntoPolygons(c.rings)) {
            const Point<double> pole = poleOfInaccessibility(polygon, 16.0);
            expected.push_back({static_cast<float>(pole.x), static_cast<float>(pole.y)});
        }
        // The number written down in the case guards the expectation itself: a mistake in the
        // grouping would otherwise appear on both sides and go unseen.
        ASSERT_EQ(expected.size(), c.polygons) << c.name;

        SymbolLayoutRun run;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        // The poles of neighbouring polygons may lie close together, and no label should be
        // missing for that reason.
        EXPECT_FALSE(setJSON(run.layer, "text-allow-overlap", "true"));
        auto bucket = run.bucket({stubFeature(FeatureType::Polygon, c.rings, {{"name", std::string("L")}})});
        if (c.polygons == 0) {
            // Without a polygon there is no place for a label, and the layout leaves no bucket
            // instead of an empty one.
            EXPECT_FALSE(bucket) << c.name;
            continue;
        }
        ASSERT_TRUE(bucket) << c.name;
        ASSERT_EQ(bucket->instances.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(bucket->instances[i].anchor.point, expected[i]) << c.name << " " << i;
        }
    }
}

TEST(SymbolLayout, RadialOffsetsOfTheAnchors) {
    // A distance of 24 along the diagonal is 24 / sqrt(2) = 16.970563 on each axis. The label
    // moves left by that and down by 7 less, which is 9.970563.
    const auto offset = SymbolLayout::radialOffsetFor(style::TextVariableAnchorType::TopRight, 24);
    EXPECT_NEAR(offset[0], -16.970563f, 1e-5);
    EXPECT_NEAR(offset[1], 9.970563f, 1e-5);
    // A negative distance counts as 0, so what is left is the 7 that belongs to the vertical
    // direction.
    EXPECT_EQ(SymbolLayout::radialOffsetFor(style::TextVariableAnchorType::Bottom, -3),
              (std::array<float, 2>{0, 7}));
}

TEST(SymbolLayout, SixteenBitFieldsClampInsteadOfWrapping) {
    struct Case {
        const char* name;
        const char* property;
        const char* value;
        double size;
        std::size_t field;
        int expected;
    };
    // Corner offsets are x 32 in the first record, sizes x 128 (the lower doubled, with the
    // signed-distance bit) in the second.
    const Case cases[] = {
        {"offset far right", "text-offset", "[2000, 0]", 16, 2, 32767},
        {"offset far left", "text-offset", "[-2000, 0]", 16, 2, -32768},
        {"size beyond the range", "text-offset", "[0, 0]", 300, 6, (32640 << 1) | 1},
    };
    for (const Case& c : cases) {
        SymbolLayoutRun run;
        run.mode = MapMode::Tile;
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"("a")"));
        EXPECT_FALSE(setJSON(run.layer, "text-size", R"(["get", "size"])"));
        EXPECT_FALSE(setJSON(run.layer, c.property, c.value));
        auto bucket = run.bucket({namedPoint("a", 100, 100, {{"size", c.size}})});
        ASSERT_TRUE(bucket) << c.name;
        ASSERT_FALSE(bucket->text.vertices.empty()) << c.name;
        const SymbolLayoutVertex& vertex = bucket->text.vertices.at(0);
        // Fields 0 to 3 are in the first record and 4 to 7 in the second, so field 6 is the third
        // value of a_data.
        const int value = c.field < 4 ? vertex.a_pos_offset[c.field] : vertex.a_data[c.field - 4];
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

// Letter spacing widens the step from glyph to glyph by its ems, none at all for a script whose
// letters join, and a spacing of either zero leaves the step the glyph's advance (12).
TEST(SymbolLayout, LetterSpacingWidensTheStepUnlessTheScriptJoins) {
    struct Case {
        const char* spacing;
        const char* text;
        float step;
    };
    // An em is 24 units: a spacing of 0.5 adds 12 to the advance of 12, and -0.25 takes 6 away.
    // The expression gives a negative zero, which has to behave as zero does.
    const Case cases[] = {
        {"0", "ab", 12},
        {"0.5", "ab", 24},
        {"-0.25", "ab", 6},
        {R"(["*", -1, 0])", "ab", 12},
        // Two Arabic meems.
        {"0.5", "\xd9\x85\xd9\x85", 12},
    };
    for (const Case& c : cases) {
        SymbolLayoutRun run;
        // The letter itself and its four joined forms, as shaping may replace it with any of them.
        // All share the advance of 12, so the form chosen does not affect the step.
        run.glyphs.add(u'\u0645', GlyphMetrics{10, 12, 0, -6, 12});
        run.glyphs.add(u'\uFEE3', GlyphMetrics{10, 12, 0, -6, 12});
        run.glyphs.add(u'\uFEE2', GlyphMetrics{10, 12, 0, -6, 12});
        run.glyphs.add(u'\uFEE4', GlyphMetrics{10, 12, 0, -6, 12});
        run.glyphs.add(u'\uFEE1', GlyphMetrics{10, 12, 0, -6, 12});
        EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
        EXPECT_FALSE(setJSON(run.layer, "text-letter-spacing", c.spacing));
        auto bucket = run.bucket({namedPoint(c.text, 100, 100)});
        ASSERT_TRUE(bucket) << c.spacing;
        // Two glyphs were written. The step below is measured between them, so a missing one would
        // spoil it.
        ASSERT_EQ(bucket->text.vertices.elements(), 8u) << c.spacing;
        // Vertices 0 and 4 are the same corner of the first and the second glyph. Dividing by 32
        // undoes the scaling of the stored offset.
        const float first = bucket->text.vertices.at(0).a_pos_offset[2] / 32.0f;
        const float second = bucket->text.vertices.at(4).a_pos_offset[2] / 32.0f;
        // The distance counts, whichever of the two glyphs stands on the left.
        EXPECT_FLOAT_EQ(std::abs(second - first), c.step) << c.spacing;
    }
}

TEST(SymbolLayout, ALabelOfTenThousandAndOneCodeUnitsIsSkippedWhenTheBucketIsFilled) {
    test::LogLines log;
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    // The name is one code unit past the longest key that passes. The second label lies far away,
    // so that it cannot be dropped for being near the first.
    auto bucket = run.bucket({namedPoint(std::string(10001, 'a'), 100, 100), namedPoint("b", 3000, 100)});
    ASSERT_TRUE(bucket);
    ASSERT_EQ(bucket->instances.size(), 2u);
    // The instance stays in the list, marked and without a placed symbol. Removing it would shift
    // the instances that the sort-key spans count.
    EXPECT_TRUE(bucket->instances[0].corrupted);
    EXPECT_FALSE(bucket->instances[0].rightTextPlacedIndex);
    // The label after the skipped one is still written: one bad instance does not end the filling
    // of the bucket.
    ASSERT_EQ(bucket->text.placedSymbols.size(), 1u);
    EXPECT_EQ(bucket->text.placedSymbols[0].anchorPoint.x, 3000.0f);
    EXPECT_TRUE(log.waitFor("SymbolInstance key corrupted with size=10001 from virtual void "
                            "vlr::SymbolLayout::createBucket("));
    // A marked instance keeps failing, so the check of the whole bucket fails with it.
    EXPECT_FALSE(bucket->checkIntegrity(VLR_SOURCE_LOCATION));
}

TEST(SymbolLayout, FaceShapingReplacesEachFacedRunOnceAndKeepsTheOtherRuns) {
    SymbolLayoutRun run;
    // Face 2 of the stack's font draws the Arabic block.
    run.fontFaces = std::make_shared<const FontFaces>(FontFaces{{2, "Test Sans", {{0x0600, 0x06FF}}}});
    EXPECT_FALSE(
        setJSON(run.layer, "text-field",
                R"(["format", ["get", "name"], {"font-scale": 1.5, "text-color": "red"}, " end", {}])"));
    // The first name has a run for the face in its middle, the second has none and the third
    // consists of nothing else.
    auto layout =
        run.construct({namedPoint("ab \u0645\u0631\u062d\u0628\u0627 cd", 10, 10),
                       namedPoint("plain", 20, 20), namedPoint("\u0633\u0644\u0627\u0645", 30, 30)});
    ASSERT_EQ(layout->features.size(), 3u);
    EXPECT_TRUE(layout->needsFaceShaping());
    const FontStack stack{"Test Sans"};
    // The runs are kept in a set by stack and face, so a word that several features use is shaped
    // once.
    EXPECT_EQ(run.glyphDependencies.faceRuns[stack][2],
              (std::set<std::u16string>{u"\u0645\u0631\u062d\u0628\u0627", u"\u0633\u0644\u0627\u0645"}));
    // The faced runs are the face's to draw: only their marker stands among the glyphs.
    EXPECT_EQ(run.glyphDependencies.glyphs[stack],
              (GlyphIDs{u' ', u'a', u'b', u'c', u'd', u'e', u'i', u'l', u'n', u'p', GlyphID{2} << 16}));
    // A copy, since applyFaceShaping() changes the texts of the features in place.
    const TaggedString plainBefore = *layout->features[1].formattedText;

    // The face shaped the first run into two code units; the second run's result came under
    // another font stack only, so it has none.
    const auto shaped = std::make_shared<const ShapedGlyphs>(ShapedGlyphs{{1, 0, 10}, {2, 0, 11}});
    FaceShapingResults results;
    results[stack][2][u"\u0645\u0631\u062d\u0628\u0627"] = {u"\uFEE3\uFEAE", shaped};
    // The right word and face under the wrong stack. A lookup that left out the stack would find
    // this result and put an "x" into the text.
    results[{"Other"}][2][u"\u0633\u0644\u0627\u0645"] = {u"x", shaped};
    layout->applyFaceShaping(results);
    EXPECT_FALSE(layout->needsFaceShaping());

    const TaggedString& mixed = *layout->features[0].formattedText;
    EXPECT_EQ(mixed.rawText(), u"ab \uFEE3\uFEAE cd end");
    EXPECT_TRUE(mixed.facesApplied());
    // What a section must look like after the replacement. `closes` marks the last part of a
    // section of the original text, since one section may now be several.
    struct Expected {
        std::u16string text;
        std::uint16_t face;
        double scale;
        bool coloured;
        bool closes;
    };
    // The first section is split around the run into three. They keep its scale and colour, and
    // the third of them closes it. The plain " end" was not split and closes itself.
    const std::vector<Expected> expected{{u"ab ", 0, 1.5, true, false},
                                         {u"\uFEE3\uFEAE", 2, 1.5, true, false},
                                         {u" cd", 0, 1.5, true, true},
                                         {u" end", 0, 1.0, false, true}};
    ASSERT_EQ(mixed.getSections().size(), expected.size());
    std::size_t start = 0;
    for (std::size_t s = 0; s < expected.size(); ++s) {
        const Expected& e = expected[s];
        // Each code unit names its section: 0 to 2 belong to the first, 3 and 4 to the shaped run,
        // 5 to 7 to " cd" and 8 to 11 to " end".
        for (std::size_t k = start; k < start + e.text.size(); ++k) {
            EXPECT_EQ(mixed.sectionIndex()[k], s) << "code unit " << k;
        }
        EXPECT_EQ(mixed.rawText().substr(start, e.text.size()), e.text) << "section " << s;
        start += e.text.size();
        const TextSection& section = mixed.getSections()[s];
        EXPECT_EQ(section.fontFace, e.face) << "section " << s;
        EXPECT_EQ(section.scale, e.scale) << "section " << s;
        EXPECT_EQ(section.textColor.has_value(), e.coloured) << "section " << s;
        EXPECT_EQ(section.closesSection, e.closes) << "section " << s;
        EXPECT_EQ(section.fontStack, stack) << "section " << s;
        // The section holds the very object of the result and not a copy; sections without a face
        // hold none.
        EXPECT_EQ(section.shapedGlyphs, e.face != 0 ? shaped : nullptr) << "section " << s;
    }
    EXPECT_EQ(mixed.getSections()[0].textColor, Color::parse("red"));

    const TaggedString& plain = *layout->features[1].formattedText;
    EXPECT_EQ(plain.rawText(), plainBefore.rawText());
    EXPECT_EQ(plain.getSections().size(), plainBefore.getSections().size());
    EXPECT_FALSE(plain.facesApplied()) << "a text without faced runs is left as it was";

    const TaggedString& unanswered = *layout->features[2].formattedText;
    EXPECT_EQ(unanswered.rawText(), u" end") << "a run without a result gives no code units";
    EXPECT_TRUE(unanswered.facesApplied());

    // Applied runs are not replaced again.
    FaceShapingResults later;
    // Offers a result for the text as it stands now and one for the text it had before, so a
    // second replacement would show in either way.
    later[stack][2][u"\uFEE3\uFEAE"] = {u"again", nullptr};
    later[stack][2][u"\u0645\u0631\u062d\u0628\u0627"] = {u"again", nullptr};
    layout->applyFaceShaping(later);
    EXPECT_EQ(layout->features[0].formattedText->rawText(), u"ab \uFEE3\uFEAE cd end");
    EXPECT_EQ(layout->features[0].formattedText->getSections()[1].shapedGlyphs, shaped);
}

// The bucket takes over the layout's instances and sort-key spans rather than copying them: it
// gets every one of them, in order, and the layout still reports that it made instances.
TEST(SymbolLayout, TheBucketTakesTheInstancesAndSpansWhole) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    EXPECT_FALSE(setJSON(run.layer, "symbol-sort-key", R"(["get", "key"])"));
    // The steps of bucket() are taken one by one here, because the instances have to be read
    // between shaping and createBucket().
    run.layout =
        run.construct({namedPoint("c", 900, 10, {{"key", 2.0}}), namedPoint("a", 10, 10, {{"key", 1.0}}),
                       namedPoint("b", 500, 10, {{"key", 1.0}})});
    run.layout->shapeFeatures(run.glyphs.glyphs, run.glyphs.positions, run.images, run.imagePositions);
    ASSERT_EQ(run.layout->symbolInstances.size(), 3u);
    std::vector<std::u16string> keys;
    for (const SymbolInstance& instance : run.layout->symbolInstances) {
        // Copied now: once the bucket is made, the layout's own list is empty.
        keys.push_back(instance.key);
    }
    ASSERT_EQ(run.layout->sortKeySpans.size(), 2u);
    FeatureIndex index(nullptr);
    run.layout->createBucket({}, index, run.renderData, true, false, CanonicalTileID(14, 0, 0));
    ASSERT_EQ(run.renderData.size(), 1u);
    const auto& bucket = static_cast<const SymbolBucket&>(*run.renderData.begin()->second.bucket);
    std::vector<std::u16string> bucketKeys;
    for (const SymbolInstance& instance : bucket.instances) {
        bucketKeys.push_back(instance.key);
        // Each instance also got its place in the text buffer, so the buffers were filled from the
        // whole list.
        EXPECT_TRUE(instance.rightTextPlacedIndex);
    }
    EXPECT_EQ(bucketKeys, keys);
    ASSERT_EQ(bucket.sortKeySpans.size(), 2u);
    EXPECT_EQ(bucket.sortKeySpans[0].sortKey, 1.0f);
    // a and b share the key 1.0 and fill the places 0 and 1, c with 2.0 follows at 2. The spans
    // join without a gap and end at the number of instances.
    EXPECT_EQ(bucket.sortKeySpans[0].first, 0u);
    EXPECT_EQ(bucket.sortKeySpans[0].end, 2u);
    EXPECT_EQ(bucket.sortKeySpans[1].sortKey, 2.0f);
    EXPECT_EQ(bucket.sortKeySpans[1].first, 2u);
    EXPECT_EQ(bucket.sortKeySpans[1].end, 3u);
    EXPECT_TRUE(bucket.checkIntegrity(VLR_SOURCE_LOCATION));
    // The list is empty by now, so the answer cannot come from its size; the layout has to
    // remember that it made instances.
    EXPECT_TRUE(run.layout->hasInstances());
    EXPECT_TRUE(run.layout->symbolInstances.empty());
}

TEST(SymbolLayout, TheBuffersSharedVectorsOutliveTheBucket) {
    SymbolLayoutRun run;
    EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
    auto bucket = run.bucket({namedPoint("ab", 100, 100)});
    ASSERT_TRUE(bucket);
    // What a drawable holds of the buffers.
    const auto vertices = bucket->text.sharedVertices;
    const auto dynamicVertices = bucket->text.sharedDynamicVertices;
    const auto opacityVertices = bucket->text.sharedOpacityVertices;
    const auto triangles = bucket->text.sharedTriangles;
    // There is no icon in this bucket, and its vector is still there to be held, merely empty.
    const auto iconVertices = bucket->sdfIcon.sharedVertices;
    // Compared again later to show that the data stayed where it was and was not copied when the
    // bucket went.
    const auto* const before = vertices->getRawData();
    // The render data holds a second reference to the bucket, so the bucket is destroyed only when
    // both are gone.
    bucket.reset();
    run.renderData.clear();
    run.layout.reset();
    EXPECT_EQ(vertices->elements(), 8u);
    EXPECT_EQ(vertices->getRawData(), before);
    EXPECT_EQ(dynamicVertices->elements(), 8u);
    EXPECT_EQ(opacityVertices->elements(), 8u);
    // Vertex 7 is the last of the 8, so the content is intact up to its end.
    EXPECT_EQ(opacityVertices->at(7).a_fade_opacity, 255.0f);
    EXPECT_EQ(triangles->elements(), 12u);
    EXPECT_EQ(triangles->vector().back(), 7u);
    EXPECT_TRUE(iconVertices->empty());
    EXPECT_NE(static_cast<const void*>(vertices.get()), static_cast<const void*>(dynamicVertices.get()));
}

// The worker hands a layout a shared reader when other layers read the same source layer: a layout
// that merges lines writes only its own copy of the rings, and one that does not reads the shared
// rings in place, as long as its features live and however the list of features moves.
TEST(SymbolLayout, ALayoutOverSharedRingsPlacesAsOverItsOwnAndLeavesThemAsTheyWere) {
    auto piece = [](std::int16_t x0, std::int16_t x1, double key) {
        return stubFeature(FeatureType::LineString, {{{x0, 4000}, {x1, 4000}}},
                           {{"name", std::string("Main")}, {"key", key}});
    };
    const GeometryCoordinates square{{100, 100}, {3000, 100}, {3000, 3000}, {100, 3000}, {100, 100}};
    // The keys put the pieces in another order than the tile does, so the layout both sorts and
    // merges them.
    std::vector<StubFeature> features{piece(2000, 3000, 3), piece(1000, 2000, 1), piece(3000, 6000, 2)};
    // Enough features that the filtered list grows and moves its elements while it is read.
    for (int i = 0; i < 40; ++i) {
        // From 200 to 6050, inside the tile, with keys falling from 40 to 1, so sorting turns the
        // points around.
        const auto c = static_cast<std::int16_t>(200 + i * 150);
        features.push_back(namedPoint("p", c, c, {{"key", double(40 - i)}}));
    }
    features.push_back(
        stubFeature(FeatureType::Polygon, {square}, {{"name", std::string("Q")}, {"key", 0.5}}));

    struct Case {
        const char* placement;
        const char* filter;
    };
    // The filter asks for a key above 1. It drops the second piece, the last point and the
    // polygon, so the remaining features no longer stand at their positions in the tile. Merging
    // happens with "line", while "line-center" and "point" read the rings as they are.
    for (const Case& c : {Case{"point", nullptr}, Case{"point", R"([">", ["get", "key"], 1])"},
                          Case{"line", nullptr}, Case{"line-center", nullptr}}) {
        SCOPED_TRACE(std::string(c.placement) + " " + (c.filter ? c.filter : "unfiltered"));
        auto anchors = [](const std::shared_ptr<SymbolBucket>& bucket) {
            std::vector<std::pair<float, float>> points;
            for (const SymbolInstance& instance : bucket->instances) {
                points.emplace_back(instance.anchor.point.x, instance.anchor.point.y);
            }
            return points;
        };
        // Both runs get the same properties, so that a difference in the results can come from the
        // sharing alone.
        auto prepare = [&](SymbolLayoutRun& run) {
            EXPECT_FALSE(setJSON(run.layer, "text-field", R"(["get", "name"])"));
            EXPECT_FALSE(setJSON(run.layer, "text-allow-overlap", "true"));
            EXPECT_FALSE(setJSON(run.layer, "symbol-sort-key", R"(["get", "key"])"));
            EXPECT_FALSE(setJSON(run.layer, "symbol-placement", std::string("\"") + c.placement + "\""));
            EXPECT_FALSE(setJSON(run.layer, "symbol-spacing", "100"));
            if (c.filter) {
                EXPECT_FALSE(setJSON(run.layer, "filter", c.filter));
            }
        };
        SymbolLayoutRun own;
        prepare(own);
        // The features are copied into this run. The list itself stays as it was and serves as the
        // reference at the end.
        const auto expected = own.bucket(features);
        ASSERT_TRUE(expected);

        SharedGeometryTileLayer shared(SymbolLayoutRun::stubLayer(features));
        // Plays the part of another layout reading the same source layer. Its features fetch their
        // geometries before the layout under test runs, so they hold the rings while that layout
        // works.
        const auto other = shared.share();
        std::vector<std::unique_ptr<GeometryTileFeature>> read;
        for (std::size_t i = 0; i < other->featureCount(); ++i) {
            read.push_back(other->getFeature(i));
            read.back()->getGeometries();
        }
        SymbolLayoutRun run;
        prepare(run);
        const auto bucket = run.bucket(shared.share());
        ASSERT_TRUE(bucket);
        // The anchors are compared in order, so a difference in sorting shows up as well as one in
        // place.
        EXPECT_EQ(anchors(bucket), anchors(expected));
        ASSERT_EQ(run.layout->features.size(), own.layout->features.size());
        for (std::size_t k = 0; k < own.layout->features.size(); ++k) {
            EXPECT_EQ(run.layout->features[k].getGeometries(), own.layout->features[k].getGeometries()) << k;
        }
        if (std::string_view(c.placement) == "line") {
            // The merged line exists in this layout's features, so the comparison at the end is
            // made after the rings were really written to somewhere.
            const GeometryCollection merged{{{1000, 4000}, {2000, 4000}, {3000, 4000}, {6000, 4000}}};
            EXPECT_TRUE(
                std::any_of(run.layout->features.begin(), run.layout->features.end(),
                            [&](const SymbolLayoutFeature& f) { return f.getGeometries() == merged; }));
        }
        // The layout goes first, so that the other reader's rings are seen to be intact after its
        // features were destroyed too.
        run.layout.reset();
        for (std::size_t i = 0; i < read.size(); ++i) {
            // Still the three separate pieces, although the layout under test may have joined them
            // into one line.
            EXPECT_EQ(read[i]->getGeometries(), features[i].geometries) << i;
        }
    }
}
