/*
 * Holds the options of a map as plain values behind a private object, which copies duplicate and
 * moves hand over. Most accessors just read or write one value; the tile server options are the
 * exception. setProviderTemplate replaces them as a whole and sets the flag that tells whether a
 * provider is in force, and apiBaseUrl, setApiBaseUrl and providerStyles depend on that flag. The
 * provider therefore has to be chosen before the base URL is changed.
 */
#include <QVellora/settings.hpp>

#include <vlr/storage/tile_server_options.hpp>

#include <QCoreApplication>
#include <QUrl>
#include <QtGlobal>

namespace QVellora {

// The initialisers run for each newly made Settings, while a copy takes the values of its source
// instead.
class SettingsPrivate {
public:
    Settings::GLContextMode contextMode = Settings::HostSharedGLContext;
    Settings::MapMode mapMode = Settings::ContinuousRender;
    Settings::ConstrainMode constrainMode = Settings::HeightConstrainedCamera;
    Settings::ViewportMode viewportMode = Settings::NormalViewport;
    Settings::ProviderTemplate providerTemplate = Settings::ProviderNone;
    // 50 * 1024 * 1024 is 52428800, which fits easily into 32 bits.
    std::uint32_t cacheDatabaseMaximumSize = 50 * 1024 * 1024;
    QString cacheDatabasePath = QStringLiteral(":memory:");
    // Qt knows this directory only once the application object exists, so Settings should be
    // created after it.
    QString assetPath = QCoreApplication::applicationDirPath();
    // Read from the environment at construction; an unset variable gives an empty key.
    QString apiKey = QString::fromUtf8(qgetenv("VEL_API_KEY"));
    QString localFontFamily;
    QString clientName;
    QString clientVersion;
    Coordinate defaultCoordinate{0.0, 0.0};
    double defaultZoom = 0.0;
    QList<Style> styles;
    Settings::ResourceTransformFunction resourceTransform;
    // True while a named provider is in force. When false, tileServerOptions is just a
    // default-constructed object.
    bool customTileServerOptions = false;
    vlr::TileServerOptions tileServerOptions;
};

namespace {

// A key sent to anything but https could be read on the way; a server on this machine is
// reached without a network.
bool keepsKeyPrivate(const QString& url) {
    const QUrl parsed(url);
    if (parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QUrl gives an IPv6 host without its brackets, so [::1] in the URL compares equal to ::1
    // here.
    const QString host = parsed.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

} // namespace

// The private object must exist before setProviderTemplate writes to it.
Settings::Settings(ProviderTemplate provider)
    : d_ptr(std::make_unique<SettingsPrivate>()) {
    setProviderTemplate(provider);
}

// Defined here, where SettingsPrivate is complete, because destroying it through the pointer needs
// the full type.
Settings::~Settings() = default;

Settings::Settings(const Settings& other)
    : d_ptr(std::make_unique<SettingsPrivate>(*other.d_ptr)) {}

// The source is left without a private object. It may be destroyed or assigned to, but the
// accessors and copying from it would dereference null.
Settings::Settings(Settings&& other) noexcept = default;

Settings& Settings::operator=(const Settings& other) {
    if (this != &other) {
        // The copy is complete before the old object is released, so if copying throws, these
        // settings keep their previous values.
        d_ptr = std::make_unique<SettingsPrivate>(*other.d_ptr);
    }
    return *this;
}

Settings& Settings::operator=(Settings&& other) noexcept = default;

Settings::GLContextMode Settings::contextMode() const {
    return d_ptr->contextMode;
}

void Settings::setContextMode(GLContextMode mode) {
    d_ptr->contextMode = mode;
}

Settings::MapMode Settings::mapMode() const {
    return d_ptr->mapMode;
}

void Settings::setMapMode(MapMode mode) {
    d_ptr->mapMode = mode;
}

Settings::ConstrainMode Settings::constrainMode() const {
    return d_ptr->constrainMode;
}

void Settings::setConstrainMode(ConstrainMode mode) {
    d_ptr->constrainMode = mode;
}

Settings::ViewportMode Settings::viewportMode() const {
    return d_ptr->viewportMode;
}

void Settings::setViewportMode(ViewportMode mode) {
    d_ptr->viewportMode = mode;
}

std::uint32_t Settings::cacheDatabaseMaximumSize() const {
    return d_ptr->cacheDatabaseMaximumSize;
}

void Settings::setCacheDatabaseMaximumSize(std::uint32_t size) {
    d_ptr->cacheDatabaseMaximumSize = size;
}

QString Settings::cacheDatabasePath() const {
    return d_ptr->cacheDatabasePath;
}

void Settings::setCacheDatabasePath(const QString& path) {
    d_ptr->cacheDatabasePath = path;
}

QString Settings::assetPath() const {
    return d_ptr->assetPath;
}

void Settings::setAssetPath(const QString& path) {
    d_ptr->assetPath = path;
}

QString Settings::apiKey() const {
    return d_ptr->apiKey;
}

void Settings::setApiKey(const QString& key) {
    d_ptr->apiKey = key;
}

// Empty when no provider is in force, whatever the options object holds.
QString Settings::apiBaseUrl() const {
    if (!d_ptr->customTileServerOptions) {
        return {};
    }
    return QString::fromStdString(d_ptr->tileServerOptions.baseUrl());
}

// Refusals are just logged and leave the old URL in place, so a caller that needs to know reads
// apiBaseUrl back.
void Settings::setApiBaseUrl(const QString& url) {
    if (!d_ptr->customTileServerOptions) {
        qWarning() << "No provider set so not setting API URL.";
        return;
    }
    // The key may have come from the environment, so this can refuse a URL even if setApiKey was
    // never called.
    if (!d_ptr->apiKey.isEmpty() && !keepsKeyPrivate(url)) {
        qWarning() << "Not setting an API URL that is not https while an API key is set:" << url;
        return;
    }
    d_ptr->tileServerOptions.setBaseUrl(url.toStdString());
}

QString Settings::localFontFamily() const {
    return d_ptr->localFontFamily;
}

void Settings::setLocalFontFamily(const QString& family) {
    d_ptr->localFontFamily = family;
}

QString Settings::clientName() const {
    return d_ptr->clientName;
}

void Settings::setClientName(const QString& name) {
    d_ptr->clientName = name;
}

QString Settings::clientVersion() const {
    return d_ptr->clientVersion;
}

void Settings::setClientVersion(const QString& version) {
    d_ptr->clientVersion = version;
}

Settings::ResourceTransformFunction Settings::resourceTransform() const {
    return d_ptr->resourceTransform;
}

void Settings::setResourceTransform(const ResourceTransformFunction& transform) {
    d_ptr->resourceTransform = transform;
}

// Overwrites the options completely: a base URL set earlier is lost, even when the same provider
// is chosen again. The API key and the list from setStyles are not touched.
void Settings::setProviderTemplate(ProviderTemplate provider) {
    d_ptr->providerTemplate = provider;
    switch (provider) {
    case ProviderVellora:
        d_ptr->tileServerOptions = vlr::TileServerOptions::velloraDefaults();
        break;
    case ProviderMapTiler:
        d_ptr->tileServerOptions = vlr::TileServerOptions::mapTilerDefaults();
        break;
    case ProviderCaskel:
        d_ptr->tileServerOptions = vlr::TileServerOptions::caskelDefaults();
        break;
    // Covers ProviderNone and any unknown value. It returns early so that the flag stays false
    // instead of being set below.
    default:
        d_ptr->tileServerOptions = vlr::TileServerOptions();
        d_ptr->customTileServerOptions = false;
        return;
    }
    d_ptr->customTileServerOptions = true;
}

// The reference points into the private object, so assigning to these settings or moving from them
// can leave it dangling.
const QList<Style>& Settings::styles() const {
    return d_ptr->styles;
}

void Settings::setStyles(const QList<Style>& styles) {
    d_ptr->styles = styles;
}

// Builds a new list on each call from the provider's defaults and leaves styles() alone; without a
// provider the list is empty.
QList<Style> Settings::providerStyles() const {
    QList<Style> styles;
    if (!d_ptr->customTileServerOptions) {
        return styles;
    }
    for (const auto& style : d_ptr->tileServerOptions.defaultStyles()) {
        // 100: the custom-map style code of Qt Location.
        styles.append(Style{QString::fromStdString(style.url), QString::fromStdString(style.name), QString(),
                            false, 100});
    }
    return styles;
}

Coordinate Settings::defaultCoordinate() const {
    return d_ptr->defaultCoordinate;
}

void Settings::setDefaultCoordinate(const Coordinate& coordinate) {
    d_ptr->defaultCoordinate = coordinate;
}

double Settings::defaultZoom() const {
    return d_ptr->defaultZoom;
}

void Settings::setDefaultZoom(double zoom) {
    d_ptr->defaultZoom = zoom;
}

bool Settings::customTileServerOptions() const {
    return d_ptr->customTileServerOptions;
}

// Without a provider this still returns a valid object, holding defaults, so callers check
// customTileServerOptions to tell the two cases apart.
const vlr::TileServerOptions& Settings::tileServerOptions() const {
    return d_ptr->tileServerOptions;
}

} // namespace QVellora
