/*
 * Checks the parameter objects that describe layers, sources, filters and images before they are
 * turned into style changes. Setters store a value and emit a signal, and for whole values the
 * signal comes only if the value differs. Ids and types can be set once and then stay.
 * Introspection lists properties declared by a subclass, and comparison goes by those. Updates are
 * announced with a pointer to the parameter, also across threads.
 */
#include "style_parameter_test.hpp"

#include "support/test_support.hpp"

#include <QVellora/filter_parameter.hpp>
#include <QVellora/image_parameter.hpp>
#include <QVellora/layer_parameter.hpp>
#include <QVellora/source_parameter.hpp>
#include <QVellora/style_parameter.hpp>

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using QVellora::FilterParameter;
using QVellora::ImageParameter;
using QVellora::LayerParameter;
using QVellora::SourceParameter;
using QVellora::StyleParameter;
using vlr::test::DeclaredLayer;

namespace {

// How often a signal was emitted while it lives.
struct Emissions {
    // The context object is the receiver, so the connection ends when this object is destroyed.
    // The lambda holds this, so the object must stay where it was created.
    template <class Object, class Signal> Emissions(Object* object, Signal signal) {
        QObject::connect(object, signal, &context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};

} // namespace

TEST(StyleParameter, IdsAndTypesAreWrittenOnce) {
    LayerParameter layer;
    // An empty id does not use up the single write, so "first" is still accepted and "second" is
    // then ignored.
    layer.setStyleId(QString());
    layer.setStyleId(QStringLiteral("first"));
    layer.setStyleId(QStringLiteral("second"));
    EXPECT_EQ(layer.styleId(), QStringLiteral("first"));
    layer.setType(QStringLiteral("fill"));
    layer.setType(QStringLiteral("line"));
    EXPECT_EQ(layer.type(), QStringLiteral("fill"));

    SourceParameter source;
    source.setType(QString());
    source.setType(QStringLiteral("vector"));
    source.setType(QStringLiteral("raster"));
    EXPECT_EQ(source.type(), QStringLiteral("vector"));
    // The source has a type but no style id, and that is not enough to be ready.
    EXPECT_FALSE(source.isReady());
}

TEST(StyleParameter, ChangeSignals) {
    LayerParameter layer;
    Emissions layout(&layer, &LayerParameter::layoutUpdated);
    Emissions paint(&layer, &LayerParameter::paintUpdated);
    const QJsonObject round{{QStringLiteral("lineCap"), QStringLiteral("round")}};
    layer.setLayout(round);
    // The same object again: equal content emits nothing, so the count stays at 1.
    layer.setLayout(round);
    EXPECT_EQ(layout.count, 1);
    // Set one by one, an unchanged value is still announced.
    layer.setLayoutProperty(QStringLiteral("lineCap"), QStringLiteral("round"));
    EXPECT_EQ(layout.count, 2);
    EXPECT_EQ(layer.layout(), round);
    layer.setPaintProperty(QStringLiteral("lineWidth"), 2);
    // Writing back what was read is no change, so the one emission comes from setPaintProperty().
    layer.setPaint(layer.paint());
    EXPECT_EQ(paint.count, 1);
    EXPECT_EQ(layer.paint().value(QStringLiteral("lineWidth")).toDouble(), 2.0);

    FilterParameter filter;
    Emissions expression(&filter, &FilterParameter::expressionUpdated);
    QVariantList list{QStringLiteral("=="), QStringLiteral("kind"), QStringLiteral("river")};
    filter.setExpression(list);
    // An equal but separate list, so the comparison has to be by value.
    filter.setExpression(QVariantList(list));
    EXPECT_EQ(expression.count, 1);
    list[2] = QStringLiteral("lake");
    filter.setExpression(list);
    EXPECT_EQ(expression.count, 2);

    ImageParameter image;
    Emissions source(&image, &ImageParameter::sourceUpdated);
    image.setSource(QStringLiteral(":/a.png"));
    image.setSource(QStringLiteral(":/a.png"));
    image.setSource(QStringLiteral(":/b.png"));
    EXPECT_EQ(source.count, 2);
}

TEST(StyleParameter, IntrospectionReadsTheDeclaredProperties) {
    LayerParameter plain;
    // A plain layer parameter reports nothing: the properties of the base classes are left out of
    // the map.
    EXPECT_TRUE(plain.toVariantMap().isEmpty());

    DeclaredLayer a;
    a.setObjectName(QStringLiteral("a"));
    a.setSourceLayer(QStringLiteral("rivers"));
    // source was declared but never set and still appears, as a null string. The object name does
    // not appear, since it comes from QObject.
    const QVariantMap expected{{QStringLiteral("source"), QString()},
                               {QStringLiteral("sourceLayer"), QStringLiteral("rivers")}};
    EXPECT_EQ(a.toVariantMap(), expected);

    DeclaredLayer b;
    b.setObjectName(QStringLiteral("b"));
    b.setSourceLayer(QStringLiteral("rivers"));
    b.setProperty("dynamic", 1);
    // The two differ in object name and in a dynamic property, and neither takes part in the
    // comparison. Only declared properties count.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b.hasProperty("dynamic"));
    EXPECT_TRUE(b.hasProperty("sourceLayer"));
    // Names have to match in full; sharing the beginning "dynamic" is not enough.
    EXPECT_FALSE(b.hasProperty("dynamicx"));
    b.setSourceLayer(QStringLiteral("lakes"));
    EXPECT_FALSE(a == b);
}

TEST(StyleParameter, UpdateProperty) {
    DeclaredLayer layer;
    std::vector<StyleParameter*> updated;
    QObject::connect(&layer, &StyleParameter::updated, [&](StyleParameter* p) { updated.push_back(p); });
    layer.updateProperty("sourceLayer", QStringLiteral("roads"));
    EXPECT_EQ(layer.sourceLayer(), QStringLiteral("roads"));
    // An undeclared name is announced all the same, but the value is not stored as a dynamic
    // property, as the check on property() shows.
    layer.updateProperty("undeclared", 5);
    EXPECT_EQ(updated, (std::vector<StyleParameter*>{&layer, &layer}));
    EXPECT_FALSE(layer.property("undeclared").isValid());

    layer.updateNotify();
    // updateNotify() emits the signal without changing a value, which makes the third entry.
    EXPECT_EQ(updated.size(), 3u);
    EXPECT_EQ(layer.parsedProperty("sourceLayer"), QVariant(QStringLiteral("roads")));
}

TEST(StyleParameter, QueuedUpdatesCarryTheParameter) {
    DeclaredLayer layer;
    QThread thread;
    QObject receiver;
    // A queued slot runs in the thread its receiver lives in, so the update has to pass through
    // that thread's event loop.
    receiver.moveToThread(&thread);
    // Written in the worker thread and polled from this one, hence atomic.
    std::atomic<StyleParameter*> seen{nullptr};
    QObject::connect(
        &layer, &StyleParameter::updated, &receiver, [&](StyleParameter* p) { seen = p; },
        Qt::QueuedConnection);
    thread.start();
    layer.updateNotify();
    EXPECT_TRUE(vlr::test::waitFor([&] { return seen.load() == &layer; }));
    // The thread must have ended before the locals go: destroying a running QThread is fatal, and
    // the slot writes to a local variable.
    thread.quit();
    thread.wait();
}
