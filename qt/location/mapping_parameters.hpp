#pragma once

#include <QVellora/export_location.hpp>
#include <QVellora/settings.hpp>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace QVellora {

// What the provider tells Qt Location about its camera, for the engine and every map type.
struct VELLORA_LOCATION_EXPORT CameraCapabilities {
    double minimumZoomLevel = 0;
    double maximumZoomLevel = 20;
    int tileSize = 512;
    bool supportsBearing = true;
    bool supportsTilting = true;
    double minimumTilt = 0;
    double maximumTilt = 60;
    double minimumFieldOfView = 36.87;
    double maximumFieldOfView = 36.87;
};

// One map type offered to Qt Location; its "url" metadata is the style the geo map loads.
struct VELLORA_LOCATION_EXPORT MapTypeRecord {
    std::int32_t style = 100;
    QString name;
    QString description;
    bool mobile = false;
    bool night = false;
    int mapId = 0;
    QString pluginName;
    CameraCapabilities camera;
    QVariantMap metadata;
};

// What the mapping engine makes of its parameters.
struct VELLORA_LOCATION_EXPORT MappingConfiguration {
    Settings settings;
    QString mapItemsBefore;
    CameraCapabilities camera;
    // The styles given, then the provider's, with ids counting on from 1.
    QList<MapTypeRecord> mapTypes;
};

// Reads the "vellora.*" parameters of the geo-service provider; a problem is a warning and the
// rest is read. Without "vellora.cache.directory" the cache goes into "vellora" under
// baseCacheDirectory (Qt Location's). A cache directory must be absolute: a relative one is
// refused and the cache kept in memory. Missing directories are made readable by the owner only.
VELLORA_LOCATION_EXPORT MappingConfiguration readMappingParameters(const QVariantMap& parameters,
                                                                   const QString& baseCacheDirectory);

} // namespace QVellora
