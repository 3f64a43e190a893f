/*
 * Parses a style, rewrites the file-like URLs inside it and serialises it again as compact JSON.
 * absoluteArchivePaths finds the strings that may hold such a URL and passes each to absoluteUrl,
 * which decides by prefix alone and never looks at the disk. Qt's JSON objects are values, so each
 * nested level is copied out, changed and stored back into its parent; a change that is not stored
 * back is lost. The result is set only on success, the error only on failure.
 */
#include "style_paths.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString absoluteUrl(const QString& url, const QDir& directory) {
    // The local file source decodes its paths, so the directory is encoded; the relative part keeps
    // its tokens ("{fontstack}", "{range}") as written.
    const QString filePrefix = QStringLiteral("file://");
    if (url.startsWith(filePrefix)) {
        const QString path = url.mid(filePrefix.size());
        if (path.startsWith(QLatin1Char('/'))) {
            return url;
        }
        return filePrefix + QString::fromUtf8(QUrl::toPercentEncoding(directory.absolutePath(), "/")) +
               QLatin1Char('/') + QDir::cleanPath(path);
    }
    for (const QString& prefix : {QStringLiteral("mbtiles://"), QStringLiteral("pmtiles://file://")}) {
        if (!url.startsWith(prefix)) {
            continue;
        }
        const QString path = url.mid(prefix.size());
        if (path.startsWith(QLatin1Char('/'))) {
            return url;
        }
        return prefix + QDir::cleanPath(directory.absoluteFilePath(path));
    }
    return url;
}

} // namespace

bool absoluteArchivePaths(const QByteArray& style, const QString& directory, QByteArray& result,
                          QString& error) {
    QJsonParseError parseError;
    auto document = QJsonDocument::fromJson(style, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("the style is not a JSON object");
        return false;
    }
    const QDir dir(directory);
    auto root = document.object();
    // The sprite: one URL, or a list of sheets each with its own.
    const QJsonValue sprite = root.value(QStringLiteral("sprite"));
    if (sprite.isString()) {
        root[QStringLiteral("sprite")] = absoluteUrl(sprite.toString(), dir);
    } else if (sprite.isArray()) {
        QJsonArray sheets;
        for (const auto& value : sprite.toArray()) {
            // An entry that is not an object turns into an empty one here, has no "url" and is
            // appended as it was, so the list keeps its length and order.
            auto sheet = value.toObject();
            if (sheet.value(QStringLiteral("url")).isString()) {
                sheet[QStringLiteral("url")] =
                    absoluteUrl(sheet.value(QStringLiteral("url")).toString(), dir);
                sheets.append(sheet);
            } else {
                sheets.append(value);
            }
        }
        root[QStringLiteral("sprite")] = sheets;
    }
    auto sources = root.value(QStringLiteral("sources")).toObject();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        auto source = it.value().toObject();
        if (source.value(QStringLiteral("url")).isString()) {
            source[QStringLiteral("url")] = absoluteUrl(source.value(QStringLiteral("url")).toString(), dir);
        }
        if (source.value(QStringLiteral("tiles")).isArray()) {
            QJsonArray tiles;
            for (const auto& tile : source.value(QStringLiteral("tiles")).toArray()) {
                tiles.append(tile.isString() ? QJsonValue(absoluteUrl(tile.toString(), dir)) : tile);
            }
            source[QStringLiteral("tiles")] = tiles;
        }
        // Replaces the value of an existing key, which leaves the iterator valid.
        it.value() = source;
    }
    // Without this test, a style that has no sources would gain an empty "sources" object.
    if (root.contains(QStringLiteral("sources"))) {
        root[QStringLiteral("sources")] = sources;
    }
    if (root.value(QStringLiteral("glyphs")).isString()) {
        root[QStringLiteral("glyphs")] = absoluteUrl(root.value(QStringLiteral("glyphs")).toString(), dir);
    }
    result = QJsonDocument(root).toJson(QJsonDocument::Compact);
    return true;
}
