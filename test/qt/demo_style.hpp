#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vlr::test {

// The demo style, its archive and sprite sheet named by absolute paths.
inline QString demoStyle(const QString& archive = QStringLiteral("natural-earth.mbtiles")) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("mbtiles://data/natural-earth.mbtiles"),
                 QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/") + archive);
    text.replace(QStringLiteral("file://sprite/"), QStringLiteral("file://" VELLORA_DEMO_DIR "/sprite/"));
    return text;
}

} // namespace vlr::test
