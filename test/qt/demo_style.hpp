#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vlr::test {

// The demo style, its archive named by an absolute path.
inline QString demoStyle(const QString& archive = QStringLiteral("natural-earth.mbtiles")) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("mbtiles://data/natural-earth.mbtiles"),
                 QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/") + archive);
    return text;
}

} // namespace vlr::test
