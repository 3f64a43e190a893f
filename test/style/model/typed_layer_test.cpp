/*
 * Drives a typed layer through a small layer type: JSON text goes in by property name, and the
 * result is checked as a property value, as serialized members, in a clone and in a layout key.
 * Holders of a layer's implementation see it as const, so several tests keep a second reference
 * and compare pointers to tell whether a change was made, refused or copied. An observer counts
 * the notifications. Each test builds its own layers, so no state passes between them.
 */
#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/transition_options.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/style/typed_layer.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <string>

using namespace vlr;
using namespace vlr::style;

namespace {

// A layer type of the tests, with one property of each kind the mechanism treats differently.
struct TestColor : DataDrivenPaintProperty<Color> {
    static constexpr const char* name = "test-color";
    static Color defaultValue() { return {0, 0, 0, 1}; }
};
struct TestOpacity : PaintProperty<float> {
    static constexpr const char* name = "test-opacity";
    static float defaultValue() { return 1.0f; }
};
struct TestAnchor : PaintProperty<TranslateAnchorType> {
    static constexpr const char* name = "test-anchor";
    static TranslateAnchorType defaultValue() { return TranslateAnchorType::Map; }
};
struct TestCap : LayoutProperty<LineCapType> {
    static constexpr const char* name = "test-cap";
};
struct TestField : DataDrivenLayoutProperty<expression::Formatted> {
    static constexpr const char* name = "test-field";
    // Makes the text "{name} road" an expression that reads the feature instead of a constant.
    static constexpr bool ConvertTokens = true;
};

// getTypeInfo hands out this object's address, so it has to live as long as the layers do; at
// namespace scope it outlasts those the tests make. Its first member is what serialize writes as
// the type.
const LayerTypeInfo testInfo{"test",
                             LayerTypeInfo::Source::Required,
                             LayerTypeInfo::Pass3D::NotRequired,
                             LayerTypeInfo::Layout::Required,
                             LayerTypeInfo::FadingTiles::NotRequired,
                             LayerTypeInfo::CrossTileIndex::NotRequired,
                             LayerTypeInfo::TileKind::Geometry};

// The order of the layout property list matters: stringifyLayout writes the values in that order
// without names, so TestField comes before TestCap in the key.
class TestLayerImpl final : public Layer::Impl {
public:
    using PaintProperties = style::PaintProperties<TestOpacity, TestColor, TestAnchor>;
    using LayoutProperties = style::LayoutProperties<TestField, TestCap>;

    TestLayerImpl(std::string id_, std::string source_)
        : Layer::Impl(std::move(id_), std::move(source_)) {}
    TestLayerImpl(const TestLayerImpl&) = default;

    // The cast is unchecked, so the other implementation must be of the same layer type.
    // Data-driven paint counts along with layout: a constant opacity of 0.25 against an unset one
    // is no difference, while a colour of ["get", "color"] against an unset one is.
    bool hasLayoutDifference(const Layer::Impl& other) const override {
        const auto& impl = static_cast<const TestLayerImpl&>(other);
        return !(layout == impl.layout) || paint.hasDataDrivenPropertyDifference(impl.paint);
    }
    void stringifyLayout(expression::JSONWriter& writer) const override { layout.stringify(writer); }
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &testInfo; }

    PaintProperties::Transitionable paint;
    LayoutProperties::Unevaluated layout;
};

class TestLayer final : public TypedLayer<TestLayer, TestLayerImpl> {
public:
    TestLayer(std::string id, std::string source)
        : TypedLayer(std::make_shared<const TestLayerImpl>(std::move(id), std::move(source))) {}
    explicit TestLayer(Immutable<TestLayerImpl> impl)
        : TypedLayer(std::move(impl)) {}
};

class CountingObserver final : public LayerObserver {
public:
    void onLayerChanged(Layer&) override { ++changes; }
    int changes = 0;
};

// Returns the error message, or nothing on success. Text that doesn't parse fails the test without
// stopping it.
std::optional<std::string> set(Layer& layer, const std::string& name, const std::string& text) {
    rapidjson::Document document;
    // The iterative parser keeps its nesting on the heap, so deeply nested text doesn't use up the
    // call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    auto error = layer.setProperty(name, conversion::GenericValue(document));
    return error ? std::optional<std::string>(error->message) : std::nullopt;
}

// Members of an object come out in the hash map's order, so comparing this text suits objects of
// at most one member.
std::string jsonText(const vlr::Value& value) {
    return expression::stringifyJSON(expression::fromFeatureValue(value));
}

TEST(TypedLayer, SetAndReadBackByName) {
    using Kind = StyleProperty::Kind;
    struct Case {
        const char* name;
        const char* json;
        Kind kind;
        const char* readBack;
        int changes;
    };
    // A colour has no JSON form of its own, so the constant "#ff0000" reads back as an expression,
    // ["rgba",255,0,0,1], and an expression for a colour comes back wrapped in to-color.
    // Transitions are stored without telling the observer, hence 0 changes, and an empty
    // transition object reads back like one that was not set.
    const Case cases[] = {
        {"test-opacity", "0.5", Kind::Constant, "0.5", 1},
        {"test-color", R"("#ff0000")", Kind::Expression, R"(["rgba",255,0,0,1])", 1},
        {"test-color", R"(["get", "color"])", Kind::Expression, R"(["to-color",["get","color"]])", 1},
        {"test-anchor", R"("viewport")", Kind::Constant, R"("viewport")", 1},
        {"test-cap", R"("square")", Kind::Constant, R"("square")", 1},
        {"test-opacity-transition", R"({"duration": 300, "delay": 10})", Kind::Transition,
         R"({"delay":10,"duration":300})", 0},
        {"test-color-transition", R"({})", Kind::Undefined, "null", 0},
    };
    for (const auto& c : cases) {
        TestLayer layer("a", "s");
        CountingObserver observer;
        layer.setObserver(&observer);
        ASSERT_EQ(set(layer, c.name, c.json), std::nullopt) << c.name << " " << c.json;
        EXPECT_EQ(observer.changes, c.changes) << c.name;
        const StyleProperty property = layer.getProperty(c.name);
        EXPECT_EQ(property.kind, c.kind) << c.name;
        if (c.kind == Kind::Transition) {
            // Object member order is the hash map's.
            const auto& members = property.value.get<PropertyMap>();
            EXPECT_EQ(members.at("duration"), vlr::Value(std::int64_t(300)));
            EXPECT_EQ(members.at("delay"), vlr::Value(std::int64_t(10)));
        } else {
            EXPECT_EQ(jsonText(property.value), c.readBack) << c.name;
        }
        // The same value again changes nothing.
        const auto current = layer.baseImpl;
        ASSERT_EQ(set(layer, c.name, c.json), std::nullopt);
        // Checked for the values that notify; transitions are left out. Since current holds the
        // implementation too, a write would go to a copy and the pointers would differ.
        if (c.changes) {
            EXPECT_EQ(layer.baseImpl, current) << c.name;
            EXPECT_EQ(observer.changes, c.changes) << c.name;
        }
    }
}

TEST(TypedLayer, RefusedValuesChangeNothing) {
    struct Case {
        const char* name;
        const char* json;
        const char* error;
    };
    // The rows fail at different steps: reading the value, the lack of data-driven support, the
    // enumeration names, the transition object and its members, and last the property name, which
    // must match in case too.
    const Case cases[] = {
        {"test-opacity", R"("half")", "value must be a number"},
        {"test-color", R"("not a colour")", "value must be a valid color"},
        {"test-opacity", R"(["get", "opacity"])", "data expressions not supported"},
        {"test-cap", R"("pointy")", "value must be a valid enumeration value"},
        {"test-opacity-transition", "3", "transition must be an object"},
        {"test-opacity-transition", R"({"duration": "long"})", "duration must be a number"},
        {"test-width", "1", "layer doesn't support this property"},
        {"Test-opacity", "1", "layer doesn't support this property"},
    };
    for (const auto& c : cases) {
        TestLayer layer("a", "s");
        CountingObserver observer;
        layer.setObserver(&observer);
        const auto before = layer.baseImpl;
        EXPECT_EQ(set(layer, c.name, c.json), std::optional<std::string>(c.error)) << c.name << " " << c.json;
        EXPECT_EQ(layer.baseImpl, before) << c.name;
        EXPECT_EQ(observer.changes, 0) << c.name;
    }
}

TEST(TypedLayer, TokensOnlyWhereThePropertySaysSo) {
    TestLayer layer("a", "s");
    ASSERT_EQ(set(layer, "test-field", R"("{name} road")"), std::nullopt);
    EXPECT_TRUE(layer.getLayout<TestField>().isExpression());
    EXPECT_FALSE(layer.getLayout<TestField>().asExpression().isFeatureConstant());
}

TEST(TypedLayer, ReadsUnsetAndBaseNamesAsUndefined) {
    TestLayer layer("a", "s");
    // The names visibility and filter belong to the base layer, and getProperty answers them like
    // the unknown name nope: undefined, with an empty value and no error.
    for (const char* name :
         {"test-opacity", "test-opacity-transition", "test-cap", "visibility", "filter", "nope"}) {
        const StyleProperty property = layer.getProperty(name);
        EXPECT_EQ(property.kind, StyleProperty::Kind::Undefined) << name;
        EXPECT_EQ(property.value, vlr::Value()) << name;
    }
}

TEST(TypedLayer, SerializesPaintAndLayoutApart) {
    TestLayer layer("a", "s");
    layer.setVisibility(VisibilityType::None);
    set(layer, "test-opacity", "0.5");
    set(layer, "test-opacity-transition", R"({"duration": 100})");
    set(layer, "test-cap", R"("butt")");
    const auto members = layer.serialize().get<PropertyMap>();
    EXPECT_EQ(members.at("id"), vlr::Value(std::string("a")));
    EXPECT_EQ(members.at("type"), vlr::Value(std::string("test")));
    const auto& paint = members.at("paint").get<PropertyMap>();
    // The value and its transition are two members; the colour and the anchor were not set and are
    // left out. A refused set above would also show in this count.
    EXPECT_EQ(paint.size(), 2u);
    EXPECT_EQ(paint.at("test-opacity"), vlr::Value(0.5));
    EXPECT_EQ(jsonText(paint.at("test-opacity-transition")), R"({"duration":100})");
    const auto& layout = members.at("layout").get<PropertyMap>();
    EXPECT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout.at("visibility"), vlr::Value(std::string("none")));
    EXPECT_EQ(layout.at("test-cap"), vlr::Value(std::string("butt")));
}

TEST(TypedLayer, ClonesKeepLayoutAndDropPaint) {
    TestLayer layer("a", "s");
    layer.setSourceLayer("roads");
    layer.setMinZoom(3.0f);
    set(layer, "test-opacity", "0.5");
    set(layer, "test-opacity-transition", R"({"duration": 100})");
    set(layer, "test-cap", R"("butt")");
    // The clone takes the base settings and the layout under the new id, while paint values and
    // transitions both start unset.
    const auto clone = layer.cloneWithId("b");
    EXPECT_EQ(clone->getID(), "b");
    EXPECT_EQ(clone->getSourceID(), "s");
    EXPECT_EQ(clone->getSourceLayer(), "roads");
    EXPECT_EQ(clone->getMinZoom(), 3.0f);
    EXPECT_EQ(clone->getProperty("test-opacity").kind, StyleProperty::Kind::Undefined);
    EXPECT_EQ(clone->getProperty("test-opacity-transition").kind, StyleProperty::Kind::Undefined);
    EXPECT_EQ(clone->getProperty("test-cap").value, vlr::Value(std::string("butt")));
    EXPECT_EQ(layer.getProperty("test-opacity").value, vlr::Value(0.5)) << "the original keeps its paint";
}

TEST(TypedLayer, LayoutDifferenceAndKey) {
    TestLayer a("a", "s");
    TestLayer b("b", "s");
    EXPECT_FALSE(a.baseImpl->hasLayoutDifference(*b.baseImpl));
    set(b, "test-opacity", "0.25");
    EXPECT_FALSE(a.baseImpl->hasLayoutDifference(*b.baseImpl)) << "a constant paint value keeps the buckets";
    set(b, "test-color", R"(["get", "color"])");
    EXPECT_TRUE(a.baseImpl->hasLayoutDifference(*b.baseImpl));
    set(a, "test-cap", R"("square")");

    rapidjson::StringBuffer buffer;
    expression::JSONWriter writer(buffer);
    // stringifyLayout writes bare values, so the caller has to open and close the array around
    // them.
    writer.StartArray();
    a.baseImpl->stringifyLayout(writer);
    writer.EndArray();
    // The null is the unset test-field, which keeps its place so that the value after it can't be
    // taken for another property's.
    EXPECT_STREQ(buffer.GetString(), R"([null,"square"])");
}

} // namespace

TEST(TypedLayer, ChangesNeverReachAnImplementationHeldElsewhere) {
    TestLayer layer("a", "s");
    // The first change copies the implementation it was made with; with no other holder, later
    // changes are made in that copy.
    const Immutable<Layer::Impl> made = layer.baseImpl;
    ASSERT_EQ(set(layer, "test-opacity", "0.5"), std::nullopt);
    EXPECT_NE(layer.baseImpl, made);
    // A plain pointer, because another Immutable would count as a holder and make the next change
    // copy.
    const Layer::Impl* own = layer.baseImpl.get();
    ASSERT_EQ(set(layer, "test-cap", R"("round")"), std::nullopt);
    layer.setFilter(Filter());
    layer.setMinZoom(3);
    EXPECT_EQ(layer.baseImpl.get(), own);

    // A snapshot keeps what it saw, whatever the layer takes afterwards: paint, layout, base.
    const Immutable<Layer::Impl> snapshot = layer.baseImpl;
    // This change copies because of the snapshot; the ones after it go on in the layer's new copy.
    ASSERT_EQ(set(layer, "test-opacity", "0.25"), std::nullopt);
    ASSERT_EQ(set(layer, "test-cap", R"("square")"), std::nullopt);
    layer.setMinZoom(5);
    layer.setSourceLayer("other");
    EXPECT_NE(layer.baseImpl, snapshot);
    const auto& seen = static_cast<const TestLayerImpl&>(*snapshot);
    // A paint entry carries its value beside its transition, hence the extra member; a layout
    // entry is the value itself. Halves and quarters are exact in binary, so the floats compare
    // equal.
    EXPECT_EQ(seen.paint.get<TestOpacity>().value.asConstant(), 0.5f);
    EXPECT_EQ(seen.layout.get<TestCap>().asConstant(), LineCapType::Round);
    EXPECT_EQ(seen.minZoom, 3.0f);
    EXPECT_EQ(seen.sourceLayer, "");
    EXPECT_EQ(layer.getPaint<TestOpacity>().asConstant(), 0.25f);
    EXPECT_EQ(layer.getMinZoom(), 5.0f);

    // An implementation handed in from outside is copied, never written.
    auto handed = std::make_shared<const TestLayerImpl>("b", "s");
    TestLayer adopted(handed);
    ASSERT_EQ(set(adopted, "test-opacity", "0.75"), std::nullopt);
    EXPECT_TRUE(handed->paint.get<TestOpacity>().value.isUndefined());
    EXPECT_EQ(adopted.getPaint<TestOpacity>().asConstant(), 0.75f);
}
