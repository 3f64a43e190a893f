// vellora-render [--style FILE] [--size WxH] [--center LAT,LON] [--zoom Z] [--bearing DEG]
//                [--pitch DEG] [--ratio R] [--timeout S] OUTPUT.png
//
// Renders one still image offline on an OpenGL ES 3.0 context of its own. Exit codes: 0 the
// image is written; 1 the style or the output cannot be used; 2 bad arguments or no GL context;
// 3 the map failed to load or render; 4 the render did not finish in time (120 s by default).
#include "style_paths.hpp"

#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>
#include <QVellora/vellora.hpp>

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Hands the code back so that a caller can report and leave main in one statement, as in return
// fail(2, ...). The finish lambda and the time-out use it for the message alone.
int fail(int code, const QString& message) {
    std::fprintf(stderr, "vellora-render: %s\n", qPrintable(message));
    return code;
}

// Only exactly two fields around a lower-case "x" pass: "800x600" gives 800 by 600, while "800",
// "1x2x3" and "x600" give nothing, the last because an empty field is no integer. Sizes are
// checked before the pixel ratio multiplies them.
std::optional<QSize> parseSize(const QString& text) {
    const auto fields = text.split(QLatin1Char('x'));
    if (fields.size() != 2) {
        return std::nullopt;
    }
    bool okWidth = false;
    bool okHeight = false;
    const int width = fields[0].toInt(&okWidth);
    const int height = fields[1].toInt(&okHeight);
    if (!okWidth || !okHeight || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return std::nullopt;
    }
    return QSize(width, height);
}

// The whole text has to be a number, so "12abc" gives nothing. Range checks are left to the
// callers.
std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // The context and the surface are later given this same format, because a context can only be
    // made current on a surface whose format is compatible with its own.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(3, 0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);

    // Read before the application exists: Qt takes --style for itself.
    QStringList arguments;
    // Entry 0, the program name, is copied too, since parse() skips the first entry of the list it
    // gets.
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a map style into a PNG image."));
    parser.addHelpOption();
    const QCommandLineOption styleOption(QStringLiteral("style"), QStringLiteral("Style file."),
                                         QStringLiteral("FILE"), QStringLiteral(VELLORA_DEMO_STYLE));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Image size."),
                                        QStringLiteral("WxH"), QStringLiteral("512x512"));
    const QCommandLineOption centerOption(QStringLiteral("center"), QStringLiteral("Camera centre."),
                                          QStringLiteral("LAT,LON"));
    const QCommandLineOption zoomOption(QStringLiteral("zoom"), QStringLiteral("Zoom level."),
                                        QStringLiteral("Z"));
    const QCommandLineOption bearingOption(QStringLiteral("bearing"), QStringLiteral("Bearing."),
                                           QStringLiteral("DEG"));
    const QCommandLineOption pitchOption(QStringLiteral("pitch"), QStringLiteral("Pitch."),
                                         QStringLiteral("DEG"));
    const QCommandLineOption ratioOption(QStringLiteral("ratio"), QStringLiteral("Pixel ratio."),
                                         QStringLiteral("R"), QStringLiteral("1"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Seconds the render may take."),
                                           QStringLiteral("S"), QStringLiteral("120"));
    parser.addOptions({styleOption, sizeOption, centerOption, zoomOption, bearingOption, pitchOption,
                       ratioOption, timeoutOption});
    parser.addPositionalArgument(QStringLiteral("OUTPUT.png"), QStringLiteral("The image to write."));
    // parse() only reports errors, where process() would end the program itself with exit code 1.
    // That keeps bad arguments on code 2, and it leaves the help option to the check below.
    if (!parser.parse(arguments)) {
        return fail(2, parser.errorText());
    }
    // showHelp() ends the process, and this has to precede the check for the output name, since
    // --help alone comes without one.
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (parser.positionalArguments().size() != 1) {
        return fail(2, QStringLiteral("one OUTPUT.png is needed"));
    }
    const QString output = parser.positionalArguments().front();

    const auto size = parseSize(parser.value(sizeOption));
    if (!size) {
        return fail(2, QStringLiteral("invalid size \"%1\": width and height must be 1 to 16384, as WxH")
                           .arg(parser.value(sizeOption)));
    }
    const auto ratio = parseNumber(parser.value(ratioOption));
    if (!ratio || !(*ratio > 0.0) || *ratio > 8.0) {
        return fail(2, QStringLiteral("invalid pixel ratio \"%1\"").arg(parser.value(ratioOption)));
    }
    const auto timeout = parseNumber(parser.value(timeoutOption));
    // The upper bound also keeps the later conversion to milliseconds within an int: 86400 s
    // becomes 86,400,000, below the limit of 2,147,483,647.
    if (!timeout || !(*timeout > 0.0) || *timeout > 86400.0) {
        return fail(2, QStringLiteral("invalid time-out \"%1\": seconds above 0, at most 86400")
                           .arg(parser.value(timeoutOption)));
    }
    std::optional<QVellora::Coordinate> center;
    if (parser.isSet(centerOption)) {
        const auto fields = parser.value(centerOption).split(QLatin1Char(','));
        // The field count is tested before any indexing, so "48.1" or "1,2,3" ends up as an empty
        // optional and is refused below.
        const auto latitude = fields.size() == 2 ? parseNumber(fields[0]) : std::nullopt;
        const auto longitude = fields.size() == 2 ? parseNumber(fields[1]) : std::nullopt;
        if (!latitude || !longitude || *latitude < -90 || *latitude > 90 || *longitude < -180 ||
            *longitude > 180) {
            return fail(2, QStringLiteral("invalid centre \"%1\"").arg(parser.value(centerOption)));
        }
        center = QVellora::Coordinate(*latitude, *longitude);
    }
    std::optional<double> zoom;
    std::optional<double> bearing;
    std::optional<double> pitch;
    // Pointers let one loop fill three separate variables. After it, an empty optional can only
    // mean that the option was not given, since unreadable text has already returned; the camera
    // code below relies on that to skip the setter.
    for (const auto& [option, target] : {std::pair{&zoomOption, &zoom}, std::pair{&bearingOption, &bearing},
                                         std::pair{&pitchOption, &pitch}}) {
        if (parser.isSet(*option)) {
            *target = parseNumber(parser.value(*option));
            if (!*target) {
                return fail(2, QStringLiteral("invalid --%1 \"%2\"")
                                   .arg(option->names().front(), parser.value(*option)));
            }
        }
    }

    const QString stylePath = parser.value(styleOption);
    QFile styleFile(stylePath);
    if (!styleFile.open(QIODevice::ReadOnly)) {
        return fail(1,
                    QStringLiteral("cannot read the style %1: %2").arg(stylePath, styleFile.errorString()));
    }
    QByteArray style;
    QString error;
    // Relative URLs are resolved against the folder of the style, not the working directory:
    // --style maps/demo.json started in /work gives /work/maps.
    if (!absoluteArchivePaths(styleFile.readAll(), QFileInfo(stylePath).absolutePath(), style, error)) {
        return fail(1, QStringLiteral("broken style %1: %2").arg(stylePath, error));
    }

    // Declared before the map, so that it is destroyed after it. The context has to be current
    // before any GL function below is called.
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        return fail(2, QStringLiteral("no OpenGL ES 3.0 context (run under a display, e.g. xvfb-run -a)"));
    }
    auto* gl = context.extraFunctions();

    // Nothing the demo needs comes over the network, and a style that does cannot reach out.
    QVellora::setNetworkMode(QVellora::NetworkOffline);

    QVellora::Settings settings(QVellora::Settings::ProviderNone);
    settings.setMapMode(QVellora::Settings::StaticImageRender);
    settings.setContextMode(QVellora::Settings::OwnGLContext);
    // ":memory:" is SQLite's name for a database held in memory, so no cache file is left on disk.
    settings.setCacheDatabasePath(QStringLiteral(":memory:"));
    QVellora::Map map(nullptr, settings, *size, *ratio);
    map.setStyleJson(QString::fromUtf8(style));
    // Centre and zoom in one step: a centre set alone is held inside the world at the style's
    // zoom, which would move it at the zoom asked for.
    if (center && zoom) {
        map.setCoordinateZoom(*center, *zoom);
    } else if (center) {
        map.setCoordinate(*center);
    } else if (zoom) {
        map.setZoom(*zoom);
    }
    if (bearing) {
        map.setBearing(*bearing);
    }
    if (pitch) {
        map.setPitch(*pitch);
    }

    map.createRenderer(nullptr);
    GLuint framebuffer = 0;
    // The renderer gets this name as its target, and the pixels are read back from the same name
    // once the render is done.
    gl->glGenFramebuffers(1, &framebuffer);
    map.updateRenderer(*size, *ratio, framebuffer);
    // The casts drop fractions: 511x300 at ratio 1.5 gives 766x450. The image and glReadPixels
    // must both use this size, or the read would not match the buffer.
    const QSize pixels(static_cast<int>(size->width() * *ratio), static_cast<int>(size->height() * *ratio));

    int code = -1;
    // The first outcome wins: -1 means none yet, and later calls return at once, so a load failure
    // followed by a render error prints one message and keeps its code. An empty message marks
    // success and prints nothing.
    auto finish = [&](int result, const QString& message) {
        if (code >= 0) {
            return;
        }
        code = message.isEmpty() ? result : fail(result, message);
        app.exit(code);
    };
    // With the map as context object, the slot runs in the map's thread, the one where the GL
    // context was made current. Connections are made before startStaticRender() so that no signal
    // is missed.
    QObject::connect(&map, &QVellora::Map::needsRendering, &map, [&] {
        context.makeCurrent(&surface);
        map.render();
    });
    QObject::connect(&map, &QVellora::Map::mapLoadingFailed, &map,
                     [&](QVellora::Map::MapLoadingFailure, const QString& reason) {
                         finish(3, QStringLiteral("the map failed to load: %1").arg(reason));
                     });
    QObject::connect(&map, &QVellora::Map::staticRenderFinished, &map, [&](const QString& renderError) {
        if (!renderError.isEmpty()) {
            finish(3, QStringLiteral("rendering failed: %1").arg(renderError));
            return;
        }
        context.makeCurrent(&surface);
        QImage image(pixels, QImage::Format_RGBA8888);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // Four bytes per RGBA pixel means each row is already a multiple of 4, as QImage's rows
        // are, so GL writes straight into the image without gaps: 766 pixels take 3064 bytes in
        // both.
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        // GL's rows run bottom-up.
        image = image.mirrored(false, true);
        // The format is named, so the file holds PNG data whatever extension the output name has.
        if (!image.save(output, "PNG")) {
            finish(1, QStringLiteral("cannot write %1").arg(output));
            return;
        }
        finish(0, QString());
    });
    // Ends here and now: the renderer's teardown waits for tile work still running on its pool, which
    // for a hostile tile may go on for minutes.
    QTimer::singleShot(static_cast<int>(*timeout * 1000), &map, [&] {
        fail(4, QStringLiteral("the render did not finish within %1 s").arg(*timeout));
        std::fflush(nullptr);
        std::_Exit(4);
    });
    map.startStaticRender();

    // A signal emitted directly inside startStaticRender() may already have set the code. The
    // exit() call made then has no effect on a loop that has not started, so entering exec() would
    // wait on until the time-out.
    const int result = code >= 0 ? code : app.exec();
    // Renderer and framebuffer are released with their own context current, and before the locals
    // holding the map and the context go out of scope.
    context.makeCurrent(&surface);
    map.destroyRenderer();
    gl->glDeleteFramebuffers(1, &framebuffer);
    return result;
}
