/*
 * Declares style parameters in QML and follows them from their Style element into a GeoMapState,
 * and in the last test on into a Map. Style is handled as a plain QObject here: its counters are
 * read as dynamic properties and its methods are called by name. Binding a geo map hands over the
 * parameters the style holds; from then on additions, updates, removals and deletions show in the
 * state's parameter list or its count of pending changes. The engine is declared first in each
 * test, so it outlives the objects created from it.
 */
#include "geo_map_state.hpp"

#include "support/log_lines.hpp"

#include <QVellora/filter_parameter.hpp>
#include <QVellora/image_parameter.hpp>
#include <QVellora/layer_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>
#include <QVellora/source_parameter.hpp>
#include <QVellora/style_change.hpp>
#include <QVellora/style_parameter.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using QVellora::StyleParameter;

namespace {

// The counters let tests observe signals from outside. Four elements count updates: object, layer,
// filter and image. Only text and image count readiness, so creating the document should leave
// readies at 2. The handler in text adds one only if the signal's argument is the element itself.
// A source and a layer share the style id "shapes", which is why the tests look elements up by
// objectName.
const QByteArray styleDocument = R"(
import Vellora.Location 4.0
Style {
    id: style
    property int updates: 0
    property int readies: 0
    SourceParameter {
        objectName: "object"
        styleId: "shapes"
        type: "geojson"
        property var data: ({"type": "Point", "coordinates": [1, 2]})
        onUpdated: style.updates++
    }
    SourceParameter {
        objectName: "text"
        styleId: "text"
        type: "geojson"
        property string data: '{"type": "Point", "coordinates": [3, 4]}'
        onReady: function(parameter) { if (parameter === this) style.readies++ }
    }
    LayerParameter {
        objectName: "layer"
        styleId: "shapes"
        type: "circle"
        property string source: "shapes"
        layout: {"visibility": "visible"}
        paint: {"circleColor": "red", "circleRadius": 4}
        onUpdated: style.updates++
    }
    FilterParameter {
        objectName: "filter"
        styleId: "countries"
        expression: ["==", ["get", "continent"], "Asia"]
        onUpdated: style.updates++
    }
    ImageParameter {
        objectName: "image"
        styleId: "icon"
        source: ":/icon.png"
        onUpdated: style.updates++
        onReady: style.readies++
    }
})";

// The import path has to be in place before setData, which resolves the document's import. The
// component may die on return, since the created object does not depend on it. A failed creation
// is reported here with the component's errors but still returns null, so callers assert the
// pointer before using it.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml) {
    engine.addImportPath(QStringLiteral(VELLORA_QML_IMPORT_PATH));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

// Q_ARG matches by the spelled type name, so it must equal the one in the method's signature.
// invokeMethod returns false if nothing matches. The assertion then leaves just this helper, and
// the calling test goes on.
void bind(QObject* style, QVellora::GeoMapState* state) {
    ASSERT_TRUE(QMetaObject::invokeMethod(style, "setGeoMap", Q_ARG(QVellora::GeoMapState*, state)));
}

// The parameter is taken as the base pointer, so that a LayerParameter, for instance, is converted
// before Q_ARG labels it with the base type's name.
void call(QObject* style, const char* method, StyleParameter* parameter) {
    ASSERT_TRUE(QMetaObject::invokeMethod(style, method, Q_ARG(QVellora::StyleParameter*, parameter)));
}

} // namespace

TEST(LocationStyleParameters, ElementsCarryTheirProperties) {
    QQmlEngine engine;
    auto style = create(engine, styleDocument);
    ASSERT_TRUE(style);
    EXPECT_NE(qobject_cast<QQuickItem*>(style.get()), nullptr);

    // findChild needs both the C++ type and the objectName to match and otherwise gives null, so
    // the joint assertion below also proves that each QML element made the expected class.
    auto* object = style->findChild<QVellora::SourceParameter*>(QStringLiteral("object"));
    auto* text = style->findChild<QVellora::SourceParameter*>(QStringLiteral("text"));
    auto* layer = style->findChild<QVellora::LayerParameter*>(QStringLiteral("layer"));
    auto* filter = style->findChild<QVellora::FilterParameter*>(QStringLiteral("filter"));
    auto* image = style->findChild<QVellora::ImageParameter*>(QStringLiteral("image"));
    ASSERT_TRUE(object && text && layer && filter && image);
    // The list type is spelled out because the five pointers have different types, from which a
    // braced list cannot deduce one.
    for (StyleParameter* parameter :
         std::initializer_list<StyleParameter*>{object, text, layer, filter, image}) {
        EXPECT_TRUE(parameter->isReady()) << parameter->objectName().toStdString();
        EXPECT_EQ(parameter->parent(), style.get());
    }

    // Each says so once, carrying itself.
    EXPECT_EQ(style->property("readies").toInt(), 2);

    EXPECT_EQ(object->styleId(), QStringLiteral("shapes"));
    EXPECT_EQ(object->type(), QStringLiteral("geojson"));
    EXPECT_EQ(layer->type(), QStringLiteral("circle"));
    EXPECT_EQ(layer->property("source").toString(), QStringLiteral("shapes"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(layer->layout(), (QJsonObject{{QStringLiteral("visibility"), QStringLiteral("visible")}}));
    EXPECT_EQ(layer->paint(), (QJsonObject{{QStringLiteral("circleColor"), QStringLiteral("red")},
                                           {QStringLiteral("circleRadius"), 4}}));
    // The nested QML array has to arrive as a nested QVariantList, or the comparison fails.
    EXPECT_EQ(
        filter->expression(),
        (QVariantList{QStringLiteral("=="), QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                      QStringLiteral("Asia")}));
    EXPECT_EQ(image->source(), QStringLiteral(":/icon.png"));

    // A script object as "data" reaches the map as its indented JSON text; text stays text.
    const QJsonObject point{{QStringLiteral("type"), QStringLiteral("Point")},
                            {QStringLiteral("coordinates"), QJsonArray{1, 2}}};
    // The comparison is byte for byte, so indentation and key order count. QJsonObject sorts its
    // keys, which puts "coordinates" before "type" whatever order the script object used.
    EXPECT_EQ(object->parsedProperty("data").toByteArray(),
              QJsonDocument(point).toJson(QJsonDocument::Indented));
    EXPECT_EQ(text->parsedProperty("data").toString(),
              QStringLiteral(R"({"type": "Point", "coordinates": [3, 4]})"));
    EXPECT_EQ(object->parsedProperty("type").toString(), QStringLiteral("geojson"));
}

// The style's counter sums the signals of all elements, and the local one is raised inside each
// expectation. Every step must therefore emit exactly once: a missing or doubled signal fails at
// its own line. The first expected value is 1, which also shows that creating the document counted
// no update.
TEST(LocationStyleParameters, EveryNotifiedChangeEmitsUpdated) {
    QQmlEngine engine;
    auto style = create(engine, styleDocument);
    ASSERT_TRUE(style);
    auto* object = style->findChild<QVellora::SourceParameter*>(QStringLiteral("object"));
    auto* layer = style->findChild<QVellora::LayerParameter*>(QStringLiteral("layer"));
    auto* filter = style->findChild<QVellora::FilterParameter*>(QStringLiteral("filter"));
    auto* image = style->findChild<QVellora::ImageParameter*>(QStringLiteral("image"));
    ASSERT_TRUE(object && layer && filter && image);

    int updates = 0;
    // The document's own property, then each declared one with a notify signal.
    object->setProperty("data", QStringLiteral("{}"));
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    layer->setPaintProperty(QStringLiteral("circleColor"), QStringLiteral("blue"));
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    layer->setLayoutProperty(QStringLiteral("visibility"), QStringLiteral("none"));
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    layer->setProperty("source", QStringLiteral("other"));
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    // An empty expression still differs from the one in the document, so clearing counts as a
    // change.
    filter->setExpression({});
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    image->setSource(QStringLiteral(":/other.png"));
    EXPECT_EQ(style->property("updates").toInt(), ++updates);
    // Style ids and types have no notify signal and are kept once set.
    layer->setProperty("styleId", QStringLiteral("renamed"));
    EXPECT_EQ(layer->styleId(), QStringLiteral("shapes"));
    // No increment here: the count must stay at the 6 reached above.
    EXPECT_EQ(style->property("updates").toInt(), updates);
}

TEST(LocationStyleParameters, TheStyleHandsItsParametersToItsGeoMap) {
    QQmlEngine engine;
    auto style = create(engine, styleDocument);
    ASSERT_TRUE(style);
    // The order of declaration in the document, which the geo map's list has to follow.
    const QStringList order{QStringLiteral("object"), QStringLiteral("text"), QStringLiteral("layer"),
                            QStringLiteral("filter"), QStringLiteral("image")};
    const auto names = [](const QList<StyleParameter*>& parameters) {
        QStringList list;
        for (const StyleParameter* parameter : parameters) {
            list.append(parameter->objectName());
        }
        return list;
    };

    // Bound, the geo map gets every held parameter in order.
    QVellora::GeoMapState state;
    state.onMapChanged(QVellora::Map::ChangeStyleLoaded);
    bind(style.get(), &state);
    EXPECT_EQ(names(state.styleParameters()), order);
    // Later checks compare with this baseline, so they do not depend on how many changes the
    // binding itself queued.
    const auto queued = state.pendingChangeCount();

    // Adding one it holds changes nothing.
    auto* layer = style->findChild<QVellora::LayerParameter*>(QStringLiteral("layer"));
    call(style.get(), "addParameter", layer);
    EXPECT_EQ(state.pendingChangeCount(), queued);

    // An update of a held parameter reaches the geo map.
    layer->setPaintProperty(QStringLiteral("circleRadius"), 6);
    // One changed paint property queues exactly one more change, not the whole layer again.
    EXPECT_EQ(state.pendingChangeCount(), queued + 1);

    // Removing one it does not hold does nothing; removing a held one keeps it alive, with its parent.
    QVellora::LayerParameter stranger;
    stranger.setStyleId(QStringLiteral("stranger"));
    call(style.get(), "removeParameter", &stranger);
    EXPECT_EQ(state.styleParameters().size(), 5);
    call(style.get(), "removeParameter", layer);
    // The layer was at index 2; the others close up without changing their order.
    EXPECT_EQ(names(state.styleParameters()), (QStringList{order[0], order[1], order[3], order[4]}));
    // Removal does not give up ownership: the layer is still a child of the style and is deleted
    // with it.
    EXPECT_EQ(layer->parent(), style.get());

    // A parameter made later is added once it is complete.
    QQmlComponent component(&engine);
    component.setData(R"(
import Vellora.Location 4.0
FilterParameter { objectName: "late"; styleId: "borders"; expression: ["==", "a", 1] })",
                      QUrl());
    // beginCreate returns the object with its properties set but its completion still to come,
    // which gives a parameter that is not ready when it is handed to the style.
    QObject* late = component.beginCreate(engine.rootContext());
    ASSERT_NE(late, nullptr) << component.errorString().toStdString();
    auto* lateParameter = qobject_cast<StyleParameter*>(late);
    ASSERT_NE(lateParameter, nullptr);
    call(style.get(), "addParameter", lateParameter);
    // Five less the removed layer makes 4; the incomplete parameter is not counted yet.
    EXPECT_EQ(state.styleParameters().size(), 4);
    // Completion alone brings the parameter in, with no second addParameter call.
    component.completeCreate();
    EXPECT_EQ(state.styleParameters().size(), 5);
    EXPECT_EQ(state.styleParameters().last(), lateParameter);
    // The style has become the parent and deletes the object, so the test holds it by a raw
    // pointer and must not delete it.
    EXPECT_EQ(late->parent(), style.get());

    // Cleared, the geo map holds none; a later binding hands over none.
    ASSERT_TRUE(QMetaObject::invokeMethod(style.get(), "clearParameters"));
    EXPECT_TRUE(state.styleParameters().isEmpty());
    QVellora::GeoMapState other;
    // The style hands over its own list, so an empty result here shows that clearing emptied that
    // list and not just the first geo map's.
    bind(style.get(), &other);
    EXPECT_TRUE(other.styleParameters().isEmpty());
}

TEST(LocationStyleParameters, ADestroyedParameterIsLetGo) {
    QQmlEngine engine;
    auto style = create(engine, styleDocument);
    ASSERT_TRUE(style);
    QVellora::GeoMapState state;
    bind(style.get(), &state);
    // Deleted directly, without removeParameter, so the style and the state can learn of it only
    // from the object's destruction.
    delete style->findChild<QVellora::LayerParameter*>(QStringLiteral("layer"));
    EXPECT_EQ(state.styleParameters().size(), 4);
    // A new load queues the others only; the style lets it go too.
    state.onMapChanged(QVellora::Map::ChangeMapLoadStarting);
    // One change for each survivor: object, text, filter and image.
    EXPECT_EQ(state.pendingChangeCount(), 4u);
    QVellora::GeoMapState other;
    // A fresh state has nothing but what the style gives it, so 4 here speaks for the style's own
    // list.
    bind(style.get(), &other);
    EXPECT_EQ(other.styleParameters().size(), 4);
    ASSERT_TRUE(QMetaObject::invokeMethod(style.get(), "clearParameters"));
    EXPECT_TRUE(other.styleParameters().isEmpty());
}

// There is no state left to inspect, so the test consists of making the calls: a pointer still
// used after the geo map's destruction would show up as a crash or a sanitizer report.
TEST(LocationStyleParameters, AStyleOutlivesItsGeoMap) {
    QQmlEngine engine;
    auto style = create(engine, styleDocument);
    ASSERT_TRUE(style);
    auto state = std::make_unique<QVellora::GeoMapState>();
    bind(style.get(), state.get());
    // Destroyed while still bound; the style is not told through setGeoMap.
    state.reset();
    auto* layer = style->findChild<QVellora::LayerParameter*>(QStringLiteral("layer"));
    call(style.get(), "removeParameter", layer);
    ASSERT_TRUE(QMetaObject::invokeMethod(style.get(), "clearParameters"));
}

// The layer sets styleId, type and paint but adds no property such as "source", so there is
// nothing of its own to pass on. The list of changes must still create it.
TEST(LocationStyleParameters, ALayerOfNoPropertiesOfItsOwnIsApplied) {
    QQmlEngine engine;
    auto layer = create(engine, R"(
import Vellora.Location 4.0
LayerParameter { styleId: "tint"; type: "background"; paint: {"backgroundColor": "#ff0000"} })");
    ASSERT_TRUE(layer);
    QVellora::Map map(nullptr, QVellora::Settings(), QSize(64, 64));
    // The style starts without layers, so "tint" can come only from the changes applied below.
    map.setStyleJson(QStringLiteral(R"({"version": 8, "sources": {}, "layers": []})"));
    vlr::test::LogLines log;
    // The returned changes are applied in their order; the loop keeps the temporary container
    // alive until it ends.
    for (const auto& change :
         QVellora::StyleChange::addParameter(qobject_cast<StyleParameter*>(layer.get()))) {
        change->apply(&map);
    }
    EXPECT_TRUE(map.layerExists(QStringLiteral("tint")));
    // The streamed front() is evaluated only when the expectation fails, which is when there is a
    // line to show.
    EXPECT_TRUE(log.with("").empty()) << log.with("").front();
}
