#include <vlr/gfx/vertex_vector.hpp>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vlr {
namespace {

struct RewriteCase {
    const char* name;
    bool pendingBefore;
    // Each inner list is written after one beginRewrite, all within one rewrite.
    std::vector<std::vector<float>> writes;
    bool changed;
};

TEST(VertexVector, ARewriteIsAChangeOnlyWhenItsBytesDiffer) {
    const std::vector<float> held{1, 2, 3};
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
        vector.setDirty(testCase.pendingBefore);
        for (const auto& write : testCase.writes) {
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
    const std::vector<std::pair<float, bool>> steps{{2, true}, {2, false}, {1, true}, {1, false}};
    for (const auto& [value, changed] : steps) {
        vector.beginRewrite();
        vector.emplace_back(value);
        vector.finishRewrite();
        EXPECT_EQ(vector.isDirty(), changed) << value;
        vector.setDirty(false);
    }
}

TEST(VertexVector, FinishingWithoutARewriteChangesNothing) {
    gfx::VertexVector<float> vector;
    vector.emplace_back(1.0f);
    vector.finishRewrite();
    EXPECT_TRUE(vector.isDirty());
    vector.setDirty(false);
    vector.finishRewrite();
    EXPECT_FALSE(vector.isDirty());
}

} // namespace
} // namespace vlr
