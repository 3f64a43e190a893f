/*
 * Tests Map through its public calls, properties and signals, without drawing anything. Signals
 * are caught by lambdas that append to local variables, so their number and order can be compared.
 * Where the engine or a renderer would report something, the tests call the observers of
 * MapPrivate themselves, reached through privateOf. Some answers arrive inside the call and are
 * asserted at once; others come later, and those tests run the event loop through waitFor or
 * processEvents first.
 */
#include "storage/scripted_server.hpp"
#include "support/test_support.hpp"

#include <QVellora/map.hpp>

#include <map_p.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/style/style.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using QVellora::Map;
using QVellora::Settings;

namespace {

const QString emptyStyle = QStringLiteral(R"({"version": 8, "sources": {}, "layers": []})");

// The private half is a child QObject of the Map. The check is an EXPECT because ASSERT leaves
// with a bare return, which does not compile in a function that returns a value.
QVellora::MapPrivate& privateOf(Map& map) {
    auto* d = map.findChild<QVellora::MapPrivate*>();
    EXPECT_NE(d, nullptr);
    return *d;
}

} // namespace

TEST(Map, MetaObjectTable) {
    Map map(nullptr, Settings(), QSize(64, 64));
    const QMetaObject& meta = Map::staticMetaObject;
    EXPECT_STREQ(meta.className(), "QVellora::Map");
    // One expected row of the meta-object. An empty string in names stands for a parameter
    // declared without a name, which is still counted.
    struct Method {
        QMetaMethod::MethodType type;
        const char* signature;
        std::vector<const char*> names;
        const char* result;
    };
    // The order matters, as rows are compared by index: moc puts signals before slots and keeps
    // the order of declaration within each. Moving a declaration in the class changes this table.
    const Method methods[] = {
        {QMetaMethod::Signal, "needsRendering()", {}, "void"},
        {QMetaMethod::Signal, "mapChanged(Map::MapChange)", {""}, "void"},
        {QMetaMethod::Signal, "mapLoadingFailed(Map::MapLoadingFailure,QString)", {"", "reason"}, "void"},
        {QMetaMethod::Signal, "copyrightsChanged(QString)", {"copyrightsHtml"}, "void"},
        {QMetaMethod::Signal, "staticRenderFinished(QString)", {"error"}, "void"},
        {QMetaMethod::Slot, "render()", {}, "void"},
        {QMetaMethod::Slot, "setConnectionEstablished()", {}, "void"},
        {QMetaMethod::Slot, "triggerRepaint()", {}, "void"},
        {QMetaMethod::Slot, "startStaticRender()", {}, "void"},
        {QMetaMethod::Slot, "nativeColorTexture()", {}, "void*"},
    };
    // methodOffset skips what is inherited from QObject. The count is asserted first because the
    // loop indexes both tables with the same number.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(std::size(methods)));
    for (int i = 0; i < static_cast<int>(std::size(methods)); ++i) {
        const auto method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.methodType(), methods[i].type) << i;
        EXPECT_EQ(method.methodSignature().toStdString(), methods[i].signature) << i;
        EXPECT_STREQ(method.typeName(), methods[i].result) << i;
        EXPECT_EQ(method.access(), QMetaMethod::Public) << i;
        const auto names = method.parameterNames();
        // Stops the test before names are indexed past the shorter of the two lists.
        ASSERT_EQ(names.size(), static_cast<qsizetype>(methods[i].names.size())) << i;
        for (qsizetype n = 0; n < names.size(); ++n) {
            EXPECT_EQ(names[n].toStdString(), methods[i].names[static_cast<std::size_t>(n)]) << i;
        }
    }
    // Compared by position as well, so a property added in the middle shifts those after it.
    const char* properties[] = {"latitude",  "longitude", "zoom",  "bearing",    "pitch",
                                "styleJson", "styleUrl",  "scale", "coordinate", "margins"};
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 10);
    for (int i = 0; i < 10; ++i) {
        const auto property = meta.property(meta.propertyOffset() + i);
        EXPECT_STREQ(property.name(), properties[i]);
        EXPECT_TRUE(property.isReadable() && property.isWritable() && property.isStored() &&
                    property.isDesignable() && property.isScriptable());
        // No property names a change signal, so a QML binding to one of them would not be told of
        // changes.
        EXPECT_FALSE(property.hasNotifySignal());
    }
    // Index 8 is "coordinate" in the list above. Its type is looked up by name, which works only
    // if that name is registered with the meta-type system.
    EXPECT_EQ(meta.property(meta.propertyOffset() + 8).metaType(),
              QMetaType::fromName("QVellora::Coordinate"));
}

TEST(Map, MapsOfOneThreadShareItsRunLoop) {
    Map first(nullptr, Settings(), QSize(64, 64));
    // Read between the two constructions: the same pointer afterwards shows that the second map
    // took over the thread's scheduler and did not put another in its place.
    auto* scheduler = vlr::Scheduler::getCurrent(false);
    ASSERT_NE(scheduler, nullptr);
    Map second(nullptr, Settings(), QSize(64, 64));
    EXPECT_EQ(vlr::Scheduler::getCurrent(false), scheduler);
}

TEST(Map, StillRenderNeedsAStillMode) {
    Map map(nullptr, Settings(), QSize(64, 64));
    std::vector<QString> finished;
    QObject::connect(&map, &Map::staticRenderFinished,
                     [&](const QString& error) { finished.push_back(error); });
    // Default settings select no still mode. The refusal comes through the signal and within this
    // call, so no event loop has to run before the assertion.
    map.startStaticRender();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], QStringLiteral("Map is not in static or tile image render modes"));
}

TEST(Map, BrokenStyleReportsLoadFailedThenTheFailure) {
    Map map(nullptr, Settings(), QSize(64, 64));
    // Both signals write into one list, since the test is about which of them comes first.
    std::vector<std::string> events;
    QObject::connect(&map, &Map::mapChanged,
                     [&](Map::MapChange change) { events.push_back("changed " + std::to_string(change)); });
    QObject::connect(
        &map, &Map::mapLoadingFailed, [&](Map::MapLoadingFailure failure, const QString& reason) {
            events.push_back("failed " + std::to_string(failure) + (reason.isEmpty() ? "" : " with reason"));
        });
    // A lone brace is unfinished JSON. Parsing fails inside this call, so both signals have been
    // recorded when it returns.
    map.setStyleJson(QStringLiteral("{"));
    auto failed = std::find(events.begin(), events.end(), "failed 0 with reason");
    ASSERT_NE(failed, events.end());
    // The last check reads the element before the failure, which exists only if the failure is not
    // the first entry.
    ASSERT_NE(failed, events.begin());
    // Looks at the direct neighbour, so no other event may come between the change and the
    // failure.
    EXPECT_EQ(*(failed - 1), "changed 7");
}

TEST(Map, Camera) {
    Map map(nullptr, Settings(), QSize(256, 256));
    map.setZoom(3);
    // The scale is two to the power of the zoom, so zoom 3 gives 8, and the 16 written below gives
    // zoom 4.
    EXPECT_DOUBLE_EQ(map.scale(), 8.0);
    map.setCoordinate({10.0, 20.0});
    try {
        // The exception must leave the camera as it was, which the three checks after the catch
        // confirm. Position is compared with a tolerance because it may pass through the
        // projection.
        map.setLatitude(91);
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "latitude must be between -90 and 90");
    }
    EXPECT_NEAR(map.latitude(), 10.0, 1e-9);
    EXPECT_NEAR(map.longitude(), 20.0, 1e-9);
    EXPECT_DOUBLE_EQ(map.zoom(), 3.0);

    // Written as a property, the scale zooms around the top-left corner.
    ASSERT_TRUE(map.setProperty("scale", 16.0));
    EXPECT_DOUBLE_EQ(map.zoom(), 4.0);

    map.setMargins(QMargins(1, 2, 3, 4));
    EXPECT_EQ(map.margins(), QMargins(1, 2, 3, 4));
}

TEST(Map, BoundsThatCannotBeFittedKeepTheCamera) {
    Map map(nullptr, Settings(), QSize(100, 100));
    map.setCoordinateZoom({10.0, 20.0}, 5.0);
    // Left and right margins together take 400 pixels of a view 100 wide, and the height fares the
    // same, so no room is left to fit bounds into.
    map.setMargins(QMargins(200, 200, 200, 200));
    const auto [coordinate, zoom] = map.coordinateZoomForBounds({-10.0, -10.0}, {10.0, 10.0});
    // The zoom falls back to the camera's 5, but the coordinate is still the middle of the bounds,
    // (0, 0), and not the camera's (10, 20).
    EXPECT_DOUBLE_EQ(zoom, 5.0);
    EXPECT_NEAR(coordinate.first, 0.0, 1e-6);
    EXPECT_NEAR(coordinate.second, 0.0, 1e-6);
}

TEST(Map, OneNeedsRenderingPerFrame) {
    Map map(nullptr, Settings(), QSize(64, 64));
    int needs = 0;
    QObject::connect(&map, &Map::needsRendering, [&] { ++needs; });
    map.setStyleJson(emptyStyle);
    // These requests come before there is a renderer. They must neither signal now nor pile up
    // into ten signals later.
    for (int i = 0; i < 10; ++i) {
        map.triggerRepaint();
    }
    // Rendering without a renderer draws nothing and keeps the frame waiting.
    map.render();
    EXPECT_EQ(map.getFramebufferTextureId(), 0u);
    // Gives queued signals their chance to arrive, as otherwise a count of zero would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(needs, 0);

    // The waiting frame is announced once a renderer exists, one signal for all the requests
    // above.
    map.createRenderer(nullptr);
    EXPECT_TRUE(vlr::test::waitFor([&] { return needs == 1; }));
    // render() is not called after that signal, so the announced frame is still outstanding and
    // ten more requests add no signal.
    for (int i = 0; i < 10; ++i) {
        map.triggerRepaint();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(needs, 1);
    map.destroyRenderer();
}

TEST(Map, NonStandardStillImageErrorIsNamed) {
    Settings settings;
    settings.setMapMode(Settings::StaticImageRender);
    Map map(nullptr, settings, QSize(64, 64));
    map.setStyleJson(emptyStyle);
    std::vector<QString> finished;
    QObject::connect(&map, &Map::staticRenderFinished,
                     [&](const QString& error) { finished.push_back(error); });
    // Without a renderer the first request stays pending. The second is refused at once, so the
    // single answer counted below belongs to the second.
    map.startStaticRender();
    map.startStaticRender();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], QStringLiteral("Map is currently rendering an image"));

    auto* observer = privateOf(map).rendererObserver();
    ASSERT_NE(observer, nullptr);
    // Plays the part of a renderer that fails. An int does not derive from std::exception and has
    // no what(), so a fixed text has to be used. This ends the first, still pending request.
    observer->onResourceError(std::make_exception_ptr(42));
    // The error does not have to arrive within the call above, so the event loop runs until the
    // second answer is there.
    EXPECT_TRUE(vlr::test::waitFor([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished.back(), QStringLiteral("Unknown exception type"));
}

TEST(Map, LongestAttributionWins) {
    Map map(nullptr, Settings(), QSize(64, 64));
    map.setStyleJson(QStringLiteral(R"({"version": 8, "sources": {
        "a": {"type": "vector", "tiles": ["http://127.0.0.1:9/{z}/{x}/{y}"], "attribution": "x"},
        "b": {"type": "vector", "tiles": ["http://127.0.0.1:9/{z}/{x}/{y}"], "attribution": "yy"},
        "c": {"type": "vector", "tiles": ["http://127.0.0.1:9/{z}/{x}/{y}"], "attribution": "zz"},
        "d": {"type": "vector", "tiles": ["http://127.0.0.1:9/{z}/{x}/{y}"]}
    }, "layers": []})"));
    std::vector<std::string> events;
    QObject::connect(&map, &Map::copyrightsChanged,
                     [&](const QString& html) { events.push_back("copyrights " + html.toStdString()); });
    QObject::connect(&map, &Map::mapChanged, [&](Map::MapChange change) {
        if (change == Map::ChangeSourceChanged) {
            events.push_back("source changed");
        }
    });
    auto sources = map.findChild<QVellora::MapPrivate*>()->engineMap().getStyle().getSources();
    ASSERT_FALSE(sources.empty());
    // Loading the style may already have sent signals; only those of the call below are to be
    // compared.
    events.clear();
    privateOf(map).mapObserver().onSourceChanged(*sources.front());
    EXPECT_EQ(events, (std::vector<std::string>{"copyrights yy", "source changed"}));

    map.setStyleJson(emptyStyle);
    Map other(nullptr, Settings(), QSize(64, 64));
    other.setStyleJson(QStringLiteral(R"({"version": 8, "sources": {
        "d": {"type": "geojson", "data": {"type": "FeatureCollection", "features": []}}}, "layers": []})"));
    // A start value that is not empty tells a signal carrying an empty text from no signal at all.
    QString text = QStringLiteral("unset");
    QObject::connect(&other, &Map::copyrightsChanged, [&](const QString& html) { text = html; });
    auto* geojson = privateOf(other).engineMap().getStyle().getSource("d");
    ASSERT_NE(geojson, nullptr);
    // The source has no attribution, yet the signal is still sent, so a listener can clear a text
    // it showed before.
    privateOf(other).mapObserver().onSourceChanged(*geojson);
    EXPECT_TRUE(text.isEmpty());
}

TEST(Map, LoadErrorCodesAboveTheTableAreOther) {
    Map map(nullptr, Settings(), QSize(64, 64));
    // Starts as a different failure, so the check passes only if the signal arrived with the
    // mapped code.
    Map::MapLoadingFailure failure = Map::StyleParseFailure;
    QObject::connect(&map, &Map::mapLoadingFailed,
                     [&](Map::MapLoadingFailure f, const QString&) { failure = f; });
    // The cast makes a code that the engine's table does not have, to show that such a number is
    // not passed on as it is.
    privateOf(map).mapObserver().onDidFailLoadingMap(static_cast<vlr::MapLoadFailure>(9), "x");
    EXPECT_EQ(failure, Map::OtherFailure);
}

TEST(Map, StyleFromTheNetworkMayNotReadLocalFiles) {
    vlr::test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    // The tile URL points to a local file. The same text is used twice, so only where the style
    // came from decides the outcome.
    const std::string style =
        R"({"version": 8, "sources": {"local": {"type": "vector", "tiles": ["file:///etc/{z}/{x}/{y}.pbf"]}},
            "layers": []})";
    // The script maps a path to an array of answers, here a single one whose body is the style
    // document.
    QJsonObject answer;
    answer.insert(QStringLiteral("body"), QString::fromStdString(style));
    QJsonObject script;
    script.insert(QStringLiteral("/style.json"), QJsonArray{answer});
    server.script(QJsonDocument(script).toJson(QJsonDocument::Compact).toStdString());

    Map map(nullptr, Settings(), QSize(64, 64));
    std::vector<QString> failures;
    QObject::connect(&map, &Map::mapLoadingFailed,
                     [&](Map::MapLoadingFailure, const QString& reason) { failures.push_back(reason); });
    map.setStyleUrl(QString::fromStdString(server.url("/style.json")));
    // The style comes over the network, so the failure is waited for. It is an ASSERT because the
    // next line reads the first entry.
    ASSERT_TRUE(vlr::test::waitFor([&] { return !failures.empty(); }));
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Refusing the local URL file:///etc/{z}/{x}/{y}.pbf")))
        << failures[0].toStdString();
    // The refusal drops the whole style, not just the offending source, and even the annotations'
    // source is absent.
    EXPECT_TRUE(privateOf(map).engineMap().getStyle().getSources().empty());

    // The same document from the application loads.
    failures.clear();
    // Loading from a string finishes within the call, so the absence of failures can be checked
    // without waiting.
    map.setStyleJson(QString::fromStdString(style));
    EXPECT_TRUE(failures.empty());
    // The style's source and the annotations'.
    EXPECT_EQ(privateOf(map).engineMap().getStyle().getSources().size(), 2u);
}

TEST(Map, JumpToAppliesTheMembersThatHoldAValue) {
    Map map(nullptr, Settings(), QSize(256, 256));
    map.setStyleJson(emptyStyle);
    map.setCoordinateZoom({10.0, 20.0}, 2.0);

    // A string converts; the members left invalid keep the camera.
    QVellora::CameraOptions zoomOnly;
    // Each member is a QVariant. One left untouched is invalid and means "keep", so only the zoom
    // changes here, from 2 to 3.
    zoomOnly.zoom = QStringLiteral("3");
    map.jumpTo(zoomOnly);
    EXPECT_DOUBLE_EQ(map.zoom(), 3.0);
    EXPECT_NEAR(map.latitude(), 10.0, 1e-9);
    EXPECT_NEAR(map.longitude(), 20.0, 1e-9);

    QVellora::CameraOptions all;
    // Coordinate is a type of the library, so it needs fromValue to get into a QVariant; the
    // numbers and the string convert by themselves.
    all.coordinate = QVariant::fromValue(QVellora::Coordinate{30.0, 40.0});
    all.zoom = 4;
    all.bearing = 90.0;
    all.pitch = QStringLiteral("30");
    map.jumpTo(all);
    EXPECT_NEAR(map.latitude(), 30.0, 1e-9);
    EXPECT_NEAR(map.longitude(), 40.0, 1e-9);
    EXPECT_DOUBLE_EQ(map.zoom(), 4.0);
    EXPECT_NEAR(map.bearing(), 90.0, 1e-9);
    EXPECT_NEAR(map.pitch(), 30.0, 1e-9);

    // A member that does not convert counts as zero, a null one as a value.
    QVellora::CameraOptions unconvertible;
    unconvertible.coordinate = QStringLiteral("here");
    // This variant has a type but no value: it is null and still valid. It therefore counts as set
    // and turns the bearing from 90 to 0, where a plain QVariant() would have kept it.
    unconvertible.bearing = QVariant(QMetaType::fromType<double>());
    map.jumpTo(unconvertible);
    EXPECT_NEAR(map.latitude(), 0.0, 1e-9);
    EXPECT_NEAR(map.longitude(), 0.0, 1e-9);
    EXPECT_NEAR(map.bearing(), 0.0, 1e-9);

    // An anchor keeps its point in place while the zoom changes.
    const QPointF anchor(32, 32);
    // Read before the jump. The anchor is away from the centre at (128, 128), so the centre has to
    // move for this point to stay put.
    const auto under = map.coordinateForPixel(anchor);
    QVellora::CameraOptions anchored;
    anchored.anchor = anchor;
    anchored.zoom = 6;
    map.jumpTo(anchored);
    EXPECT_NEAR(map.coordinateForPixel(anchor).first, under.first, 1e-6);
    EXPECT_NEAR(map.coordinateForPixel(anchor).second, under.second, 1e-6);

    // An invalid coordinate changes nothing.
    QVellora::CameraOptions outside;
    outside.coordinate = QVariant::fromValue(QVellora::Coordinate{91.0, 0.0});
    outside.zoom = 1;
    // The zoom of 1 in the same record must not be applied either: it is still the 6 of the jump
    // before.
    EXPECT_THROW(map.jumpTo(outside), std::domain_error);
    EXPECT_DOUBLE_EQ(map.zoom(), 6.0);

    // An empty record still gives the transform the margins as its padding: the centre moves
    // down into the padded view.
    const auto centreRow = [&] {
        // Takes the centre from the engine and asks at which row of the view it is drawn, which
        // shows the padding in effect.
        const auto centre = *privateOf(map).engineMap().getCameraOptions().center;
        return map.pixelForCoordinate({centre.latitude(), centre.longitude()}).y();
    };
    map.setMargins(QMargins(0, 100, 0, 0));
    // Setting the margins alone does not move anything yet: the centre is still at 256 / 2 = 128.
    EXPECT_NEAR(centreRow(), 128.0, 1e-6);
    map.jumpTo(QVellora::CameraOptions());
    // A top margin of 100 leaves 156 rows, whose middle lies at 100 + 156 / 2 = 178.
    EXPECT_NEAR(centreRow(), 178.0, 1e-6);
}

TEST(Map, ApiKeyStaysOutOfDebugTextAndProperties) {
    // A text that occurs nowhere else, so finding it in the output can only mean that the key got
    // there.
    const QString key = QStringLiteral("key-of-this-test-only");
    Settings settings(Settings::ProviderMapTiler);
    settings.setApiKey(key);
    Map map(nullptr, settings, QSize(64, 64));
    QString text;
    // Each QDebug is a temporary that appends to text and is finished at the end of its statement,
    // so the output is complete when it is searched.
    QDebug(&text) << &map << &privateOf(map);
    for (const QObject* object :
         {static_cast<const QObject*>(&map), static_cast<const QObject*>(&privateOf(map))}) {
        const QMetaObject* meta = object->metaObject();
        // Starts at 0 and not at propertyOffset(), so inherited properties such as objectName are
        // searched too.
        for (int i = 0; i < meta->propertyCount(); ++i) {
            QDebug(&text) << meta->property(i).name() << meta->property(i).read(object);
        }
    }
    EXPECT_FALSE(text.contains(key)) << text.toStdString();
}
