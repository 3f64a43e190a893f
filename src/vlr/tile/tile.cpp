/*
 * Gives tiles their shared base behaviour: identity, reports to an observer, queries that add
 * nothing unless a kind overrides them, and a debug log of the flags. A shared do-nothing observer
 * replaces a null one at construction, so later calls need no null check.
 */
#include <vlr/tile/tile.hpp>

#include <vlr/util/logging.hpp>

namespace vlr {

namespace {

TileObserver& nullObserver() {
    static TileObserver observer;
    return observer;
}

const char* kindName(Tile::Kind kind) {
    switch (kind) {
    case Tile::Kind::Geometry:
        return "Geometry";
    case Tile::Kind::Raster:
        return "Raster";
    case Tile::Kind::RasterDEM:
        return "RasterDEM";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "Unknown";
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

} // namespace

Tile::Tile(Kind kind_, OverscaledTileID id_, std::string sourceID_, TileObserver* observer_)
    : kind(kind_)
    , id(id_)
    , sourceID(std::move(sourceID_))
    , observer(observer_ ? observer_ : &nullObserver()) {}

// Sends the id as it stands at the call, which may name another world copy than at construction.
void Tile::notifyTileAction(TileAction action) {
    observer->onTileAction(id, sourceID, action);
}

void Tile::queryRenderedFeatures(std::unordered_map<std::string, std::vector<Feature>>&,
                                 const GeometryCoordinates&, const TransformState&,
                                 const std::unordered_map<std::string, const RenderLayer*>&,
                                 const FeatureQueryOptions&, const mat4&, const SourceFeatureState*) {}

void Tile::querySourceFeatures(std::vector<Feature>&, const SourceQueryOptions&) {}

void Tile::logDebugState() const {
    Log::Info(Event::General, std::string("Tile::Kind: ") + kindName(kind));
    Log::Info(Event::General, "Tile::id: " + util::toString(id));
    Log::Info(Event::General, std::string("Tile::renderable: ") + yesNo(isRenderable()));
    // Derived from two flags: a loaded tile that is still pending logs complete "no" and loaded
    // "yes".
    Log::Info(Event::General, std::string("Tile::complete: ") + yesNo(isComplete()));
    Log::Info(Event::General, std::string("Tile::loaded: ") + yesNo(isLoaded()));
}

} // namespace vlr
