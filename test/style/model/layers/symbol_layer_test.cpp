/*
 * Covers what only symbol layers have: the font stacks they need, and text sections that carry
 * their own colour. Such a section makes the layer's text colour matter for the layout, so the
 * implementation keeps a flag for it that has to follow the text field. The tests check the flag
 * itself, the layout comparisons that depend on it, and that comparing installed implementations
 * from several threads works while the layer is being edited.
 */
#include "layer_test_util.hpp"

#include <vlr/style/layers/symbol_layer.hpp>

#include <atomic>
#include <thread>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

FontStackSet fontStacksOf(const SymbolLayer& layer) {
    FontStackSet stacks;
    layer.baseImpl->populateFontStack(stacks);
    return stacks;
}

TEST(SymbolLayer, FontStacks) {
    SymbolLayer layer("labels", "streets");
    setJSON(layer, "text-font", R"(["Noto Sans Bold"])");
    // A font stack alone asks for nothing; the same layer yields it further down, once a text
    // field is set.
    EXPECT_TRUE(fontStacksOf(layer).empty()) << "no text, no fonts";

    SymbolLayer plain("labels", "streets");
    setJSON(plain, "text-field", R"("{name}")");
    // With a text field but no font set, the default stack is requested.
    EXPECT_EQ(fontStacksOf(plain), (FontStackSet{{"Open Sans Regular", "Arial Unicode MS Regular"}}));

    setJSON(layer, "text-field", R"("{name}")");
    EXPECT_EQ(fontStacksOf(layer), (FontStackSet{{"Noto Sans Bold"}}));

    // A lookup's outputs are the literal stacks and then the unknown feature value: the stacks
    // before it are collected, the warning stops the rest.
    ASSERT_EQ(
        setJSON(layer, "text-font",
                R"(["match", ["get", "kind"], "a", ["literal", ["A Font"]], "b", ["literal", ["B Font"]],
                          ["get", "font"]])"),
        std::nullopt);
    const FontStackSet stacks = fontStacksOf(layer);
    EXPECT_TRUE(stacks.count({"A Font"}));
    EXPECT_TRUE(stacks.count({"B Font"}));
    // Exactly two also shows that the stack set earlier is gone, replaced by the new expression.
    EXPECT_EQ(stacks.size(), 2u);
}

TEST(SymbolLayer, SectionColoursDecideLayoutDifferences) {
    struct Case {
        const char* textField;
        const char* firstColor;
        const char* secondColor;
        bool differs;
    };
    const char* coloured = R"(["format", "Main", {"text-color": "red"}])";
    const char* colouredByFeature = R"(["format", ["get", "name"], {"text-color": "red"}])";
    const char* zoomColor = R"(["interpolate", ["linear"], ["zoom"], 0, "blue", 10, "red"])";
    // A difference needs a section with its own colour and two unequal constant text colours.
    // Equal colours, a zoom expression on one side, or sections that only change the font scale
    // give none.
    const Case cases[] = {
        {coloured, R"("blue")", R"("green")", true},
        {colouredByFeature, R"("blue")", R"("green")", true},
        {coloured, R"("blue")", zoomColor, false},
        {coloured, R"("blue")", R"("blue")", false},
        {R"("Main")", R"("blue")", R"("green")", false},
        {R"(["format", "Main", {"font-scale": 2}])", R"("blue")", R"("green")", false},
    };
    for (const auto& c : cases) {
        // The ids differ on purpose of the setup only: rows that expect no difference show that an
        // id does not count as one.
        SymbolLayer a("a", "streets");
        SymbolLayer b("b", "streets");
        ASSERT_EQ(setJSON(a, "text-field", c.textField), std::nullopt) << c.textField;
        ASSERT_EQ(setJSON(b, "text-field", c.textField), std::nullopt) << c.textField;
        ASSERT_EQ(setJSON(a, "text-color", c.firstColor), std::nullopt);
        ASSERT_EQ(setJSON(b, "text-color", c.secondColor), std::nullopt);
        EXPECT_EQ(a.baseImpl->hasLayoutDifference(*b.baseImpl), c.differs)
            << c.textField << " " << c.secondColor;
    }
}

TEST(SymbolLayer, SectionAnswerFollowsTheTextField) {
    SymbolLayer layer("labels", "streets");
    EXPECT_FALSE(layer.impl().formatSectionOverrides);
    setJSON(layer, "text-field", R"(["format", "Main", {"text-color": "red"}])");
    EXPECT_TRUE(layer.impl().formatSectionOverrides);
    // Keeps the implementation with coloured sections alive after the next edit installs another
    // one.
    const auto coloured = layer.baseImpl;
    setJSON(layer, "text-field", R"("Main")");
    EXPECT_FALSE(layer.impl().formatSectionOverrides) << "a text field without section colours";
    EXPECT_TRUE(static_cast<const SymbolLayerImpl&>(*coloured).formatSectionOverrides)
        << "the installed implementation keeps its own answer";
    setJSON(layer, "text-field", R"(["format", "Main", {"text-color": "red"}])");
    EXPECT_TRUE(layer.cloneWithId("copy")->baseImpl.get() != nullptr);
    // The clone is a temporary that lives until the flag has been read, so its implementation is
    // still there for the cast.
    EXPECT_TRUE(
        static_cast<const SymbolLayerImpl&>(*layer.cloneWithId("copy")->baseImpl).formatSectionOverrides);
}

// Implementations are compared on other threads (the render side, the tile workers) while the
// map thread keeps editing the layer: the section answer is never written after installation.
TEST(SymbolLayer, SectionAnswerReadFromSeveralThreads) {
    SymbolLayer layer("labels", "streets");
    setJSON(layer, "text-field", R"(["format", ["get", "name"], {"text-color": "red"}])");
    setJSON(layer, "text-color", R"("blue")");
    SymbolLayer other("other", "streets");
    setJSON(other, "text-field", R"(["format", ["get", "name"], {"text-color": "red"}])");
    setJSON(other, "text-color", R"("green")");
    // The readers use these two shares and never layer.baseImpl, which the loop below replaces
    // while they run.
    const Immutable<Layer::Impl> shared = layer.baseImpl;
    const Immutable<Layer::Impl> compared = other.baseImpl;

    std::atomic<int> differences{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                if (shared->hasLayoutDifference(*compared) && compared->hasLayoutDifference(*shared)) {
                    ++differences;
                }
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        // The value alternates because setting the one already there would change nothing.
        setJSON(layer, "text-opacity", round % 2 ? "0.5" : "1");
    }
    for (auto& reader : readers) {
        // Joining comes before the count is read and before the locals captured by reference go
        // away.
        reader.join();
    }
    // Blue against green with a coloured section differs both ways, so each of the 4 readers has
    // to count all its 200 rounds, 800 in total.
    EXPECT_EQ(differences.load(), 4 * 200);
}

} // namespace
