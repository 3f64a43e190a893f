// vellora-demo-sprite DIRECTORY
//
// Writes the demo's sprite sheet into DIRECTORY: demo.png and demo.json at pixel ratio 1,
// demo@2x.png and demo@2x.json at ratio 2. Every shape is drawn with Qt from its description in
// logical pixels, so the two sheets hold the same icons at two resolutions. The patterns repeat
// seamlessly: the hatch and the check are set pixel by pixel from rules with the pattern's
// period, and the dot of "dots" stays clear of the edges.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Icon {
    const char* name;
    int width;  // logical pixels
    int height; // logical pixels
    // Draws into a transparent image of width × ratio by height × ratio device pixels.
    std::function<void(QImage&, int ratio)> draw;
};

void antialiased(QImage& image, int ratio, const std::function<void(QPainter&)>& paint) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    paint(painter);
}

// A disc for capitals.
void capital(QImage& image, int ratio) {
    antialiased(image, ratio, [](QPainter& p) {
        p.setPen(QPen(QColor(255, 255, 255), 1.5));
        p.setBrush(QColor(192, 57, 43));
        p.drawEllipse(QRectF(1.0, 1.0, 10.0, 10.0));
    });
}

void star(QImage& image, int ratio) {
    antialiased(image, ratio, [](QPainter& p) {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 7.5 : 3.2;
            const double angle = qDegreesToRadians(-90.0 + 36.0 * i);
            const QPointF point(8.0 + radius * std::cos(angle), 8.3 + radius * std::sin(angle));
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        path.closeSubpath();
        p.setPen(QPen(QColor(125, 102, 8), 1.0));
        p.setBrush(QColor(241, 196, 15));
        p.drawPath(path);
    });
}

void square(QImage& image, int ratio) {
    antialiased(image, ratio, [](QPainter& p) {
        p.setPen(QPen(QColor(255, 255, 255), 1.0));
        p.setBrush(QColor(46, 134, 193));
        p.drawRect(QRectF(1.5, 1.5, 9.0, 9.0));
    });
}

// Diagonal bands two logical pixels wide, eight apart, on transparency.
void hatch(QImage& image, int ratio) {
    const int period = 8 * ratio;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((x + y) % period < 2 * ratio) {
                image.setPixel(x, y, qRgba(85, 85, 85, 255));
            }
        }
    }
}

// One dot per eight logical pixels on a pale ground.
void dots(QImage& image, int ratio) {
    image.fill(QColor(244, 236, 216));
    antialiased(image, ratio, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(142, 68, 173));
        p.drawEllipse(QPointF(4.0, 4.0), 2.0, 2.0);
    });
}

// A two-colour check of four logical pixels.
void check(QImage& image, int ratio) {
    const int cell = 4 * ratio;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool light = (x / cell + y / cell) % 2 == 0;
            image.setPixel(x, y, light ? qRgba(255, 255, 255, 255) : qRgba(149, 165, 166, 255));
        }
    }
}

const std::vector<Icon> icons = {
    {"capital", 12, 12, capital}, {"star", 16, 16, star}, {"square", 12, 12, square},
    {"hatch", 8, 8, hatch},       {"dots", 8, 8, dots},   {"check", 8, 8, check},
};

// Lays the icons out in one row, two logical pixels apart.
bool writeSheet(const QDir& directory, int ratio) {
    constexpr int gap = 2;
    int width = 0;
    int height = 0;
    for (const auto& icon : icons) {
        width += (width ? gap : 0) + icon.width;
        height = std::max(height, icon.height);
    }
    QImage sheet(width * ratio, height * ratio, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QJsonObject index;
    int x = 0;
    QPainter painter(&sheet);
    for (const auto& icon : icons) {
        QImage image(icon.width * ratio, icon.height * ratio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        icon.draw(image, ratio);
        painter.drawImage(x * ratio, 0, image);
        index.insert(QString::fromLatin1(icon.name),
                     QJsonObject{{QStringLiteral("x"), x * ratio},
                                 {QStringLiteral("y"), 0},
                                 {QStringLiteral("width"), icon.width * ratio},
                                 {QStringLiteral("height"), icon.height * ratio},
                                 {QStringLiteral("pixelRatio"), ratio}});
        x += icon.width + gap;
    }
    painter.end();

    const QString stem = directory.filePath(ratio == 1 ? QStringLiteral("demo") : QStringLiteral("demo@2x"));
    QFile json(stem + QStringLiteral(".json"));
    if (!sheet.save(stem + QStringLiteral(".png"), "PNG") || !json.open(QIODevice::WriteOnly) ||
        json.write(QJsonDocument(index).toJson(QJsonDocument::Indented)) < 0) {
        std::fprintf(stderr, "vellora-demo-sprite: cannot write %s\n", qPrintable(stem));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellora-demo-sprite DIRECTORY\n");
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.exists()) {
        std::fprintf(stderr, "vellora-demo-sprite: no directory %s\n", argv[1]);
        return 1;
    }
    return writeSheet(directory, 1) && writeSheet(directory, 2) ? 0 : 1;
}
