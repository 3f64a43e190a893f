#pragma once

#include <QVellora/export_core.hpp>

#include <QList>
#include <QMetaType>

#include <utility>

namespace QVellora {

// Latitude first, then longitude, in degrees.
using Coordinate = std::pair<double, double>;
using Coordinates = QList<Coordinate>;
using CoordinatesCollection = QList<Coordinates>;
using CoordinatesCollections = QList<CoordinatesCollection>;

} // namespace QVellora

Q_DECLARE_METATYPE(QVellora::Coordinate)
