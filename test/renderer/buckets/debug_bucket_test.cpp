/*
 * Checks the stroke font and the debug bucket that turns a tile's state into lines of text. The
 * font test fixes the points of a few glyphs, and the first bucket test fixes where addText puts
 * them, in absolute coordinates. The test of the modes then compares whole buckets with ones that
 * written fills through addText. An error in addText would shift both sides of that comparison
 * alike, so the absolute coordinates are what reveals it. The remaining tests cover matches and
 * the limits on very long text.
 */
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/buckets/debug_font.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vlr;

namespace {

using Points = std::vector<std::pair<int, int>>;

Points vertices(const DebugBucket& bucket) {
    Points result;
    for (const DebugVertex& v : bucket.vertices.vector()) {
        result.emplace_back(v.a_pos[0], v.a_pos[1]);
    }
    return result;
}

// A bucket holding only the given lines, each at its baseline.
std::unique_ptr<DebugBucket> written(const std::vector<std::pair<std::string, double>>& lines) {
    // Mode 0 makes the constructor write no lines of its own, so the bucket holds just what
    // addText adds below.
    auto bucket = std::make_unique<DebugBucket>(OverscaledTileID(0, 0, 0), false, false, std::nullopt,
                                                std::nullopt, 0, "");
    for (const auto& [text, baseline] : lines) {
        bucket->addText(text, baseline);
    }
    return bucket;
}

Points glyphPoints(char c) {
    const debug_font::Glyph* glyph = debug_font::glyph(c);
    Points result;
    // A character without a glyph gives an empty list, as a space does; callers that care about
    // the difference check the glyph pointer first.
    for (std::size_t i = 0; glyph && i < glyph->count; ++i) {
        const auto [x, y] = debug_font::point(*glyph, i);
        result.emplace_back(x, y);
    }
    return result;
}

} // namespace

TEST(DebugFont, GlyphsOfThePrintableCharactersOnly) {
    struct Case {
        char c;
        int width;
        Points points;
    };
    // The pair (-1, -1) lifts the pen between strokes and is no point to draw. 'A' thus has three
    // strokes: two legs from the apex (9, 21) and the bar from (4, 7) to (14, 7). Points may lie
    // below the baseline, as the -7 of '/' shows.
    const Case cases[] = {
        {' ', 16, {}},
        {'A', 18, {{9, 21}, {1, 0}, {-1, -1}, {9, 21}, {17, 0}, {-1, -1}, {4, 7}, {14, 7}}},
        {'-', 26, {{4, 9}, {22, 9}}},
        {'/', 22, {{20, 25}, {2, -7}}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(debug_font::glyph(c.c), nullptr) << c.c;
        EXPECT_EQ(debug_font::glyph(c.c)->width, c.width) << c.c;
        EXPECT_EQ(glyphPoints(c.c), c.points) << c.c;
    }
    const Points zero = glyphPoints('0');
    ASSERT_EQ(zero.size(), 17u) << "one closed stroke";
    EXPECT_EQ(zero.front(), std::make_pair(9, 21));
    EXPECT_EQ(zero.back(), std::make_pair(9, 21));
    // These two are the direct neighbours of the printable range, below the space and above '~'.
    // The third byte is negative where char is signed, so a lookup must not use it as an index
    // unchecked.
    EXPECT_EQ(debug_font::glyph('\x1f'), nullptr);
    EXPECT_EQ(debug_font::glyph('\x7f'), nullptr);
    EXPECT_EQ(debug_font::glyph('\xe9'), nullptr);
    ASSERT_NE(debug_font::glyph('~'), nullptr);
}

TEST(DebugBucket, TextIsStrokedFromFiftyOnItsBaselineAndUnprintableBytesTakeNoRoom) {
    const auto a = written({{"A", 200}});
    // A glyph point (gx, gy) lands at x = 50 + 5·gx and y = baseline − 5·gy: the apex (9, 21)
    // becomes (50 + 45, 200 − 105) = (95, 95). Pen lifts leave no vertex, so the eight entries of
    // 'A' give six.
    EXPECT_EQ(vertices(*a), (Points{{95, 95}, {55, 200}, {95, 95}, {135, 200}, {70, 165}, {120, 165}}));
    // Each pair of indices is one line, so a stroke's end is never joined to the next stroke's
    // start.
    EXPECT_EQ(a->indices.vector(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    // The second glyph starts 5 × 18 further right.
    const auto twice = written({{"A\nA", 200}});
    ASSERT_EQ(twice->vertices.elements(), 12u);
    // The second apex is at 95 + 90 = 185. The newline between the letters has no glyph and moves
    // nothing, neither right nor down.
    EXPECT_EQ(vertices(*twice)[6], std::make_pair(185, 95));
    EXPECT_EQ(twice->indices.vector().back(), 11u);
    const auto spaced = written({{" A", 200}});
    EXPECT_EQ(vertices(*spaced)[0], std::make_pair(95 + 80, 95)) << "a space advances 5 × 16";
    // Halves round away from zero: the points of "." lie at 3 to 5 above the baseline, so
    // 1.5 − 5·gy is −13.5, −18.5 or −23.5.
    const auto dot = written({{".", 1.5}});
    std::set<int> ys;
    for (const auto& [x, y] : vertices(*dot)) {
        ys.insert(y);
    }
    EXPECT_EQ(ys, (std::set<int>{-14, -19, -24}));
}

TEST(DebugBucket, LinesForEachModeAtTheirBaselines) {
    const OverscaledTileID id(3, 2, 1);
    // One day after the epoch gives midnight on 2 January; 90,061 seconds are a day, an hour, a
    // minute and a second, so a swapped or dropped field in the formatted time would show.
    const Timestamp modified{std::chrono::seconds(86400)};
    const Timestamp expires{std::chrono::seconds(90061)};
    const std::string status = util::toString(id) + " - renderable streets";
    const std::string mod = "modified: 1970-01-02 00:00:00";
    const std::string exp = "expires: 1970-01-02 01:01:01";
    struct Case {
        MapDebugOptions mode;
        bool withTimes;
        std::vector<std::pair<std::string, double>> lines;
    };
    // Bit 0x4 brings the status line and bit 0x8 the two times. Baselines go to the lines actually
    // written, 200 apart from 200 on, so the times move up when the status is absent. The last two
    // cases write nothing.
    const Case cases[] = {
        {0x4, true, {{status, 200}}},
        {0x4 | 0x8, true, {{status, 200}, {mod, 400}, {exp, 600}}},
        {0x8, true, {{mod, 200}, {exp, 400}}},
        {0x8, false, {}},
        {0x2, true, {}},
    };
    for (const Case& c : cases) {
        const std::optional<Timestamp> m = c.withTimes ? std::optional(modified) : std::nullopt;
        const std::optional<Timestamp> e = c.withTimes ? std::optional(expires) : std::nullopt;
        const DebugBucket bucket(id, true, false, m, e, c.mode, "streets");
        const auto expected = written(c.lines);
        EXPECT_EQ(vertices(bucket), vertices(*expected)) << c.mode;
        EXPECT_EQ(bucket.indices.vector(), expected->indices.vector()) << c.mode;
        // One segment exists even for a bucket without text, with both lengths 0.
        ASSERT_EQ(bucket.segments.size(), 1u);
        EXPECT_EQ(bucket.segments[0].vertexLength, bucket.vertices.elements());
        EXPECT_EQ(bucket.segments[0].indexLength, bucket.indices.elements());
    }
    // The first flag alone gives "renderable", both give "complete", and neither gives "pending".
    const std::pair<std::pair<bool, bool>, std::string> statuses[] = {
        {{true, true}, "complete"}, {{true, false}, "renderable"}, {{false, false}, "pending"}};
    for (const auto& [flags, word] : statuses) {
        const DebugBucket bucket(id, flags.first, flags.second, std::nullopt, std::nullopt, 0x4, "s");
        EXPECT_EQ(vertices(bucket), vertices(*written({{util::toString(id) + " - " + word + " s", 200}})))
            << word;
    }
}

TEST(DebugBucket, MatchesOnlyTheStateItWasMadeFrom) {
    const Timestamp t{std::chrono::seconds(5)};
    const DebugBucket bucket(OverscaledTileID(1, 0, 0), true, false, t, std::nullopt, 0x4, "s");
    // The first call repeats the constructor's state and each later one changes a single argument.
    // The last turns 0x4 into 0x6, which still contains the old bit, so the options must be
    // compared as a whole and not by a shared bit.
    EXPECT_TRUE(bucket.matches(true, false, t, std::nullopt, 0x4));
    EXPECT_FALSE(bucket.matches(false, false, t, std::nullopt, 0x4));
    EXPECT_FALSE(bucket.matches(true, true, t, std::nullopt, 0x4));
    EXPECT_FALSE(bucket.matches(true, false, std::nullopt, std::nullopt, 0x4));
    EXPECT_FALSE(bucket.matches(true, false, t, t, 0x4));
    EXPECT_FALSE(bucket.matches(true, false, t, std::nullopt, 0x6));
}

TEST(DebugBucket, ALongNameStopsBeforeItsCoordinatesOrIndicesWrap) {
    const DebugBucket bucket(OverscaledTileID(1, 0, 0), true, true, std::nullopt, std::nullopt, 0x4,
                             std::string(20000, 'W'));
    ASSERT_GT(bucket.vertices.elements(), 1000u);
    EXPECT_LE(bucket.vertices.elements(), Segment::kMaxVertices);
    // Holds the largest x so far. Strokes inside a glyph may run back to the left, hence the
    // allowance of 120 units, a width of 24 scaled by 5. A wrapped 16-bit coordinate would jump
    // back by tens of thousands.
    int previous = 0;
    for (const DebugVertex& v : bucket.vertices.vector()) {
        EXPECT_GE(v.a_pos[0], previous - 5 * 24) << "the text runs rightwards only";
        previous = std::max(previous, int(v.a_pos[0]));
    }
    // The text must also use the room it has: stopping far short of 32,767 would pass the other
    // checks.
    EXPECT_GT(previous, 32000);
    for (const std::uint16_t index : bucket.indices.vector()) {
        ASSERT_LT(index, bucket.vertices.elements());
    }
}
