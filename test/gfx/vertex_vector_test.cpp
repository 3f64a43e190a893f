/*
 * Checks the contents of vertex and index vectors together with their dirty flag, which says that
 * there is something new to upload. Adding elements sets the flag and setDirty(false) clears it,
 * so a test clears it first to see what one step does. A rewrite runs from beginRewrite, which
 * empties the vector, through new appends to finishRewrite, which decides whether the result
 * differs from what was held before.
 */
#include <vlr/gfx/vertex_vector.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vlr {
namespace {

struct RewriteCase {
    const char* name;
    // The dirty flag before the rewrite. When it is set, even a rewrite with equal bytes must
    // leave it set, or the earlier change would not be uploaded.
    bool pendingBefore;
    // Each inner list is written after one beginRewrite, all within one rewrite.
    std::vector<std::vector<float>> writes;
    // The dirty flag expected after finishRewrite.
    bool changed;
};

TEST(VertexVector, ARewriteIsAChangeOnlyWhenItsBytesDiffer) {
    const std::vector<float> held{1, 2, 3};
    // The row with nothing written holds one empty list, not none: beginRewrite still runs once,
    // and writes.back() has an element to return.
    const std::vector<RewriteCase> cases{
        {"the same values", false, {{1, 2, 3}}, false},
        {"one value differs", false, {{1, 2, 4}}, true},
        {"fewer values", false, {{1, 2}}, true},
        {"more values", false, {{1, 2, 3, 3}}, true},
        {"nothing written", false, {{}}, true},
        {"a change was pending", true, {{1, 2, 3}}, true},
        {"begun twice, ending as held", false, {{5}, {1, 2, 3}}, false},
        {"begun twice, ending otherwise", false, {{1, 2, 3}, {5}}, true},
        {"the sign of zero", false, {{1, 2, -0.0f}}, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        gfx::VertexVector<float> vector;
        for (const float value : held) {
            vector.emplace_back(value);
        }
        // The appends above have set the flag, so it is put into the state the row asks for.
        vector.setDirty(testCase.pendingBefore);
        for (const auto& write : testCase.writes) {
            // A second beginRewrite must not take the half-written contents as the ones to compare
            // with. Writing 5, beginning again and writing 1, 2, 3 counts as no change, since 1,
            // 2, 3 was held before the first begin.
            vector.beginRewrite();
            EXPECT_TRUE(vector.empty());
            for (const float value : write) {
                vector.emplace_back(value);
            }
        }
        vector.finishRewrite();
        EXPECT_EQ(vector.isDirty(), testCase.changed);
        EXPECT_EQ(vector.vector(), testCase.writes.back());
    }
}

TEST(VertexVector, EachRewriteComparesWithTheOneBefore) {
    gfx::VertexVector<float> vector;
    vector.emplace_back(1.0f);
    vector.setDirty(false);
    // The vector starts out holding 1. Going from 2 back to 1 is a change although 1 was held at
    // first, because each step is compared with the step before it.
    const std::vector<std::pair<float, bool>> steps{{2, true}, {2, false}, {1, true}, {1, false}};
    for (const auto& [value, changed] : steps) {
        vector.beginRewrite();
        vector.emplace_back(value);
        vector.finishRewrite();
        EXPECT_EQ(vector.isDirty(), changed) << value;
        // A change left pending would carry over and make the next step look changed too.
        vector.setDirty(false);
    }
}

TEST(VertexVector, FinishingWithoutARewriteChangesNothing) {
    gfx::VertexVector<float> vector;
    vector.emplace_back(1.0f);
    // With no beginRewrite before it, finishRewrite must leave the flag as it is, in either state:
    // still dirty after the append, still clean once cleared.
    vector.finishRewrite();
    EXPECT_TRUE(vector.isDirty());
    vector.setDirty(false);
    vector.finishRewrite();
    EXPECT_FALSE(vector.isDirty());
}

struct AppendCase {
    const char* name;
    std::size_t copies;
    // Adding no copies alters nothing, so the flag must stay clear and cause no needless upload.
    bool dirty;
};

TEST(VertexVector, AppendedCopiesFollowTheHeldElements) {
    const std::vector<AppendCase> cases{
        {"none", 0, false},
        {"one", 1, true},
        {"past the capacity", 100, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        gfx::VertexVector<float> vector;
        vector.append(1.0f, 2.0f);
        vector.setDirty(false);
        vector.appendCopies(testCase.copies, 7.0f);
        std::vector<float> expected{1, 2};
        expected.insert(expected.end(), testCase.copies, 7.0f);
        EXPECT_EQ(vector.vector(), expected);
        EXPECT_EQ(vector.isDirty(), testCase.dirty);
    }
}

// Blocks of a few elements must not reallocate for every block, and must keep what came before.
TEST(VertexVector, BlockAppendsGrowByDoubling) {
    gfx::VertexVector<int> vertices;
    gfx::TriangleIndexVector triangles;
    std::size_t vertexGrowths = 0;
    std::size_t indexGrowths = 0;
    const int quads = 10000;
    for (int i = 0; i < quads; ++i) {
        // A capacity that differs after the append means that the storage was reallocated.
        // Doubling from 4 vertices to 40,000 takes 14 steps, and from 6 indices to 60,000 also 14,
        // while growing for each block would take thousands. The limit of 20 lies between the two.
        const std::size_t vertexCapacity = vertices.vector().capacity();
        const std::size_t indexCapacity = triangles.vector().capacity();
        vertices.append(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3);
        // The highest vertex number is 4 × 9999 + 3 = 39,999, which fits in 16 bits, so no index
        // wraps.
        const auto at = [i](int k) { return static_cast<std::uint16_t>(4 * i + k); };
        triangles.emplace_back(at(0), at(1), at(2), at(1), at(2), at(3));
        vertexGrowths += vertices.vector().capacity() != vertexCapacity;
        indexGrowths += triangles.vector().capacity() != indexCapacity;
    }
    EXPECT_LE(vertexGrowths, 20u);
    EXPECT_LE(indexGrowths, 20u);
    ASSERT_EQ(vertices.elements(), 4u * quads);
    // The elements counted here are single indices, six for a quad, not triangles.
    ASSERT_EQ(triangles.elements(), 6u * quads);
    for (int i = 0; i < 4 * quads; ++i) {
        ASSERT_EQ(vertices.at(static_cast<std::size_t>(i)), i);
    }
    const std::vector<int> pattern{0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6 * quads; ++i) {
        // Position 9, for example, belongs to quad 9 / 6 = 1 and to pattern entry 9 % 6 = 3, which
        // is 1, so the index there is 4 + 1 = 5.
        ASSERT_EQ(triangles.vector()[static_cast<std::size_t>(i)],
                  static_cast<std::uint16_t>(4 * (i / 6) + pattern[static_cast<std::size_t>(i % 6)]))
            << i;
    }
}

// A run made by extend and written through its pointer lands after what was held, also when making
// it moves the storage, and is a change to upload.
TEST(VertexVector, ExtendedRunsFollowTheHeldElements) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{100}}) {
        SCOPED_TRACE(n);
        gfx::VertexVector<int> vertices;
        gfx::LineIndexVector lines;
        vertices.append(-1, -2);
        lines.emplace_back(7, 8);
        vertices.setDirty(false);
        lines.setDirty(false);
        // Both pointers are used before anything else is added, since later growth could move the
        // storage and leave them dangling. The count is in elements: for the lines, n = 1 adds one
        // index, not a pair.
        int* out = vertices.extend(n);
        std::uint16_t* indices = lines.extend(n);
        std::vector<int> expectedVertices{-1, -2};
        std::vector<std::uint16_t> expectedIndices{7, 8};
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<int>(i);
            indices[i] = static_cast<std::uint16_t>(100 + i);
            expectedVertices.push_back(static_cast<int>(i));
            expectedIndices.push_back(static_cast<std::uint16_t>(100 + i));
        }
        EXPECT_EQ(vertices.vector(), expectedVertices);
        EXPECT_EQ(lines.vector(), expectedIndices);
        EXPECT_TRUE(vertices.isDirty());
        EXPECT_TRUE(lines.isDirty());
    }
}

TEST(IndexVector, EveryAppendMarksTheVectorChanged) {
    gfx::TriangleIndexVector triangles;
    gfx::LineIndexVector lines;
    triangles.setDirty(false);
    triangles.emplace_back(0, 1, 2);
    EXPECT_TRUE(triangles.isDirty());
    // Cleared again, so that the append of six indices has to set the flag by itself.
    triangles.setDirty(false);
    triangles.emplace_back(0, 1, 2, 1, 2, 3);
    EXPECT_TRUE(triangles.isDirty());
    EXPECT_EQ(triangles.vector(), (std::vector<std::uint16_t>{0, 1, 2, 0, 1, 2, 1, 2, 3}));
    lines.setDirty(false);
    lines.emplace_back(4, 5);
    EXPECT_TRUE(lines.isDirty());
    EXPECT_EQ(lines.vector(), (std::vector<std::uint16_t>{4, 5}));
}

} // namespace
} // namespace vlr
