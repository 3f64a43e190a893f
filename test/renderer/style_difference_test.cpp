/*
 * Checks how diffLayers sorts the layers of two lists into removed, added and changed maps keyed
 * by id. The helpers build immutable layers and lists and reduce a result map to its ids. Layers
 * count as equal when they are the same object, so tests reuse one pointer for an untouched layer
 * and build a second one with the same id for an edited layer.
 */
#include <vlr/renderer/style_difference.hpp>
#include <vlr/style/layers/background_layer.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {
namespace {

using style::BackgroundLayerImpl;
using LayerList = ImmutableList<style::Layer::Impl>;

// Each call creates a new object, so two calls with one id give layers that the difference treats
// as distinct.
Immutable<style::Layer::Impl> layer(const std::string& id) {
    return std::make_shared<const BackgroundLayerImpl>(id, "");
}

LayerList listOf(std::vector<Immutable<style::Layer::Impl>> layers) {
    return std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(std::move(layers));
}

// A template because the maps differ in their values: changed holds a before and after pair, while
// only the keys matter here.
template <class Map> std::set<std::string> keysOf(const Map& map) {
    std::set<std::string> keys;
    for (const auto& entry : map) {
        keys.insert(entry.first);
    }
    return keys;
}

TEST(StyleDifference, RemovedMiddleItemLeavesTheOthersUnchanged) {
    const auto a = layer("a");
    const auto b = layer("b");
    const auto c = layer("c");
    const auto diff = diffLayers(listOf({a, b, c}), listOf({a, c}));
    EXPECT_EQ(keysOf(diff.removed), std::set<std::string>{"b"});
    EXPECT_TRUE(diff.added.empty());
    EXPECT_TRUE(diff.changed.empty());
}

// Only one of the two can stay in a common order; the other is reported as both removed and added.
// Which one moves is left open, so the test compares the two key sets with each other. It is not a
// change, because its object is the same.
TEST(StyleDifference, SwappedItemsMatchOneAndReplaceTheOther) {
    const auto a = layer("a");
    const auto b = layer("b");
    const auto diff = diffLayers(listOf({a, b}), listOf({b, a}));
    ASSERT_EQ(diff.removed.size(), 1u);
    ASSERT_EQ(diff.added.size(), 1u);
    EXPECT_EQ(keysOf(diff.removed), keysOf(diff.added));
    EXPECT_TRUE(diff.changed.empty());
}

TEST(StyleDifference, ComparesByIdentity) {
    const auto a = layer("a");
    const auto b = layer("b");
    const auto edited = layer("b");
    const auto list = listOf({a, b});

    struct Row {
        const char* name;
        LayerList before;
        LayerList after;
        // The rows below fill these three sets by position, in this order.
        std::set<std::string> added, removed, changed;
    };
    const std::vector<Row> rows{
        {"same list", list, list, {}, {}, {}},
        {"equal content", listOf({a, b}), listOf({a, b}), {}, {}, {}},
        {"edited item", listOf({a, b}), listOf({a, edited}), {}, {}, {"b"}},
        {"from empty", listOf({}), listOf({a, b}), {"a", "b"}, {}, {}},
        {"to empty", listOf({a, b}), listOf({}), {}, {"a", "b"}, {}},
        {"from none", nullptr, listOf({a}), {"a"}, {}, {}},
        {"both empty", listOf({}), listOf({}), {}, {}, {}},
    };
    for (const auto& row : rows) {
        const auto diff = diffLayers(row.before, row.after);
        EXPECT_EQ(keysOf(diff.added), row.added) << row.name;
        EXPECT_EQ(keysOf(diff.removed), row.removed) << row.name;
        EXPECT_EQ(keysOf(diff.changed), row.changed) << row.name;
    }
    const auto diff = diffLayers(listOf({a, b}), listOf({a, edited}));
    // Both entries have the id b, so the pointers are what tells the old layer from the new one.
    EXPECT_EQ(diff.changed.at("b").before, b);
    EXPECT_EQ(diff.changed.at("b").after, edited);
}

TEST(StyleDifference, LongListsKeepTheirCommonRun) {
    std::vector<Immutable<style::Layer::Impl>> before;
    for (int i = 0; i < 50; ++i) {
        before.push_back(layer("l" + std::to_string(i)));
    }
    auto after = before;
    // Removes l10, which shifts the later layers down by one: index 30 then holds l31, and the new
    // layer lands between l30 and l31. The 49 remaining originals keep their order and must not be
    // reported.
    after.erase(after.begin() + 10);
    after.insert(after.begin() + 30, layer("new"));
    after.push_back(layer("last"));
    const auto diff = diffLayers(listOf(before), listOf(after));
    EXPECT_EQ(keysOf(diff.removed), std::set<std::string>{"l10"});
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(keysOf(diff.added), (std::set<std::string>{"new", "last"}));
    EXPECT_TRUE(diff.changed.empty());
}

TEST(StyleDifference, LayoutDifferenceOfAddedChangedAndOtherLayers) {
    const auto a = layer("a");
    const auto b = layer("b");
    const auto b2 = layer("b");
    // Here a is added and b is changed, as b2 is another object with the same id; c occurs in
    // neither list.
    const auto diff = diffLayers(listOf({b}), listOf({a, b2}));
    EXPECT_TRUE(diff.hasLayoutDifference("a"));
    // A background layer lays nothing out.
    EXPECT_FALSE(diff.hasLayoutDifference("b"));
    EXPECT_FALSE(diff.hasLayoutDifference("c"));
}

} // namespace
} // namespace vlr
