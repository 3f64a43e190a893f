#include "style/model/layers/layer_test_util.hpp"

#include <vlr/renderer/layers/render_symbol_layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/transition_options.hpp>

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

using Properties = std::map<std::string, std::string>;

struct SymbolLayerFixture {
    explicit SymbolLayerFixture(const Properties& properties) {
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(setJSON(style, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(style.baseImpl));
        layer->transition(TransitionParameters{});
    }

    const EvaluatedSymbolLayer& evaluated() const {
        return static_cast<const EvaluatedSymbolLayer&>(*layer->getEvaluatedProperties());
    }

    style::SymbolLayer style{"labels", "source"};
    std::unique_ptr<RenderSymbolLayer> layer;
};

TEST(RenderSymbolLayer, RenderPassFollowsWhatCanShow) {
    const struct {
        Properties paint;
        std::uint8_t passes;
    } cases[] = {
        {{}, 2},
        {{{"icon-opacity", "0"}, {"text-opacity", "0"}}, 0},
        {{{"icon-opacity", "0"}}, 2},
        // Invisible colours and halos: nothing to draw.
        {{{"icon-color", "\"rgba(0,0,0,0)\""}, {"text-color", "\"rgba(0,0,0,0)\""}}, 0},
        {{{"icon-color", "\"rgba(0,0,0,0)\""},
          {"text-color", "\"rgba(0,0,0,0)\""},
          {"text-halo-color", "\"red\""}},
         2},
        // A data-driven opacity may be above 0 for some features.
        {{{"icon-opacity", "0"}, {"text-opacity", R"(["get", "o"])"}}, 2},
    };
    for (const auto& c : cases) {
        SymbolLayerFixture f(c.paint);
        f.layer->evaluate(EvaluationParameters(10));
        EXPECT_EQ(f.layer->getRenderPasses(), c.passes) << ::testing::PrintToString(c.paint);
        EXPECT_EQ(f.evaluated().renderPasses, c.passes);
    }
}

TEST(RenderSymbolLayer, EvaluatesOnlyWhatCanHaveChanged) {
    SymbolLayerFixture f(Properties{{"icon-opacity", R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 1])"},
                                    {"text-opacity", R"(["get", "o"])"},
                                    {"text-halo-width", "3"}});
    f.layer->evaluate(EvaluationParameters(5));
    const auto& first = f.evaluated().evaluated;
    ASSERT_TRUE(first.get<style::IconOpacity>().isConstant());
    EXPECT_FLOAT_EQ(first.get<style::IconOpacity>().asConstant(), 0.5f);
    const auto textOpacity = first.get<style::TextOpacity>();

    // The style changes the constant under the layer's feet; only a layer change re-reads it.
    ASSERT_EQ(setJSON(f.style, "text-halo-width", "7"), std::nullopt);
    f.layer->baseImpl = f.style.baseImpl;
    EvaluationParameters zoomed(8);
    zoomed.zoomChanged = true;
    f.layer->evaluate(zoomed);
    const auto& second = f.evaluated().evaluated;
    EXPECT_FLOAT_EQ(second.get<style::IconOpacity>().asConstant(), 0.8f);
    EXPECT_TRUE(second.get<style::TextOpacity>() == textOpacity);
    EXPECT_FLOAT_EQ(second.get<style::TextHaloWidth>().asConstant(), 3.0f);
}

TEST(RenderSymbolLayer, SectionColoursOverrideTheTextColour) {
    SymbolLayerFixture plain(Properties{{"text-field", R"(["format", "a", {}, "b", {"font-scale": 2}])"}});
    plain.layer->evaluate(EvaluationParameters(10));
    EXPECT_FALSE(plain.layer->hasFormatSectionOverrides());
    EXPECT_TRUE(plain.evaluated().evaluated.get<style::TextColor>().isConstant());

    // The layer's own colour is invisible; a section's colour may not be.
    const Properties hidden{{"text-color", "\"rgba(0,0,0,0)\""}, {"icon-opacity", "0"}};
    Properties withSections = hidden;
    withSections["text-field"] = R"(["format", "a", {}, "b", {"text-color": "red"}])";
    SymbolLayerFixture coloured(withSections);
    coloured.layer->evaluate(EvaluationParameters(10));
    EXPECT_TRUE(coloured.layer->hasFormatSectionOverrides());
    const auto& color = coloured.evaluated().evaluated.get<style::TextColor>();
    ASSERT_FALSE(color.isConstant());
    EXPECT_EQ(color.asExpression().getExpression().kind(),
              style::expression::ExpressionKind::FormatSectionOverride);
    EXPECT_EQ(coloured.layer->getRenderPasses(), 2);

    SymbolLayerFixture uncoloured(hidden);
    uncoloured.layer->evaluate(EvaluationParameters(10));
    EXPECT_EQ(uncoloured.layer->getRenderPasses(), 0);
}

TEST(RenderSymbolLayer, PlacementItemsGoInSortKeyOrder) {
    struct Range {
        float sortKey;
    };
    struct Item {
        int name;
        std::optional<Range> sortKeyRange;
    };
    // Three tiles with ranges 5, 1 and 5, then a bucket without a range.
    std::list<Item> list;
    insertBySortKey(list, Item{1, Range{5}});
    insertBySortKey(list, Item{2, Range{1}});
    insertBySortKey(list, Item{3, Range{5}});
    insertBySortKey(list, Item{4, std::nullopt});
    insertBySortKey(list, Item{5, Range{-1}});
    insertBySortKey(list, Item{6, Range{0}});
    std::vector<int> order;
    for (const Item& item : list) {
        order.push_back(item.name);
    }
    EXPECT_EQ(order, (std::vector<int>{5, 4, 6, 2, 1, 3}));
}

TEST(RenderSymbolLayer, TheFactoryMakesTheSymbolRenderLayer) {
    style::SymbolLayer style("labels", "source");
    auto layer = LayerManager::get().createRenderLayer(style.baseImpl);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(dynamic_cast<RenderSymbolLayer*>(layer.get()), nullptr);
    EXPECT_FALSE(layer->isCrossfading());
    EXPECT_FALSE(layer->hasTransition());
}

} // namespace
