#pragma once

#include "map_item.hpp"

#include <QVellora/export_location.hpp>
#include <QVellora/types.hpp>

#include <QGeoRectangle>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace QVellora {

// Names both the item's GeoJSON source and its layer.
VELLORA_LOCATION_EXPORT QString mapItemIdentifier(const MapItem& item);

VELLORA_LOCATION_EXPORT bool crossesAntimeridian(const QGeoRectangle& rectangle);

// The closed ring of a circle's peripheral points; none gives an empty ring.
VELLORA_LOCATION_EXPORT Coordinates circleRing(const QList<QGeoCoordinate>& peripheralPoints);

// The item's geometry as a feature named by its identifier; none, with a warning, for an item
// type that is not drawn.
VELLORA_LOCATION_EXPORT std::optional<Feature> mapItemFeature(const MapItem& item);

// The layout entries, then the paint entries, of the item's layer.
VELLORA_LOCATION_EXPORT std::vector<FeatureProperty> mapItemProperties(const MapItem& item);

} // namespace QVellora
