/*
 * Checks how GeoMapState collects changes from the Qt Location side and hands them to a Map. Calls
 * that add, alter or remove items and style parameters only queue work; synchronize applies the
 * queue once the style is ready, along with camera, viewport, visible area and map type, which are
 * tracked as flags. The tests play the map's part by calling onMapChanged themselves, so the order
 * of load events is under their control. They then look at the queue's length and at the layers
 * and sources of a real map.
 */
#include "geo_map_state.hpp"

#include "support/demo_style.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <QVellora/filter_parameter.hpp>
#include <QVellora/layer_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/source_parameter.hpp>

#include <QGeoPath>
#include <QGeoRectangle>
#include <QMargins>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using QVellora::GeoMapState;
using QVellora::Map;
using QVellora::MapItem;

namespace {

// The map member is built before the constructor's body sets the style, so each test starts with
// the demo's sources and layers in place and needs no wait for them.
struct DemoMap {
    DemoMap() { map.setStyleJson(vlr::test::demoStyle()); }
    Map map{nullptr, QVellora::Settings(), QSize(256, 256)};
};

// Stand for the QML objects behind the items. Only the addresses are used, as identity and as part
// of the id.
int objects[8];

// Two calls with the same number describe the same item, because they share the object's address.
// A removal can therefore be given a fresh square instead of the one that was added.
MapItem square(int object = 0) {
    MapItem item;
    item.type = MapItem::RectangleItem;
    item.object = &objects[object];
    item.shape = QGeoRectangle(QGeoCoordinate(10, 0), QGeoCoordinate(0, 10));
    item.color = Qt::red;
    item.borderColor = Qt::black;
    return item;
}

// Must build the id as the state does: the prefix and the object's address in decimal. Source and
// layer of an item share it.
QString idOf(const MapItem& item) {
    return QStringLiteral("QtLocation-") + QString::number(reinterpret_cast<quintptr>(item.object));
}

// A fill layer over the demo's countries.
void makeTint(QVellora::LayerParameter& tint) {
    tint.setStyleId(QStringLiteral("tint"));
    tint.setType(QStringLiteral("fill"));
    tint.setProperty("source", QStringLiteral("natural-earth"));
    tint.setProperty("sourceLayer", QStringLiteral("countries"));
}

} // namespace

// Each case is a list of steps run on a new state, with what the map must hold at the end. The
// steps only tell the state about a load; the demo map keeps its style throughout. A layer missing
// in between is thus held back by the state and not lost to a reload.
TEST(GeoMapState, PendingChangesAcrossAStyleLoad) {
    using Step = std::function<void(GeoMapState&, QVellora::LayerParameter&)>;
    const Step loadStarts = [](GeoMapState& s, auto&) { s.onMapChanged(Map::ChangeMapLoadStarting); };
    const Step styleLoads = [](GeoMapState& s, auto&) { s.onMapChanged(Map::ChangeStyleLoaded); };
    // A failure also ends the waiting, so queued changes are applied to whatever style the map
    // has.
    const Step loadFails = [](GeoMapState& s, auto&) { s.onMapChanged(Map::ChangeMapLoadFailed); };
    const Step addItem = [](GeoMapState& s, auto&) { s.addMapItem(square()); };
    // Passes a new square with the same object, which is enough to name the item added earlier.
    const Step removeItem = [](GeoMapState& s, auto&) { s.removeMapItem(square()); };
    const Step addTint = [](GeoMapState& s, QVellora::LayerParameter& tint) { s.addStyleParameter(&tint); };
    const Step removeTint = [](GeoMapState& s, QVellora::LayerParameter& tint) {
        s.removeStyleParameter(&tint);
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // Whether the item's source and layer, and the tint's layer, exist after the last
        // synchronize.
        bool item;
        bool tint;
    };
    const Case cases[] = {
        {"an item added before the load is queued again by it",
         {addItem, loadStarts, styleLoads},
         true,
         false},
        {"an item added while the style loads", {loadStarts, addItem, styleLoads}, true, false},
        {"a failed load still lets changes through", {loadStarts, addItem, loadFails}, true, false},
        {"an item added and removed while the style loads",
         {loadStarts, addItem, removeItem, styleLoads},
         false,
         false},
        {"a parameter added before the load", {addTint, loadStarts, styleLoads}, false, true},
        // Once the load has begun nothing would queue it again.
        {"a parameter added while the style loads", {loadStarts, addTint, styleLoads}, false, true},
        // The load queued its addition; its removal must follow it.
        {"a parameter removed while the style loads",
         {addTint, loadStarts, removeTint, styleLoads},
         false,
         false},
        {"a parameter added and removed when ready",
         {loadStarts, styleLoads, addTint, removeTint},
         false,
         false},
        {"an item and a parameter when ready", {loadStarts, styleLoads, addTint, addItem}, true, true},
    };
    for (const Case& c : cases) {
        DemoMap demo;
        GeoMapState state;
        // New for each case, as is the state, so no connection or queued change carries over.
        QVellora::LayerParameter tint;
        makeTint(tint);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i](state, tint);
            // Nothing reaches the map before its style is ready.
            if (!state.isStyleReady()) {
                // Called after each step while the style is not ready, to show that such a call is
                // harmless and does not lose what is queued: the last synchronize must still
                // deliver it.
                state.synchronize(demo.map);
                EXPECT_FALSE(demo.map.layerExists(QStringLiteral("tint"))) << c.what << " " << i;
                EXPECT_FALSE(demo.map.sourceExists(idOf(square()))) << c.what << " " << i;
            }
        }
        state.synchronize(demo.map);
        EXPECT_EQ(state.pendingChangeCount(), 0u) << c.what;
        EXPECT_EQ(demo.map.sourceExists(idOf(square())), c.item) << c.what;
        EXPECT_EQ(demo.map.layerExists(idOf(square())), c.item) << c.what;
        EXPECT_EQ(demo.map.layerExists(QStringLiteral("tint")), c.tint) << c.what;
    }
}

// Both kinds are inserted directly below the named layer, in the order added. The tint goes in
// before borders first, then the item lands between the tint and borders, so later additions are
// drawn above earlier ones.
TEST(GeoMapState, ItemsAndParametersGoBeforeTheInsertBeforeLayer) {
    DemoMap demo;
    GeoMapState state;
    state.setMapItemsBefore(QStringLiteral("borders"));
    state.onMapChanged(Map::ChangeStyleLoaded);
    QVellora::LayerParameter tint;
    makeTint(tint);
    state.addStyleParameter(&tint);
    state.addMapItem(square());
    state.synchronize(demo.map);
    // The annotations' own layer follows the style's.
    EXPECT_EQ(demo.map.layerIds().mid(0, 6),
              (QStringList{QStringLiteral("ocean"), QStringLiteral("countries"), QStringLiteral("tint"),
                           idOf(square()), QStringLiteral("borders"), QStringLiteral("places")}));
}

TEST(GeoMapState, ParametersAreHeldOnceAndFollowTheirUpdates) {
    DemoMap demo;
    GeoMapState state;
    int changed = 0;
    // Counts requests for an update, which must match the changes that were really queued.
    QObject::connect(&state, &GeoMapState::changed, [&] { ++changed; });
    state.onMapChanged(Map::ChangeStyleLoaded);
    QVellora::FilterParameter filter;
    filter.setStyleId(QStringLiteral("countries"));
    filter.setExpression({QStringLiteral("=="),
                          QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                          QStringLiteral("Asia")});
    state.addStyleParameter(&filter);
    // Adding the same pointer again does nothing: no second entry, no queued change and no signal.
    state.addStyleParameter(&filter);
    EXPECT_EQ(state.styleParameters().size(), 1);
    EXPECT_EQ(state.pendingChangeCount(), 1u);
    EXPECT_EQ(changed, 1);

    // One connection: one queued change per update.
    filter.setExpression({QStringLiteral("=="),
                          QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                          QStringLiteral("Europe")});
    // The queue grows from 1 to 2, the addition plus this update. A second connection left by the
    // repeated add would make it 3.
    filter.updateNotify();
    EXPECT_EQ(state.pendingChangeCount(), 2u);
    state.synchronize(demo.map);
    // Element 2 is the value compared with, after the operator and the get expression. Europe
    // shows that the later change was applied last.
    EXPECT_EQ(demo.map.getFilter(QStringLiteral("countries")).toList().value(2).toString(),
              QStringLiteral("Europe"));

    // Removed, its filter goes, and its updates no longer count.
    state.removeStyleParameter(&filter);
    state.synchronize(demo.map);
    EXPECT_FALSE(demo.map.getFilter(QStringLiteral("countries")).isValid());
    // The queue was emptied just before, so a count of 0 means that this update queued nothing and
    // the connection is gone.
    filter.updateNotify();
    EXPECT_EQ(state.pendingChangeCount(), 0u);
    EXPECT_TRUE(state.styleParameters().isEmpty());

    // Clearing removes each in turn.
    QVellora::LayerParameter tint;
    makeTint(tint);
    // A removed parameter may be added again; being held once does not bar its return.
    state.addStyleParameter(&filter);
    state.addStyleParameter(&tint);
    state.synchronize(demo.map);
    EXPECT_TRUE(demo.map.layerExists(QStringLiteral("tint")));
    // Only queues the removals. The map keeps the layer until the next synchronize, as with a
    // single removal.
    state.clearStyleParameters();
    state.synchronize(demo.map);
    EXPECT_FALSE(demo.map.layerExists(QStringLiteral("tint")));
    EXPECT_TRUE(state.styleParameters().isEmpty());
}

// Synchronize empties the queue after each kind of change, so each count belongs to one call
// alone. The counts are those of a rectangle.
TEST(GeoMapState, ItemChanges) {
    DemoMap demo;
    GeoMapState state;
    state.onMapChanged(Map::ChangeStyleLoaded);
    MapItem item = square();
    state.addMapItem(item);
    state.synchronize(demo.map);
    ASSERT_TRUE(demo.map.layerExists(idOf(item)));

    // Property and sub-property changes become layout and paint changes of the item's layer.
    item.visible = false;
    state.mapItemPropertyChanged(item);
    // A property change queues its whole set of layer changes, not just the one that differs; only
    // visibility was altered here, yet 4 are queued. The sub-property change below queues 3.
    EXPECT_EQ(state.pendingChangeCount(), 4u);
    state.synchronize(demo.map);
    item.borderColor = Qt::blue;
    state.mapItemSubPropertyChanged(item);
    EXPECT_EQ(state.pendingChangeCount(), 3u);
    state.synchronize(demo.map);

    // A geometry change replaces the source's data.
    item.shape = QGeoRectangle(QGeoCoordinate(40, 0), QGeoCoordinate(30, 10));
    state.mapItemGeometryChanged(item);
    // One change is enough, as the layer refers to the source by id and stays untouched.
    EXPECT_EQ(state.pendingChangeCount(), 1u);
    state.synchronize(demo.map);

    {
        // The inner block limits the capture to this one call. An unsupported property is reported
        // in the log and leaves the queue alone.
        vlr::test::LogLines log;
        state.mapItemUnsupportedPropertyChanged();
        EXPECT_EQ(log.with(""), std::vector<std::string>{"Unsupported property for managed Map item"});
        EXPECT_EQ(state.pendingChangeCount(), 0u);
    }

    // Removed: layer and source go, and later changes of the item queue nothing.
    state.removeMapItem(item);
    EXPECT_EQ(state.pendingChangeCount(), 2u);
    state.synchronize(demo.map);
    EXPECT_FALSE(demo.map.layerExists(idOf(item)));
    EXPECT_FALSE(demo.map.sourceExists(idOf(item)));
    // The item is unknown to the state by now. Changing it or removing it a second time is
    // ignored, so late notifications from Qt Location do no harm.
    state.mapItemPropertyChanged(item);
    state.mapItemSubPropertyChanged(item);
    state.mapItemGeometryChanged(item);
    state.removeMapItem(item);
    EXPECT_EQ(state.pendingChangeCount(), 0u);

    // A type that is not drawn gives nothing at all.
    MapItem other = square(1);
    for (const std::int32_t type : {0, 3, 16, 0x8000}) {
        other.type = type;
        state.addMapItem(other);
        state.mapItemPropertyChanged(other);
        state.mapItemGeometryChanged(other);
        EXPECT_EQ(state.pendingChangeCount(), 0u) << type;
    }
}

// The type is not checked when the parameter is added, which is why one change is queued. It is
// found invalid in synchronize, which drops it without throwing and does not keep it for another
// try.
TEST(GeoMapState, InvalidChangesAreDroppedUnapplied) {
    DemoMap demo;
    GeoMapState state;
    state.onMapChanged(Map::ChangeStyleLoaded);
    QVellora::SourceParameter source;
    source.setStyleId(QStringLiteral("odd"));
    source.setType(QStringLiteral("video"));
    state.addStyleParameter(&source);
    EXPECT_EQ(state.pendingChangeCount(), 1u);
    state.synchronize(demo.map);
    EXPECT_EQ(state.pendingChangeCount(), 0u);
    EXPECT_FALSE(demo.map.sourceExists(QStringLiteral("odd")));
}

TEST(GeoMapState, CameraViewportAndMapType) {
    Map map(nullptr, QVellora::Settings(), QSize(300, 200));
    GeoMapState state;
    std::vector<QSize> resized;
    // Stands for the owner of the drawing surface: synchronize calls it with the new size when the
    // viewport has changed.
    const auto resize = [&](const QSize& size) { resized.push_back(size); };
    EXPECT_EQ(state.syncState(), 0);

    state.setViewportSize(QSize(300, 200));
    // Zoom, bearing and tilt, then the centre. Zoom 5 on 256-pixel tiles shows the same scale as
    // zoom 4 on the map's 512-pixel tiles, hence the expected 4.0.
    state.setCamera({5, 30, 20, QGeoCoordinate(10, 20)});
    state.setVisibleArea(QRectF(10, 20, 100, 50));
    // The flags are bits that add up until synchronize clears them all.
    EXPECT_EQ(state.syncState(), GeoMapState::ViewportSizeChanged | GeoMapState::CameraDataChanged |
                                     GeoMapState::VisibleAreaChanged);
    state.synchronize(map, resize);
    EXPECT_EQ(state.syncState(), 0);
    // Qt Location's zoom counts 256-pixel tiles.
    EXPECT_DOUBLE_EQ(map.zoom(), 4.0);
    EXPECT_NEAR(map.bearing(), 30.0, 1e-9);
    EXPECT_NEAR(map.pitch(), 20.0, 1e-9);
    EXPECT_NEAR(map.coordinate().first, 10.0, 1e-9);
    EXPECT_NEAR(map.coordinate().second, 20.0, 1e-9);
    // Margins are what the visible area leaves over: 10 on the left, 20 on top, 300 - (10 + 100) =
    // 190 on the right and 200 - (20 + 50) = 130 at the bottom.
    EXPECT_EQ(map.margins(), QMargins(10, 20, 190, 130));
    EXPECT_EQ(resized, std::vector<QSize>{QSize(300, 200)});

    // The same area again is no change; an empty one clears the margins.
    state.setVisibleArea(QRectF(10, 20, 100, 50));
    EXPECT_EQ(state.syncState(), 0);
    // A width of 0 makes the area empty even though its height is not.
    state.setVisibleArea(QRectF(10, 20, 0, 50));
    state.synchronize(map, resize);
    EXPECT_EQ(map.margins(), QMargins());
    // Still one call, since a change of area alone must not resize the surface.
    EXPECT_EQ(resized.size(), 1u);

    // A map type without "url" keeps the style; one with it loads it.
    const QString url = QStringLiteral("file:///nonexistent/style.json");
    state.setActiveMapType({{QStringLiteral("isHTTPS"), false}});
    state.synchronize(map, resize);
    EXPECT_EQ(map.styleUrl(), QString());
    state.setActiveMapType({{QStringLiteral("url"), url}});
    state.synchronize(map, resize);
    EXPECT_EQ(map.styleUrl(), url);

    // A new map gets everything again.
    state.markAllChanged();
    EXPECT_EQ(state.syncState(), 15);
    Map fresh(nullptr, QVellora::Settings(), QSize(300, 200));
    state.synchronize(fresh, resize);
    EXPECT_EQ(fresh.styleUrl(), url);
    EXPECT_DOUBLE_EQ(fresh.zoom(), 4.0);
    // The callback runs again for the same size, because the flag decides and not a comparison
    // with the map.
    EXPECT_EQ(resized.size(), 2u);
}

// The signal must not come from inside onMapChanged, so the count is still 0 right after the call.
// It arrives once while waiting.
TEST(GeoMapState, AFinishedLoadAsksForAnUpdateLater) {
    GeoMapState state;
    int changed = 0;
    QObject::connect(&state, &GeoMapState::changed, [&] { ++changed; });
    state.onMapChanged(Map::ChangeMapLoadFinished);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(vlr::test::waitFor([&] { return changed > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(changed, 1);
    // A finished load does not make the style ready by itself, unlike the style-loaded and
    // load-failed events in the tests above.
    EXPECT_FALSE(state.isStyleReady());
}
