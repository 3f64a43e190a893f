/*
 * Pins down the text that groups layers for layout: layers with the same layout-relevant fields
 * get equal keys, and a difference in any field tried here separates them. The key is a bracketed
 * list of type address, source, source layer, minimum and maximum zoom, visibility, filter and
 * layout properties, where an unset zoom leaves its place empty. It is computed from a layer's
 * implementation object, so the tests read baseImpl again after a setter has run.
 */
#include "style/model/layers/layer_test_util.hpp"

#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/tile/layout_grouping_key.hpp>

#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

// The decimal form that the key's first element takes. The address can differ from run to run, so
// expected keys are put together with this instead of being written out.
std::string typeAddress(const Layer& layer) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(layer.baseImpl->getTypeInfo()));
}

// Two layers made here differ at most in their id, and the id stays out of the key. Zooms and
// visibility keep their defaults for a test to set; nullopt from setJSON means the value was
// accepted.
std::unique_ptr<LineLayer> roadLine(const std::string& id) {
    auto layer = std::make_unique<LineLayer>(id, "streets");
    layer->setSourceLayer("roads");
    EXPECT_EQ(setJSON(*layer, "filter", R"(["==", ["get", "class"], "motorway"])"), std::nullopt);
    EXPECT_EQ(setJSON(*layer, "line-cap", R"("round")"), std::nullopt);
    return layer;
}

TEST(LayoutGroupingKey, EqualExactlyWhenLayoutFieldsAre) {
    struct Case {
        const char* what;
        std::function<void(Layer&)> change;
        bool shares;
    };
    // Parsing a filter again builds new objects, so the second case holds only if filters are
    // compared by what they write, not by identity.
    const Case cases[] = {
        {"a paint property", [](Layer& l) { setJSON(l, "line-color", R"("red")"); }, true},
        {"the same filter parsed again",
         [](Layer& l) { setJSON(l, "filter", R"(["==", ["get", "class"], "motorway"])"); }, true},
        {"the visibility", [](Layer& l) { l.setVisibility(VisibilityType::None); }, false},
        {"the minimum zoom", [](Layer& l) { l.setMinZoom(6); }, false},
        {"the maximum zoom", [](Layer& l) { l.setMaxZoom(6); }, false},
        {"the source layer", [](Layer& l) { l.setSourceLayer("paths"); }, false},
        {"the filter", [](Layer& l) { setJSON(l, "filter", R"(["==", ["get", "class"], "trunk"])"); }, false},
        {"a layout property", [](Layer& l) { setJSON(l, "line-join", R"("bevel")"); }, false},
    };
    for (const auto& c : cases) {
        auto casing = roadLine("casing");
        auto fill = roadLine("fill");
        // With 5 on both, the minimum zoom case replaces a value that is already written, and a
        // maximum of 6 still lies above the minimum.
        casing->setMinZoom(5);
        fill->setMinZoom(5);
        // Keyed before the change, as a tile's parse may have done: the key must not outlive it.
        EXPECT_EQ(layoutGroupingKey(*casing->baseImpl), layoutGroupingKey(*fill->baseImpl));
        c.change(*fill);
        EXPECT_EQ(layoutGroupingKey(*casing->baseImpl) == layoutGroupingKey(*fill->baseImpl), c.shares)
            << c.what << ": " << layoutGroupingKey(*casing->baseImpl) << " / "
            << layoutGroupingKey(*fill->baseImpl);
    }
}

TEST(LayoutGroupingKey, AWorkersImplementationKeepsItsKeyWhileTheLayerChanges) {
    auto layer = roadLine("casing");
    // A setter gives the layer a new implementation and leaves this one as it was, so whoever
    // holds it can go on using its key.
    const std::shared_ptr<const Layer::Impl> held = layer->baseImpl;
    const std::string before = layoutGroupingKey(*held);
    ASSERT_EQ(setJSON(*layer, "line-join", R"("bevel")"), std::nullopt);
    EXPECT_EQ(layoutGroupingKey(*held), before);
    EXPECT_NE(layoutGroupingKey(*layer->baseImpl), before);
    EXPECT_EQ(layoutGroupingKey(*layer->baseImpl), layoutGroupingKey(*layer->baseImpl));
}

TEST(LayoutGroupingKey, TypeEntersByIdentity) {
    LineLayer line("a", "streets");
    CircleLayer circle("a", "streets");
    EXPECT_NE(typeAddress(line), typeAddress(circle));
    // Neither sets a layout property: only the type tells them apart.
    EXPECT_EQ(layoutGroupingKey(*line.baseImpl), "[" + typeAddress(line) + R"(,"streets","",,,0,null,{}])");
    EXPECT_EQ(layoutGroupingKey(*circle.baseImpl),
              "[" + typeAddress(circle) + R"(,"streets","",,,0,null,{}])");
}

TEST(LayoutGroupingKey, WritesEachElement) {
    auto line = roadLine("road");
    line->setMinZoom(5);
    line->setMaxZoom(14.5f);
    line->setVisibility(VisibilityType::None);
    EXPECT_EQ(layoutGroupingKey(*line->baseImpl),
              "[" + typeAddress(*line) +
                  R"(,"streets","roads",5.0,14.5,1,["==",["get","class"],"motorway"],{"line-cap":"round"}])");

    // Names are escaped as JSON strings, so a quote or backslash inside one cannot end its element
    // early.
    CircleLayer quoted("q", "a\"b");
    quoted.setSourceLayer("c\\d");
    EXPECT_EQ(layoutGroupingKey(*quoted.baseImpl),
              "[" + typeAddress(quoted) + R"(,"a\"b","c\\d",,,0,null,{}])");
}

TEST(LayoutGroupingKey, TypeWithoutLayoutWritesNoLayoutElement) {
    BackgroundLayer background("background");
    EXPECT_EQ(layoutGroupingKey(*background.baseImpl), "[" + typeAddress(background) + R"(,"","",,,0,null])");
    // A whole number is still written with a decimal, 2.0, and the maximum zoom's place stays
    // empty between its commas.
    background.setMinZoom(2);
    EXPECT_EQ(layoutGroupingKey(*background.baseImpl),
              "[" + typeAddress(background) + R"(,"","",2.0,,0,null])");
}

TEST(LayoutGroupingKey, FilterElement) {
    const auto write = [](const Filter& filter) {
        rapidjson::StringBuffer buffer;
        expression::JSONWriter writer(buffer);
        layoutGroupingKeyFilter(writer, filter);
        return std::string(buffer.GetString());
    };
    EXPECT_EQ(write(Filter()), "null");
    auto line = roadLine("road");
    EXPECT_EQ(write(line->getFilter()), R"(["==",["get","class"],"motorway"])");
}

} // namespace
