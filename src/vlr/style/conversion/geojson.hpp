#pragma once

#include <vlr/util/feature.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/geometry.hpp>

#include <rapidjson/document.h>

#include <vector>

// Reads parsed JSON into the GeoJSON model, validating strictly, and writes
// the model back. The readers throw std::runtime_error carrying the message
// at the first violation; the writers do not fail.
namespace vlr::geojson {

using JSValue = rapidjson::Value;
using JSAllocator = rapidjson::Value::AllocatorType;

GeoJSON parse(const JSValue& value);
Geometry parseGeometry(const JSValue& value);
GeoJSONFeature parseFeature(const JSValue& value);
PropertyMap parseProperties(const JSValue& value);
Value parsePropertyValue(const JSValue& value);

Point<double> parsePoint(const JSValue& position);
// Container is LineString<double>, LinearRing<double> or MultiPoint<double>.
template <class Container> Container parsePoints(const JSValue& positions);
Polygon<double> parsePolygon(const JSValue& rings);
MultiLineString<double> parseMultiLineString(const JSValue& lines);
MultiPolygon<double> parseMultiPolygon(const JSValue& polygons);
void checkLineString(const JSValue& positions);
void checkPolygon(const JSValue& rings);

// Strings are copied with the allocator, so the result does not depend on the
// model it was written from.
JSValue toJSONValue(const GeoJSON& geojson, JSAllocator& allocator);
JSValue writeGeometry(const Geometry& geometry, JSAllocator& allocator);
JSValue writeFeature(const GeoJSONFeature& feature, JSAllocator& allocator);
JSValue writeFeatureCollection(const FeatureCollection& features, JSAllocator& allocator);
JSValue writeProperties(const PropertyMap& properties, JSAllocator& allocator);
JSValue writePropertyValue(const Value& value, JSAllocator& allocator);

JSValue writePoint(const Point<double>& point, JSAllocator& allocator);
JSValue writePointList(const std::vector<Point<double>>& points, JSAllocator& allocator);
JSValue writePolygon(const Polygon<double>& polygon, JSAllocator& allocator);
JSValue writeMultiLineString(const MultiLineString<double>& lines, JSAllocator& allocator);
JSValue writeMultiPolygon(const MultiPolygon<double>& polygons, JSAllocator& allocator);
JSValue writeGeometryCollection(const GeometryGroup& geometries, JSAllocator& allocator);

// The GeoJSON "type" of a geometry; empty for the empty geometry.
const char* geometryTypeName(const Geometry& geometry);

} // namespace vlr::geojson
