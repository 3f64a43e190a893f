/*
 * Decides on each update which tiles a source keeps, loads and renders. The view gives the ideal
 * tiles; where one is not renderable yet, its children, parents or deeper descendants stand in for
 * it. tiles_ owns the live tiles, renderedTiles_ only refers to them, and the cache takes those no
 * longer retained. A step that drops or moves live tiles must therefore keep renderedTiles_ in
 * line, and it hands the tiles to the cache, which is also the way they are released.
 */
#include <vlr/renderer/sources/tile_pyramid.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/sources/tile_range.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/snap.hpp>
#include <vlr/util/tile_cover.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace vlr {

namespace {

// Stands in for a missing observer, so that observer_ is never null and needs no check. One object
// serves all pyramids.
TileObserver& nullTileObserver() {
    static TileObserver observer;
    return observer;
}

// Whether tile lies inside the area of parent, the whole world at zoom 0.
bool isInside(const CanonicalTileID& tile, const CanonicalTileID& parent) {
    if (parent.z == 0) {
        return true;
    }
    if (tile.z < parent.z) {
        return false;
    }
    const unsigned shift = tile.z - parent.z;
    // Shifting drops the extra zoom levels: for tile 5/19/9 and parent 3/4/2 the shift is 2, 19 >>
    // 2 is 4 and 9 >> 2 is 2, so the tile is inside. At equal zooms the shift is 0, and a tile is
    // inside itself.
    return (tile.x >> shift) == parent.x && (tile.y >> shift) == parent.y;
}

CanonicalTileID scaledTo(const CanonicalTileID& tile, std::uint8_t z) {
    if (z >= tile.z) {
        return tile;
    }
    const unsigned shift = tile.z - z;
    return {z, tile.x >> shift, tile.y >> shift};
}

} // namespace

TilePyramid::TilePyramid(SchedulerHandle threadPool)
    : cache_(std::move(threadPool))
    , observer_(&nullTileObserver()) {}

TilePyramid::~TilePyramid() {
    // These are references into tiles_, so they go before the tiles do.
    renderedTiles_.clear();
    // Tiles still live go to the pool like every other tile leaving the pyramid; the cache waits for
    // them when it goes.
    cache_.setSize(0);
    for (auto& [id, tile] : tiles_) {
        cache_.add(id, std::move(tile));
    }
    tiles_.clear();
    cache_.deferPendingReleases();
}

void TilePyramid::setObserver(TileObserver* observer) {
    observer_ = observer ? observer : &nullTileObserver();
}

Tile* TilePyramid::getTile(const OverscaledTileID& id) {
    if (const auto found = tiles_.find(id); found != tiles_.end()) {
        return found->second.get();
    }
    // The tile stays in the cache here, while update takes it out with pop.
    return cache_.get(id);
}

Tile* TilePyramid::getRenderedTile(const UnwrappedTileID& id) const {
    const auto found = renderedTiles_.find(id);
    return found != renderedTiles_.end() ? &found->second.get() : nullptr;
}

bool TilePyramid::isLoaded() const {
    // Cached tiles do not count, and with no live tiles the answer is true.
    return std::all_of(tiles_.begin(), tiles_.end(),
                       [](const auto& entry) { return entry.second->isComplete(); });
}

void TilePyramid::updateFadingTiles() {
    fadingTiles_ = false;
    for (auto& [id, tile] : renderedTiles_) {
        if (tile.get().holdForFade()) {
            fadingTiles_ = true;
            // Reports the placement to the tile; the next update asks holdForFade again and lets
            // go of a tile that no longer holds.
            tile.get().performedFadePlacement();
        }
    }
}

void TilePyramid::clearAll() {
    fadingTiles_ = false;
    renderedTiles_.clear();
    const std::size_t size = cache_.getMaxSize();
    cache_.clear();
    // Through a cache of size 0 every tile is cancelled and released on the pool, never here.
    cache_.setSize(0);
    for (auto& [id, tile] : tiles_) {
        cache_.add(id, std::move(tile));
    }
    tiles_.clear();
    cache_.setSize(size);
    cache_.deferPendingReleases();
}

// Works in a fixed order: move the tiles to the current world copy, find the prefetch and ideal
// ids, retain and render tiles for them, keep those that fade, release the rest, and pass the
// layers' properties to the rendered tiles. The retain set links these steps: a live tile that is
// not in it by the end leaves tiles_. Without rendering, all tiles are released and the rest is
// skipped.
void TilePyramid::update(const Layers& layers, bool needsRendering, bool needsRelayout,
                         const TileParameters& parameters, const style::Source::Impl& source,
                         std::uint16_t tileSize, std::pair<std::uint8_t, std::uint8_t> zoomRange,
                         const std::optional<LatLngBounds>& bounds, const CreateTile& createTile) {
    const TransformState& state = parameters.transformState;
    const style::SourceType type = source.type;
    const auto [minZoom, maxZoom] = zoomRange;

    // Tiles that must be laid out again are released, not cached, through a cache of size 0: the
    // cache was emptied first, so nothing else is lost by it.
    auto release = [&](const OverscaledTileID& id, std::unique_ptr<Tile> tile) {
        if (needsRelayout) {
            const std::size_t size = cache_.getMaxSize();
            cache_.setSize(0);
            cache_.add(id, std::move(tile));
            cache_.setSize(size);
        } else {
            tile->setNecessity(TileNecessity::Optional);
            cache_.add(id, std::move(tile));
        }
    };

    if (needsRelayout) {
        cache_.clear();
    }

    if (!needsRendering) {
        renderedTiles_.clear();
        for (auto& [id, tile] : tiles_) {
            release(id, std::move(tile));
        }
        tiles_.clear();
        cache_.deferPendingReleases();
        return;
    }

    // A camera that jumped by whole turns of longitude keeps its tiles on the new world copy.
    const auto longitude = static_cast<float>(state.getLatLng(false).longitude());
    // Rounding to whole turns ignores ordinary moves: from 10 to 370 degrees gives 1, from 179 to
    // 181 gives 2 / 360 and so 0.
    const auto delta = static_cast<std::int16_t>(std::round((longitude - previousLongitude_) / 360.0f));
    previousLongitude_ = longitude;
    if (delta != 0) {
        std::map<OverscaledTileID, std::unique_ptr<Tile>> shifted;
        for (auto& [id, tile] : tiles_) {
            // The wrap is part of the tile's id and of its map key, so both change together; the
            // release loop at the end compares the keys with ids taken from the tiles.
            tile->id.wrap = static_cast<std::int16_t>(tile->id.wrap + delta);
            shifted.emplace(tile->id, std::move(tile));
        }
        tiles_ = std::move(shifted);
        std::map<UnwrappedTileID, std::reference_wrapper<Tile>> shiftedRendered;
        for (auto& [key, tile] : renderedTiles_) {
            shiftedRendered.emplace(
                UnwrappedTileID(static_cast<std::int16_t>(key.wrap + delta), key.canonical), tile);
        }
        renderedTiles_ = std::move(shiftedRendered);
    }

    const double zoom = state.getZoom();
    const double maxZ = state.getMaxZoom();
    const double minZ = state.getMinZoom();
    // Smaller tiles need a higher zoom to cover the same view: tiles of 256 add log2(512 / 256) =
    // 1. Only the shifted map zoom is held within the map's limits, not the sum.
    const double z =
        std::log2(512.0 / tileSize) + std::max(minZ, std::min(maxZ, parameters.tileZoomShift + zoom));
    const bool raster = type == style::SourceType::Raster;
    // At a z of 10.6 a raster source takes zoom 11, the others 10.
    const auto idealZoom = static_cast<int>(raster ? std::round(z) : std::floor(z));

    util::TileCoverParameters cover{state, parameters.detailMinRadius, parameters.detailScale,
                                    parameters.detailPitchThreshold};
    std::vector<OverscaledTileID> idealTiles;
    std::vector<OverscaledTileID> prefetchTiles;
    int overscaledZoom = idealZoom;
    if (idealZoom >= minZoom) {
        const int tileZoom = std::min<int>(idealZoom, maxZoom);
        // With an ideal zoom of 16 and a maximum of 14 the tiles are those of zoom 14. A raster
        // source keeps 14 as their overscaled zoom, the others use 16.
        overscaledZoom = raster ? tileZoom : idealZoom;
        if (parameters.mode == MapMode::Continuous && type != style::SourceType::GeoJSON &&
            type != style::SourceType::Annotations) {
            const int depth = source.prefetchDelta.value_or(parameters.parentPrefetchDepth);
            if (depth > 0) {
                // Counted from the overscaled zoom: 16 with a depth of 4 gives 12, which is
                // prefetched when the tiles are of zoom 14. With a maximum zoom of 10 it would not
                // be below the tiles, and nothing is prefetched.
                const int parentZoom = std::max<int>(overscaledZoom - depth, minZoom);
                if (parentZoom < tileZoom) {
                    prefetchTiles = util::tileCover(cover, static_cast<std::uint8_t>(parentZoom));
                }
            }
        }
        idealTiles = util::tileCover(cover, static_cast<std::uint8_t>(tileZoom),
                                     static_cast<std::uint8_t>(std::min(overscaledZoom, 255)));
    }

    if (parameters.mode == MapMode::Tile && type != style::SourceType::Raster &&
        type != style::SourceType::RasterDEM && idealTiles.size() >= 2) {
        Log::Warning(Event::General, "Provided camera options returned " + std::to_string(idealTiles.size()) +
                                         " tiles, only " + util::toString(idealTiles.front()) +
                                         " is taken in Tile mode.");
        idealTiles.resize(1);
    }

    std::optional<TileRange> tileRange;
    if (bounds) {
        // Later keeps getOrCreate from making tiles outside the bounds. The zoom is limited to
        // those the source has, as the test is on canonical ids.
        tileRange = TileRange::fromLatLngBounds(
            *bounds, minZoom, static_cast<std::uint8_t>(std::clamp<int>(overscaledZoom, 0, maxZoom)));
    }

    auto previouslyRendered = std::move(renderedTiles_);
    // A moved-from map has no certain content, so it is emptied explicitly.
    renderedTiles_.clear();
    std::set<OverscaledTileID> retain;
    const TileUpdateParameters refresh{source.minTileUpdateInterval, source.volatileTiles};

    auto retainTile = [&](Tile& tile, TileNecessity necessity) {
        // The first call for a tile in an update settles its necessity, and later calls leave it.
        // On a relayout the layers are set even if the tile was already retained.
        if (retain.insert(tile.id).second) {
            tile.setUpdateParameters(refresh);
            tile.setNecessity(necessity);
        }
        if (needsRelayout) {
            tile.setLayers(layers);
        }
    };
    auto getOrCreate = [&](const OverscaledTileID& id) -> Tile* {
        if (tileRange && !tileRange->contains(id.canonical)) {
            return nullptr;
        }
        // A cached tile has its layers already, because a relayout empties the cache before this
        // point. Both callers try find first, so the insertion below replaces no live tile.
        std::unique_ptr<Tile> tile = cache_.pop(id);
        if (!tile) {
            tile = createTile(id, observer_);
            if (tile) {
                tile->setLayers(layers);
            }
        }
        if (!tile) {
            return nullptr;
        }
        return tiles_.insert_or_assign(id, std::move(tile)).first->second.get();
    };
    auto find = [&](const OverscaledTileID& id) -> Tile* {
        const auto found = tiles_.find(id);
        return found != tiles_.end() ? found->second.get() : nullptr;
    };

    // Finds something to show for each id: the tile itself, else its children, the nearest
    // renderable parent, and last any renderable descendant. Both kinds of pass create and retain
    // tiles, but only the ideal one renders them.
    auto runPass = [&](const std::vector<OverscaledTileID>& ids, bool ideal) {
        std::unordered_set<OverscaledTileID> visitedParents;
        auto render = [&](Tile& tile) {
            if (!ideal) {
                return;
            }
            const UnwrappedTileID key = tile.id.toUnwrapped();
            renderedTiles_.emplace(key, tile);
            // Taken off the list, so that the loop after the passes does not treat it as a tile
            // that has left the view.
            previouslyRendered.erase(key);
            tile.markRenderedIdeal();
        };

        for (const OverscaledTileID& id : ids) {
            Tile* tile = find(id);
            if (!tile) {
                tile = getOrCreate(id);
            }
            if (!tile) {
                continue;
            }
            if (tile->isRenderable()) {
                retainTile(*tile, TileNecessity::Required);
                render(*tile);
                continue;
            }
            // Both flags decide below whether a parent may be created, and are read before the new
            // necessity is set.
            bool responded = tile->hasResponded();
            bool loaded = tile->isLoaded();
            retainTile(*tile, TileNecessity::Required);

            bool childFound = false;
            if (id.overscaledZ < maxZoom) {
                int found = 0;
                const auto childZ = static_cast<std::uint8_t>(id.overscaledZ + 1);
                const auto& c = id.canonical;
                const CanonicalTileID children[] = {
                    {static_cast<std::uint8_t>(c.z + 1), c.x * 2, c.y * 2},
                    {static_cast<std::uint8_t>(c.z + 1), c.x * 2, c.y * 2 + 1},
                    {static_cast<std::uint8_t>(c.z + 1), c.x * 2 + 1, c.y * 2},
                    {static_cast<std::uint8_t>(c.z + 1), c.x * 2 + 1, c.y * 2 + 1},
                };
                for (const auto& childID : children) {
                    Tile* child = find(OverscaledTileID(childZ, id.wrap, childID));
                    if (child && child->isRenderable()) {
                        retainTile(*child, TileNecessity::Optional);
                        render(*child);
                        childFound = true;
                        ++found;
                    }
                }
                // Four renderable children cover the whole tile, so no parent is needed. With
                // fewer, those found are shown and a parent is sought for the gaps.
                if (found == 4) {
                    continue;
                }
            } else {
                const auto childZ = static_cast<std::uint8_t>(id.overscaledZ + 1);
                // From the maximum zoom on, a tile has one child, with the same canonical id and
                // the next overscaled zoom. The comparison fails when 255 + 1 wraps to 0 in eight
                // bits.
                Tile* child = childZ > id.overscaledZ
                                  ? find(OverscaledTileID(childZ, id.wrap, scaledTo(id.canonical, childZ)))
                                  : nullptr;
                if (child && child->isRenderable()) {
                    retainTile(*child, TileNecessity::Optional);
                    render(*child);
                    continue;
                }
            }

            bool parentRendered = false;
            if (id.overscaledZ > minZoom) {
                for (int parentZ = id.overscaledZ - 1, k = 1; parentZ >= minZoom; --parentZ, ++k) {
                    // k counts the levels climbed: with a limit of 2, a tile at zoom 10 tries 9
                    // and 8 and stops at 7.
                    if (source.parentOverscaleLimit && k > *source.parentOverscaleLimit) {
                        break;
                    }
                    const auto z8 = static_cast<std::uint8_t>(parentZ);
                    const OverscaledTileID parentID(z8, id.wrap, scaledTo(id.canonical, z8));
                    // Neighbours share parents: once one of them has climbed through this parent,
                    // the way further up has been tried too.
                    if (!visitedParents.insert(parentID).second) {
                        break;
                    }
                    Tile* parent = find(parentID);
                    if (!parent) {
                        // A parent is created only after the tile below it has had an answer;
                        // until then only parents that are already live are used.
                        if (!responded && !loaded) {
                            continue;
                        }
                        parent = getOrCreate(parentID);
                        if (!parent) {
                            continue;
                        }
                    }
                    retainTile(*parent, loaded ? TileNecessity::Required : TileNecessity::Optional);
                    if (parent->isRenderable()) {
                        render(*parent);
                        parentRendered = true;
                        break;
                    }
                    // From here the next level up is judged by this parent, not by the tile the
                    // climb began with.
                    responded = parent->hasResponded();
                    loaded = parent->isLoaded();
                }
            }
            if (parentRendered || childFound || !ideal) {
                continue;
            }
            // Reaches tiles more than one level deeper, which the child search does not see, as
            // after a quick zoom out. It walks all live tiles, so it runs only when nothing else
            // was found.
            for (auto& [descendantID, descendant] : tiles_) {
                if (descendant->isRenderable() && descendantID.canonical.z <= maxZoom &&
                    descendantID.wrap == id.wrap && descendantID.overscaledZ > id.overscaledZ &&
                    isInside(descendantID.canonical, id.canonical)) {
                    retainTile(*descendant, TileNecessity::Optional);
                    render(*descendant);
                }
            }
        }
    };

    // Prefetch goes first, so that the ideal pass finds these coarse tiles live when it looks for
    // parents, even for tiles without an answer yet.
    runPass(prefetchTiles, false);
    runPass(idealTiles, true);

    for (auto& [key, tile] : previouslyRendered) {
        tile.get().markRenderedPreviously();
        // A tile that still fades is kept and rendered once more; the others are released below
        // unless a pass has retained them.
        if (tile.get().holdForFade()) {
            retainTile(tile.get(), TileNecessity::Optional);
            renderedTiles_.emplace(key, tile);
        }
    }

    std::size_t cacheSize = 0;
    if (type != style::SourceType::Annotations && cacheEnabled_) {
        const auto size = state.getSize();
        const double columns = std::max(1.0, static_cast<double>(size.width) / tileSize);
        const double rows = std::max(1.0, static_cast<double>(size.height) / tileSize);
        // Half a screen of tiles for each zoom level: 1024 by 768 with tiles of 512 and zooms 0 to
        // 22 gives 2 * 1.5 * 23 * 0.5 = 34.5, so 34.
        cacheSize = static_cast<std::size_t>(std::floor(columns * rows * (maxZ - minZ + 1) * 0.5));
    }
    // Set before the release loop, so that the tiles released there are kept within the new size.
    cache_.setSize(cacheSize);

    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (retain.contains(it->first)) {
            ++it;
            continue;
        }
        release(it->first, std::move(it->second));
        it = tiles_.erase(it);
    }

    const bool showCollisionBoxes = (static_cast<std::uint32_t>(parameters.debugOptions) & 0x10) != 0;
    for (auto& [id, tile] : tiles_) {
        tile->setShowCollisionBoxes(showCollisionBoxes);
    }

    for (auto& [key, entry] : renderedTiles_) {
        Tile& tile = entry.get();
        tile.usedByRenderedLayers = false;
        const bool hold = tile.holdForFade();
        for (const auto& layer : layers) {
            const LayerTypeInfo* info = layer->layerImpl->getTypeInfo();
            // A fading tile serves only layers whose type asks for fading tiles.
            if (hold && (!info || info->fadingTiles == LayerTypeInfo::FadingTiles::NotRequired)) {
                continue;
            }
            // With |= the properties of each remaining layer reach the tile, where || would stop
            // at the first true. updateTileMasks skips tiles for which this ends up false.
            tile.usedByRenderedLayers |= tile.layerPropertiesUpdated(layer);
        }
    }

    cache_.deferPendingReleases();
}

std::unordered_map<std::string, std::vector<Feature>>
TilePyramid::queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry, const TransformState& state,
                                   const std::unordered_map<std::string, const RenderLayer*>& layers,
                                   const FeatureQueryOptions& options, const mat4& projMatrix,
                                   const SourceFeatureState& featureState) const {
    std::unordered_map<std::string, std::vector<Feature>> result;
    if (renderedTiles_.empty() || geometry.empty()) {
        return result;
    }

    std::vector<TileCoordinate> points;
    points.reserve(geometry.size());
    TileCoordinate minimum{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                           0};
    TileCoordinate maximum{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           0};
    const double height = state.getSize().height;
    for (const auto& point : geometry) {
        // The y is turned over, to count from the opposite edge. The result is for zoom 0, and
        // toTile scales it to each tile.
        const TileCoordinate coordinate =
            state.screenCoordinateToTileCoordinate({point.x, height - point.y}, 0);
        points.push_back(coordinate);
        minimum.x = std::min(minimum.x, coordinate.x);
        minimum.y = std::min(minimum.y, coordinate.y);
        maximum.x = std::max(maximum.x, coordinate.x);
        maximum.y = std::max(maximum.y, coordinate.y);
    }

    std::vector<std::pair<UnwrappedTileID, Tile*>> sorted;
    sorted.reserve(renderedTiles_.size());
    for (const auto& [id, tile] : renderedTiles_) {
        sorted.emplace_back(id, &tile.get());
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const auto& ca = a.first.canonical;
        const auto& cb = b.first.canonical;
        // Coarser tiles are queried first, then by row, world copy and column, which fixes the
        // order in which tiles add their features.
        return std::tie(ca.z, ca.y, a.first.wrap, ca.x) < std::tie(cb.z, cb.y, b.first.wrap, cb.x);
    });

    auto toTile = [](const TileCoordinate& point, const UnwrappedTileID& id) {
        const double n = std::exp2(id.canonical.z);
        auto clampUnit = [](double value) {
            // Held to the 16-bit range, so that a point far outside the tile ends at the edge of
            // the range instead of overflowing in the cast.
            return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
        };
        // For x 0.75, zoom 1, column 1 and world copy 0 this is (0.75 * 2 - 1) * 8192 = 4096, the
        // middle of the tile.
        return GeometryCoordinate{
            clampUnit((point.x * n - id.canonical.x - id.wrap * n) * 8192.0),
            clampUnit((point.y * n - id.canonical.y) * 8192.0),
        };
    };

    for (const auto& [id, tile] : sorted) {
        const auto scale = static_cast<float>(state.getScale() / std::exp2(id.canonical.z));
        // Turns the padding into tile units, 16 to a pixel at scale 1: a padding of 3 with pitch
        // factor 1 and scale 2 gives 3 * 16 / 2 = 24.
        const float padding =
            state.maxPitchScaleFactor() * tile->getQueryPadding(layers) * 8192.0f / 512.0f / scale;
        const GeometryCoordinate low = toTile(minimum, id);
        const GeometryCoordinate high = toTile(maximum, id);
        // Compares bounding boxes only, to skip tiles that the widened query cannot touch. A box
        // that starts at 8192 belongs to the next tile.
        if (low.x - padding >= 8192 || low.y - padding >= 8192 || high.x + padding < 0 ||
            high.y + padding < 0) {
            continue;
        }
        GeometryCoordinates tilePoints;
        tilePoints.reserve(points.size());
        for (const auto& point : points) {
            tilePoints.push_back(toTile(point, id));
        }
        tile->queryRenderedFeatures(result, tilePoints, state, layers, options, projMatrix, &featureState);
    }
    return result;
}

std::vector<Feature> TilePyramid::querySourceFeatures(const SourceQueryOptions& options) const {
    std::vector<Feature> result;
    // Asks the live tiles, whether rendered or not, but none from the cache.
    for (const auto& [id, tile] : tiles_) {
        tile->querySourceFeatures(result, options);
    }
    return result;
}

void TilePyramid::dumpDebugLogs() const {
    for (const auto& [id, tile] : tiles_) {
        tile->logDebugState();
    }
}

} // namespace vlr
