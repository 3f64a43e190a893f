/*
 * Checks, measures and stores the regions that can be downloaded for offline use. A region's
 * fractional zooms are turned into the whole tile zooms of one source, and the tile counts are
 * sums over those zooms. Regions are kept as JSON text: decoding checks the shape of the text and
 * then goes through the same constructors as any other definition, so bad numbers in stored text
 * are refused there too. A further, stricter test is separate and is not run by decoding, which
 * lets definitions outside its limits still load.
 */
#include <vlr/storage/offline_region_definition.hpp>

#include <vlr/style/conversion/geojson.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vlr {

namespace {

// Goes with std::invalid_argument, for numbers out of range; the text below goes with
// std::runtime_error, for JSON of the wrong shape.
constexpr const char* invalidDefinition = "Invalid offline region definition";
constexpr const char* malformedDefinition = "Malformed offline region definition";

// Source types whose tiles are drawn at their own resolution round the zoom
// to nearest; the others cover from below.
constexpr std::uint8_t rasterSourceType = 1;
constexpr std::uint8_t videoSourceType = 4;

// Converts without leaving the range of int64, because casting a double that does not fit is
// undefined behaviour. Infinite input does occur: a region without a maximum zoom carries
// infinity.
std::int64_t saturatingZoom(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto low = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // The largest int64 is not representable as a double and rounds up to 2^63, so the test below
    // has to be >=; with > the value 2^63 itself would reach the cast and overflow.
    constexpr auto high = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (value <= low) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (value >= high) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

// Adds up count(z) for both ends of the range and the zooms between. A range whose first zoom lies
// above its last gives 0, which is how a source that does not overlap the region counts no tiles.
template <class Coverer>
std::uint64_t sumOverZooms(std::pair<std::uint8_t, std::uint8_t> range, const Coverer& count) {
    std::uint64_t total = 0;
    // A source may claim zooms up to 255, but counting stops at 25: a range of 20 to 30 sums the
    // six zooms 20 to 25.
    const unsigned last = std::min<unsigned>(range.second, OfflineRegionDefinitionBase::maxCoveredZoom);
    for (unsigned z = range.first; z <= last; ++z) {
        total += count(static_cast<std::uint8_t>(z));
    }
    return total;
}

// Both ends are allowed. NaN fails both comparisons and so counts as out of range.
bool longitudeInRange(double longitude) {
    return longitude >= -360 && longitude <= 360;
}

// Walks down to the single points of whatever shape the geometry holds, stopping at the first
// longitude out of range. Empty shapes pass, since all_of is true for an empty sequence. Latitudes
// are not looked at.
bool geometryLongitudesInRange(const Geometry& geometry) {
    struct Visitor {
        bool operator()(const EmptyGeometry&) const { return true; }
        bool operator()(const Point<double>& point) const { return longitudeInRange(point.x); }
        bool points(const std::vector<Point<double>>& points) const {
            return std::all_of(points.begin(), points.end(),
                               [](const auto& p) { return longitudeInRange(p.x); });
        }
        bool operator()(const LineString<double>& line) const { return points(line); }
        bool operator()(const MultiPoint<double>& multi) const { return points(multi); }
        bool operator()(const Polygon<double>& polygon) const {
            return std::all_of(polygon.begin(), polygon.end(),
                               [this](const auto& ring) { return points(ring); });
        }
        bool operator()(const MultiLineString<double>& lines) const {
            return std::all_of(lines.begin(), lines.end(), [this](const auto& line) { return points(line); });
        }
        bool operator()(const MultiPolygon<double>& polygons) const {
            return std::all_of(polygons.begin(), polygons.end(),
                               [this](const auto& polygon) { return (*this)(polygon); });
        }
        // A group may hold further groups, so each child goes back through the outer function,
        // which picks the overload for its actual shape.
        bool operator()(const GeometryGroup& group) const {
            return std::all_of(group.begin(), group.end(),
                               [](const Geometry& child) { return geometryLongitudesInRange(child); });
        }
    };
    return std::visit(Visitor{}, static_cast<const GeometryBase&>(geometry));
}

} // namespace

OfflineRegionDefinitionBase::OfflineRegionDefinitionBase(std::string styleURL_, double minZoom_,
                                                         double maxZoom_, float pixelRatio_,
                                                         bool includeIdeographs_)
    : styleURL(std::move(styleURL_))
    , minZoom(minZoom_)
    , maxZoom(maxZoom_)
    , pixelRatio(pixelRatio_)
    , includeIdeographs(includeIdeographs_) {
    // Infinity is accepted for the maximum zoom only, where it means no upper limit. NaN needs the
    // explicit tests because it would slip through every plain comparison. Equal zooms are fine,
    // and so is a pixel ratio of 0.
    if (minZoom < 0 || !std::isfinite(minZoom) || std::isnan(maxZoom) || maxZoom < 0 || maxZoom < minZoom ||
        pixelRatio < 0 || !std::isfinite(pixelRatio)) {
        throw std::invalid_argument(invalidDefinition);
    }
}

std::pair<std::uint8_t, std::uint8_t>
OfflineRegionDefinitionBase::coveringZoomRange(std::uint8_t sourceType, std::uint16_t tileSize,
                                               SourceZoomRange sourceRange) const {
    // Zooms of a region are counted for 512-pixel tiles. Tiles of half that size need one zoom
    // more for the same detail: 256 gives log2(2) = 1, 512 gives 0 and 1024 gives -1.
    const double offset = std::log2(512.0 / tileSize);
    double a = minZoom + offset;
    double b = maxZoom + offset;
    // For a region from 3.6 to 5.2 and 256-pixel tiles, a and b are 4.6 and 6.2. Rounding gives
    // zooms 5 to 6, flooring gives 4 to 6.
    if (sourceType == rasterSourceType || sourceType == videoSourceType) {
        a = std::round(a);
        b = std::round(b);
    } else {
        a = std::floor(a);
        b = std::floor(b);
    }
    // An infinite maximum saturates and then yields the source's own maximum. Where the two ranges
    // do not meet, low ends above high: a region of 0 to 3 with 512-pixel tiles against a source
    // of 5 to 14 gives 5 and 3, an empty range.
    const std::int64_t low = std::max<std::int64_t>(saturatingZoom(a), sourceRange.min);
    const std::int64_t high = std::min<std::int64_t>(saturatingZoom(b), sourceRange.max);
    // The clamp stops the narrowing to eight bits from wrapping. A maximum zoom of 0 with
    // 1024-pixel tiles makes high -1, which becomes 0 and not 255.
    return {static_cast<std::uint8_t>(std::clamp<std::int64_t>(low, 0, 255)),
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(high, 0, 255))};
}

TilePyramidRegionDefinition::TilePyramidRegionDefinition(std::string styleURL_, const LatLngBounds& bounds_,
                                                         double minZoom_, double maxZoom_, float pixelRatio_,
                                                         bool includeIdeographs_)
    : OfflineRegionDefinitionBase(std::move(styleURL_), minZoom_, maxZoom_, pixelRatio_, includeIdeographs_)
    , bounds(bounds_) {}

std::uint64_t TilePyramidRegionDefinition::tileCount(std::uint8_t sourceType, std::uint16_t tileSize,
                                                     SourceZoomRange sourceRange) const {
    return sumOverZooms(coveringZoomRange(sourceType, tileSize, sourceRange),
                        [this](std::uint8_t z) { return util::tileCount(bounds, z); });
}

GeometryRegionDefinition::GeometryRegionDefinition(std::string styleURL_, Geometry geometry_, double minZoom_,
                                                   double maxZoom_, float pixelRatio_,
                                                   bool includeIdeographs_)
    : OfflineRegionDefinitionBase(std::move(styleURL_), minZoom_, maxZoom_, pixelRatio_, includeIdeographs_)
    , geometry(std::move(geometry_)) {}

std::uint64_t GeometryRegionDefinition::tileCount(std::uint8_t sourceType, std::uint16_t tileSize,
                                                  SourceZoomRange sourceRange) const {
    return sumOverZooms(coveringZoomRange(sourceType, tileSize, sourceRange),
                        [this](std::uint8_t z) { return util::tileCount(geometry, z); });
}

OfflineRegionDefinition decodeRegionDefinition(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        throw std::runtime_error(malformedDefinition);
    }
    // Looks before indexing, since rapidjson asserts on a missing name. The pointers refer into
    // doc and hold only as long as it does.
    const auto member = [&doc](const char* name) -> const rapidjson::Value* {
        return doc.HasMember(name) ? &doc[name] : nullptr;
    };
    const auto* styleURL = member("style_url");
    const auto* bounds = member("bounds");
    const auto* geometry = member("geometry");
    const auto* minZoom = member("min_zoom");
    const auto* maxZoom = member("max_zoom");
    const auto* pixelRatio = member("pixel_ratio");
    const auto* includeIdeographs = member("include_ideographs");

    // A "bounds" member that is not four numbers is refused even beside a
    // usable "geometry": it is the member that decides the kind.
    const bool boundsValid =
        bounds && bounds->IsArray() && bounds->Size() == 4 &&
        std::all_of(bounds->Begin(), bounds->End(), [](const auto& v) { return v.IsNumber(); });
    // Only max_zoom and include_ideographs may be left out; if present they must still have the
    // right type, so a JSON null is refused. The geometry is examined only when there are no
    // bounds.
    if (!styleURL || !styleURL->IsString() || (bounds && !boundsValid) ||
        (!bounds && (!geometry || !geometry->IsObject())) || !minZoom || !minZoom->IsNumber() ||
        (maxZoom && !maxZoom->IsNumber()) || !pixelRatio || !pixelRatio->IsNumber() ||
        (includeIdeographs && !includeIdeographs->IsBool())) {
        throw std::runtime_error(malformedDefinition);
    }

    std::string style(styleURL->GetString(), styleURL->GetStringLength());
    const double min = minZoom->GetDouble();
    // A missing maximum stands for infinity, the counterpart of the encoder leaving it out.
    const double max = maxZoom ? maxZoom->GetDouble() : std::numeric_limits<double>::infinity();
    const auto ratio = static_cast<float>(pixelRatio->GetDouble());
    const bool ideographs = includeIdeographs ? includeIdeographs->GetBool() : true;

    if (!bounds) {
        return GeometryRegionDefinition(std::move(style), geojson::parseGeometry(*geometry), min, max, ratio,
                                        ideographs);
    }
    // Two corners, latitude first, in the order south, west, north, east that the encoder writes.
    const auto& b = *bounds;
    const LatLng first(b[0].GetDouble(), b[1].GetDouble());
    const LatLng second(b[2].GetDouble(), b[3].GetDouble());
    return TilePyramidRegionDefinition(std::move(style), LatLngBounds::hull(first, second), min, max, ratio,
                                       ideographs);
}

std::string encodeRegionDefinition(const OfflineRegionDefinition& definition) {
    rapidjson::Document doc;
    doc.SetObject();
    auto& allocator = doc.GetAllocator();
    // The spelled-out return type gives both alternatives one common type and returns a reference,
    // so the base part is not copied.
    const auto& base =
        std::visit([](const auto& d) -> const OfflineRegionDefinitionBase& { return d; }, definition);

    // Members are written in the order they are added, so this fixed sequence is what makes equal
    // definitions give equal texts. Reordering it would change the text of regions already stored.
    doc.AddMember("style_url", rapidjson::Value(base.styleURL.c_str(), allocator), allocator);
    doc.AddMember("min_zoom", rapidjson::Value(base.minZoom), allocator);
    // JSON has no way to write infinity, so an open maximum is expressed by leaving the member
    // out.
    if (std::isfinite(base.maxZoom)) {
        doc.AddMember("max_zoom", rapidjson::Value(base.maxZoom), allocator);
    }
    // Widening a float to double is exact, so the cast back to float when decoding restores the
    // same ratio.
    doc.AddMember("pixel_ratio", rapidjson::Value(static_cast<double>(base.pixelRatio)), allocator);
    doc.AddMember("include_ideographs", rapidjson::Value(base.includeIdeographs), allocator);
    if (const auto* pyramid = std::get_if<TilePyramidRegionDefinition>(&definition)) {
        rapidjson::Value bounds(rapidjson::kArrayType);
        bounds.PushBack(pyramid->bounds.south(), allocator);
        bounds.PushBack(pyramid->bounds.west(), allocator);
        bounds.PushBack(pyramid->bounds.north(), allocator);
        bounds.PushBack(pyramid->bounds.east(), allocator);
        doc.AddMember("bounds", bounds, allocator);
    } else {
        const auto& area = std::get<GeometryRegionDefinition>(definition);
        doc.AddMember("geometry", geojson::writeGeometry(area.geometry, allocator), allocator);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void validateNewRegionDefinition(const OfflineRegionDefinition& definition) {
    const auto& base =
        std::visit([](const auto& d) -> const OfflineRegionDefinitionBase& { return d; }, definition);
    // Infinity passes, as an open-ended region is still cut off at the highest covered zoom when
    // its tiles are counted.
    bool valid = !(std::isfinite(base.maxZoom) && base.maxZoom > 25.5);
    if (const auto* pyramid = std::get_if<TilePyramidRegionDefinition>(&definition)) {
        valid = valid && longitudeInRange(pyramid->bounds.west()) && longitudeInRange(pyramid->bounds.east());
    } else {
        valid = valid && geometryLongitudesInRange(std::get<GeometryRegionDefinition>(definition).geometry);
    }
    if (!valid) {
        throw std::invalid_argument(invalidDefinition);
    }
}

} // namespace vlr
