/*
 * Declares the options a host fills in before it builds a map, and the plain entries that a list
 * of styles is made of. The options sit behind a private pointer, so their storage can change
 * without changing the size of the class. The engine's tile server type is only forward-declared,
 * which keeps engine headers out of host code.
 */
#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/types.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vlr {
class TileServerOptions;
} // namespace vlr

namespace QVellora {

class SettingsPrivate;

// One entry of a style list.
struct VELLORA_CORE_EXPORT Style {
    QString url;
    QString name;
    QString description;
    bool night = false;
    std::int32_t type = 0;
};

// Start-up options of a map, read once when the map is built. A value type; not shared
// between threads while it changes.
class VELLORA_CORE_EXPORT Settings final {
public:
    enum GLContextMode : std::uint8_t {
        OwnGLContext = 0,
        HostSharedGLContext = 1,
    };

    enum MapMode {
        ContinuousRender = 0,
        StaticImageRender = 1,
        TileImageRender = 2,
    };

    enum ConstrainMode {
        UnconstrainedCamera = 0,
        HeightConstrainedCamera = 1,
        FullyConstrainedCamera = 2,
    };

    enum ViewportMode {
        NormalViewport = 0,
        VerticallyFlippedViewport = 1,
    };

    enum ProviderTemplate {
        ProviderNone = 0,
        ProviderVellora = 1,
        ProviderMapTiler = 2,
        ProviderCaskel = 3,
    };

    using ResourceTransformFunction = std::function<std::string(const std::string&)>;

    // The default argument lets Map's constructor use a plain Settings(), while explicit stops a
    // bare provider value from turning into a Settings unnoticed.
    explicit Settings(ProviderTemplate provider = ProviderNone);
    // Must be defined where SettingsPrivate is complete: the unique_ptr below cannot delete a type
    // that is only declared, so a destructor defaulted here would not compile.
    ~Settings();
    // A unique_ptr cannot be copied, so the copy members cannot simply be defaulted.
    Settings(const Settings& other);
    Settings(Settings&& other) noexcept;
    Settings& operator=(const Settings& other);
    Settings& operator=(Settings&& other) noexcept;

    GLContextMode contextMode() const;
    void setContextMode(GLContextMode mode);

    MapMode mapMode() const;
    void setMapMode(MapMode mode);

    ConstrainMode constrainMode() const;
    void setConstrainMode(ConstrainMode mode);

    ViewportMode viewportMode() const;
    void setViewportMode(ViewportMode mode);

    std::uint32_t cacheDatabaseMaximumSize() const;
    void setCacheDatabaseMaximumSize(std::uint32_t size);

    QString cacheDatabasePath() const;
    void setCacheDatabasePath(const QString& path);

    QString assetPath() const;
    void setAssetPath(const QString& path);

    QString apiKey() const;
    void setApiKey(const QString& key);

    QString apiBaseUrl() const;
    void setApiBaseUrl(const QString& url);

    QString localFontFamily() const;
    void setLocalFontFamily(const QString& family);

    QString clientName() const;
    void setClientName(const QString& name);

    QString clientVersion() const;
    void setClientVersion(const QString& version);

    // A std::function can be empty, and calling an empty one throws std::bad_function_call, so
    // test the answer before use.
    ResourceTransformFunction resourceTransform() const;
    void setResourceTransform(const ResourceTransformFunction& transform);

    void setProviderTemplate(ProviderTemplate provider);

    const QList<Style>& styles() const;
    void setStyles(const QList<Style>& styles);
    QList<Style> providerStyles() const;

    Coordinate defaultCoordinate() const;
    void setDefaultCoordinate(const Coordinate& coordinate);

    double defaultZoom() const;
    void setDefaultZoom(double zoom);

    bool customTileServerOptions() const;
    // The type is only declared above: code that looks inside the answer has to include the
    // engine's own header for it.
    const vlr::TileServerOptions& tileServerOptions() const;

private:
    std::unique_ptr<SettingsPrivate> d_ptr;
};

} // namespace QVellora
