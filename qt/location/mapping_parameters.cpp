/*
 * Builds the mapping engine's configuration from a map of named parameters. readMappingParameters
 * applies the provider first, then the base URL and key, the styles, the cache and the client
 * identity. readStyles accepts script values or comma-separated text, and mapTypeOf turns each
 * style into a map type, those given before those of the provider. An unknown provider, a refused
 * cache directory or an unreadable cache size gives a warning, and reading goes on.
 */
#include "mapping_parameters.hpp"

#include <QDebug>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cstdint>

namespace QVellora {

namespace {

const QStringList& knownParameters() {
    // Used only to warn about unknown keys. A new parameter needs an entry here as well as its own
    // reading code, or it is reported as unsupported although it takes effect.
    static const QStringList names{
        QStringLiteral("vellora.api.provider"), QStringLiteral("vellora.api.base_url"),
        QStringLiteral("vellora.api.key"),      QStringLiteral("vellora.map.styles"),
        QStringLiteral("vellora.cache.memory"), QStringLiteral("vellora.cache.directory"),
        QStringLiteral("vellora.cache.size"),   QStringLiteral("vellora.items.insert_before"),
        QStringLiteral("vellora.client.name"),  QStringLiteral("vellora.client.version"),
    };
    return names;
}

Style styleWithUrl(const QString& url, const QString& name) {
    Style style;
    style.url = url;
    style.name = name;
    // The same default as MapTypeRecord::style; only a style given as an object can replace it.
    style.type = 100;
    return style;
}

// N is the style's position, counting from 1.
void appendStyleObject(QList<Style>& styles, const QJsonObject& object) {
    const QString url = object.value(QStringLiteral("url")).toString();
    // An object without a URL is dropped and uses up no number.
    if (url.isEmpty()) {
        return;
    }
    // The fallback name has no space, unlike that of styles given as plain strings: with one style
    // already held, this one is "Style2".
    Style style = styleWithUrl(url, QStringLiteral("Style") + QString::number(styles.size() + 1));
    if (object.contains(QStringLiteral("name"))) {
        style.name = object.value(QStringLiteral("name")).toString();
    }
    style.description = object.value(QStringLiteral("description")).toString();
    style.night = object.value(QStringLiteral("night")).toBool(false);
    // Both keys set the same field, and "style" wins when both are present. A value that is not a
    // number gives 0, not the default of 100.
    if (object.contains(QStringLiteral("type"))) {
        style.type = object.value(QStringLiteral("type")).toInt(0);
    }
    if (object.contains(QStringLiteral("style"))) {
        style.type = object.value(QStringLiteral("style")).toInt(0);
    }
    styles.append(style);
}

QList<Style> readStyles(const QVariant& value) {
    QList<Style> styles;
    // A list or object written in QML arrives wrapped in a QJSValue, which is unwrapped through
    // JSON so that one object, or an array of strings and objects, can be read alike.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJsonDocument document = QJsonDocument::fromVariant(value.value<QJSValue>().toVariant());
        if (document.isObject()) {
            appendStyleObject(styles, document.object());
        } else if (document.isArray()) {
            for (const QJsonValue element : document.array()) {
                // Strings and objects may be mixed in one array; empty strings and other kinds of
                // value are skipped.
                if (element.isString() && !element.toString().isEmpty()) {
                    styles.append(styleWithUrl(element.toString(), QStringLiteral("Style ") +
                                                                       QString::number(styles.size() + 1)));
                } else if (element.isObject()) {
                    appendStyleObject(styles, element.toObject());
                }
            }
        }
        return styles;
    }
    // Empty parts are dropped before numbering, so "a,,b" gives "Style 1" and "Style 2". Spaces
    // around a comma stay in the URL.
    for (const QString& part : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        styles.append(styleWithUrl(part, QStringLiteral("Style ") + QString::number(styles.size() + 1)));
    }
    return styles;
}

MapTypeRecord mapTypeOf(const Style& style, int mapId, bool https, const CameraCapabilities& camera) {
    MapTypeRecord type;
    type.style = style.type;
    type.name = style.name;
    type.description = style.description;
    type.night = style.night;
    type.mapId = mapId;
    type.pluginName = QStringLiteral("vellora");
    type.camera = camera;
    type.metadata.insert(QStringLiteral("url"), style.url);
    type.metadata.insert(QStringLiteral("isHTTPS"), https);
    return type;
}

// Like QDir::mkpath, but what it makes only the owner may enter.
bool makeOwnerOnlyPath(const QString& path) {
    // Expects a cleaned absolute path. With a trailing slash the parent would be the same
    // directory, which the recursive call would make, and the mkdir below would then fail because
    // it exists.
    const QFileInfo info(path);
    // An existing directory is accepted as it is, with its permissions unchanged.
    if (info.isDir()) {
        return true;
    }
    if (info.exists()) {
        return false;
    }
    const QString parent = info.absolutePath();
    // Missing parents are made first, from the top down, each with the same permissions. The root
    // is its own parent, so the comparison ends the recursion there.
    if (parent != path && !makeOwnerOnlyPath(parent)) {
        return false;
    }
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

MappingConfiguration readMappingParameters(const QVariantMap& parameters, const QString& baseCacheDirectory) {
    MappingConfiguration configuration;
    Settings& settings = configuration.settings;

    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // The key is only reported; the other parameters are still read.
        if (!knownParameters().contains(it.key())) {
            qWarning() << "Unsupported option" << it.key();
        }
    }

    if (parameters.contains(QStringLiteral("vellora.api.provider"))) {
        const QString provider = parameters.value(QStringLiteral("vellora.api.provider")).toString();
        if (provider == QLatin1String("vellora")) {
            settings.setProviderTemplate(Settings::ProviderVellora);
        } else if (provider == QLatin1String("maptiler")) {
            settings.setProviderTemplate(Settings::ProviderMapTiler);
        } else if (provider == QLatin1String("caskel")) {
            settings.setProviderTemplate(Settings::ProviderCaskel);
        } else {
            qWarning() << "Unknown API provider" << provider;
        }
    }
    // After the provider, whose template brings a base URL of its own.
    if (parameters.contains(QStringLiteral("vellora.api.base_url"))) {
        settings.setApiBaseUrl(parameters.value(QStringLiteral("vellora.api.base_url")).toString());
    }
    if (parameters.contains(QStringLiteral("vellora.api.key"))) {
        settings.setApiKey(parameters.value(QStringLiteral("vellora.api.key")).toString());
    }

    QList<Style> styles;
    if (parameters.contains(QStringLiteral("vellora.map.styles"))) {
        styles = readStyles(parameters.value(QStringLiteral("vellora.map.styles")));
        settings.setStyles(styles);
    }
    // Ids run on across both loops: two given styles get 1 and 2, and the provider's start at 3.
    int mapId = 0;
    for (const Style& style : styles) {
        configuration.mapTypes.append(
            mapTypeOf(style, ++mapId, style.url.startsWith(QLatin1String("https:")), configuration.camera));
    }
    for (const Style& style : settings.providerStyles()) {
        configuration.mapTypes.append(mapTypeOf(style, ++mapId, true, configuration.camera));
    }

    bool memory = false;
    if (parameters.contains(QStringLiteral("vellora.cache.memory"))) {
        memory = parameters.value(QStringLiteral("vellora.cache.memory")).toBool();
        settings.setCacheDatabasePath(QStringLiteral(":memory:"));
    }
    // With the memory cache on, the directory parameter is not read and no directory is made.
    if (!memory) {
        const QString directory = parameters.contains(QStringLiteral("vellora.cache.directory"))
                                      ? parameters.value(QStringLiteral("vellora.cache.directory")).toString()
                                      : QDir(baseCacheDirectory).filePath(QStringLiteral("vellora"));
        // A relative directory would follow the process's working directory.
        if (directory.isEmpty() || QDir::isRelativePath(directory)) {
            qWarning() << "Cache directory is not absolute, keeping the cache in memory:" << directory;
        } else if (makeOwnerOnlyPath(QDir::cleanPath(directory))) {
            settings.setCacheDatabasePath(QDir(directory).filePath(QStringLiteral("vellora.db")));
        }
    }

    if (parameters.contains(QStringLiteral("vellora.cache.size"))) {
        const QString text = parameters.value(QStringLiteral("vellora.cache.size")).toString();
        bool ok = false;
        // The whole text must be a decimal number within the range of int; "10MB" or an empty text
        // is refused and leaves the size setting untouched.
        const int size = text.toInt(&ok, 10);
        if (ok) {
            settings.setCacheDatabaseMaximumSize(static_cast<std::uint32_t>(size));
        } else {
            qWarning() << "Invalid cache size" << text;
        }
    }
    // A missing parameter gives an empty string, which puts the item layers on top.
    configuration.mapItemsBefore = parameters.value(QStringLiteral("vellora.items.insert_before")).toString();
    if (parameters.contains(QStringLiteral("vellora.client.name"))) {
        settings.setClientName(parameters.value(QStringLiteral("vellora.client.name")).toString());
    }
    if (parameters.contains(QStringLiteral("vellora.client.version"))) {
        settings.setClientVersion(parameters.value(QStringLiteral("vellora.client.version")).toString());
    }
    return configuration;
}

} // namespace QVellora
