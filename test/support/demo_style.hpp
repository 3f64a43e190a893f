#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace vlr::test {

// The demo style, its archive, sprite sheet and glyph ranges named by absolute paths.
inline QString demoStyle(const QString& archive = QStringLiteral("natural-earth.mbtiles")) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("mbtiles://data/natural-earth.mbtiles"),
                 QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/") + archive);
    text.replace(QStringLiteral("file://sprite/"), QStringLiteral("file://" VELLORA_DEMO_DIR "/sprite/"));
    text.replace(QStringLiteral("file://fonts/"), QStringLiteral("file://" VELLORA_DEMO_DIR "/fonts/"));
    return text;
}

// The demo style without its symbol layers: its fills, lines and circles alone.
inline QString demoStyleWithoutLabels() {
    QJsonObject root = QJsonDocument::fromJson(demoStyle().toUtf8()).object();
    const QJsonArray all = root.value(QStringLiteral("layers")).toArray();
    QJsonArray layers;
    for (const auto& layer : all) {
        if (layer.toObject().value(QStringLiteral("type")).toString() != QStringLiteral("symbol")) {
            layers.append(layer);
        }
    }
    EXPECT_LT(layers.size(), all.size());
    root.insert(QStringLiteral("layers"), layers);
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

} // namespace vlr::test
