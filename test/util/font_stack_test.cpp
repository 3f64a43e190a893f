/*
 * Checks joining strings, hashing a font stack and collecting the stacks that layers use. The hash
 * is compared with a combination worked out step by step in the test, which fixes its seed,
 * constant and shifts. Collection runs over two small layer classes, one that adds its stacks to
 * the set it is handed and one that leaves that hook to the base class.
 */
#include <vlr/style/layer_impl.hpp>
#include <vlr/util/font_stack.hpp>

#include <gtest/gtest.h>

#include <functional>

using vlr::FontStack;
using vlr::FontStackHasher;
using vlr::FontStackSet;

namespace {

TEST(FontStack, JoinPutsSeparatorOnlyBetweenNeighbours) {
    struct Case {
        std::vector<std::string> strings;
        std::string separator;
        std::string expected;
    };
    // An empty string still counts as an element: {"a", "", "c"} gets two separators in a row, and
    // two empty strings give a lone comma.
    const Case cases[] = {
        {{}, ",", ""},
        {{"Open Sans Regular"}, ",", "Open Sans Regular"},
        {{"Open Sans Regular", "Arial Unicode MS Regular"},
         ",",
         "Open Sans Regular,Arial Unicode MS Regular"},
        {{"a", "", "c"}, ", ", "a, , c"},
        {{"", ""}, ",", ","},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::util::join(c.strings, c.separator), c.expected);
    }
}

TEST(FontStack, HashCombinesNamesInOrder) {
    const FontStackHasher hash;
    // With no names to mix in, the hash stays at its starting value of 0.
    EXPECT_EQ(hash({}), 0u);

    const std::uint64_t a = std::hash<std::string>()("Open Sans Regular");
    const std::uint64_t b = std::hash<std::string>()("Arial Unicode MS Regular");
    // Repeats the mixing by hand, since std::hash values differ between standard libraries and
    // cannot be written as literals. In the first step both shifts of 0 vanish, leaving the
    // constant plus a; the second step mixes in shifts of that result, which makes the order
    // count.
    std::uint64_t expected = 0;
    expected ^= (expected << 6) + (expected >> 2) + 0x9e3779b9u + a;
    expected ^= (expected << 6) + (expected >> 2) + 0x9e3779b9u + b;
    EXPECT_EQ(hash({"Open Sans Regular", "Arial Unicode MS Regular"}), expected);

    // A plain XOR of the two name hashes would give both orders the same value.
    EXPECT_NE(hash({"Open Sans Regular", "Arial Unicode MS Regular"}),
              hash({"Arial Unicode MS Regular", "Open Sans Regular"}));
    EXPECT_NE(hash({"a"}), hash({"a", "a"}));
}

// Lives at namespace scope because getTypeInfo() hands out its address, which must stay valid as
// long as a layer may be asked for it.
const vlr::LayerTypeInfo testInfo{"test",
                                  vlr::LayerTypeInfo::Source::NotRequired,
                                  vlr::LayerTypeInfo::Pass3D::NotRequired,
                                  vlr::LayerTypeInfo::Layout::NotRequired,
                                  vlr::LayerTypeInfo::FadingTiles::NotRequired,
                                  vlr::LayerTypeInfo::CrossTileIndex::NotRequired,
                                  vlr::LayerTypeInfo::TileKind::NotRequired};

// A layer without fonts: it does not override populateFontStack, and the collection test relies on
// the base version adding nothing.
class PlainLayerImpl : public vlr::style::Layer::Impl {
public:
    PlainLayerImpl()
        : Impl("plain", "") {}
    bool hasLayoutDifference(const Impl&) const override { return false; }
    void stringifyLayout(vlr::style::expression::JSONWriter&) const override {}
    const vlr::LayerTypeInfo* getTypeInfo() const noexcept override { return &testInfo; }
};

class TextLayerImpl : public PlainLayerImpl {
public:
    explicit TextLayerImpl(std::vector<FontStack> stacks_)
        : stacks(std::move(stacks_)) {}
    // Inserts into the caller's set without clearing it, so stacks from several layers add up and
    // repeats drop out.
    void populateFontStack(FontStackSet& fontStacks) const override {
        fontStacks.insert(stacks.begin(), stacks.end());
    }

private:
    std::vector<FontStack> stacks;
};

TEST(FontStack, CollectGathersEveryLayersStacksOnceInOrder) {
    // {"Noto Sans"} comes from two layers, so four stacks go in and three remain. The plain layer
    // in between must not disturb the result.
    const std::vector<std::shared_ptr<const vlr::style::Layer::Impl>> layers = {
        std::make_shared<TextLayerImpl>(std::vector<FontStack>{{"Noto Sans"}, {"B"}}),
        std::make_shared<PlainLayerImpl>(),
        std::make_shared<TextLayerImpl>(std::vector<FontStack>{{"A", "Z"}, {"Noto Sans"}}),
    };
    const FontStackSet expected = {{"A", "Z"}, {"B"}, {"Noto Sans"}};
    EXPECT_EQ(vlr::collectFontStacks(layers), expected);
    EXPECT_TRUE(vlr::collectFontStacks({std::make_shared<PlainLayerImpl>()}).empty());
}

} // namespace
