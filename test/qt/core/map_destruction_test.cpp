#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <gtest/gtest.h>

#include <vector>

using QVellora::Map;
using QVellora::Settings;

TEST(MapDestruction, APendingStillImageIsAnsweredWhileTheMapIsWhole) {
    Settings settings;
    settings.setMapMode(Settings::StaticImageRender);
    auto* map = new Map(nullptr, settings, QSize(64, 64));
    map->setStyleJson(QStringLiteral(R"({"version": 8, "sources": {}, "layers": []})"));
    std::vector<QString> finished;
    double zoom = -1;
    // What hears the answer may still ask the map about itself.
    QObject::connect(map, &Map::staticRenderFinished, [&](const QString& error) {
        finished.push_back(error);
        zoom = map->zoom();
    });
    // No renderer exists, so nothing answers it before the map goes.
    map->startStaticRender();
    EXPECT_TRUE(finished.empty());
    delete map;
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], QStringLiteral("The map was destroyed before its still image was rendered"));
    EXPECT_GE(zoom, 0);
}
