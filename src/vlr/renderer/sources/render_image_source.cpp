/*
 * Projects the four corners of a picture onto a unit square, checks that the result is big enough
 * and overlaps the view, and writes it as one quad of two triangles in the coordinates of a single
 * covering tile. Update has to run before prepare, because it leaves behind the bucket and the
 * tile list from which prepare builds one matrix per tile. The render data then moves out through
 * createRenderItem. An update that ends early leaves an existing bucket in place, so only the
 * enabled flag tells that the picture is not to be drawn.
 */
#include <vlr/renderer/sources/render_image_source.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/snap.hpp>
#include <vlr/util/tile_cover.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlr {

namespace {

// At this latitude the Mercator projection reaches the edge of a square map, so y comes out as 0
// in the north and 1 in the south.
constexpr double maxLatitude = 85.0511287798066;

struct WorldPoint {
    double x;
    double y;
};

// In world units: the whole map is [0, 1] either way.
WorldPoint project(const LatLng& point) {
    // Without the clamp the tangent would run to zero or to a huge value at the poles and the
    // logarithm with it. Latitude 0 gives tan(pi/4) = 1 and log 0, hence y = 180/360 = 0.5.
    // Longitude is not clamped, so a corner past 180 degrees gets an x above 1.
    const double lat = std::clamp(point.latitude(), -maxLatitude, maxLatitude);
    return {(point.longitude() + 180.0) / 360.0,
            (180.0 - std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360.0)) * 180.0 /
                         std::numbers::pi) /
                360.0};
}

// True only for a strict descendant: a tile is not inside itself. Dropping the extra zoom bits
// gives the ancestor's position, so x 13 at zoom 5 lies under x 3 at zoom 3, as 13 >> 2 = 3.
bool inside(const CanonicalTileID& tile, const CanonicalTileID& parent) {
    if (tile.z <= parent.z) {
        return false;
    }
    const int shift = tile.z - parent.z;
    return (tile.x >> shift) == parent.x && (tile.y >> shift) == parent.y;
}

// The clamp comes before the cast because converting a double outside the range of int16 is
// undefined. With 8192 units to a tile, a corner more than about four tile widths from the tile's
// origin is pinned to the limit.
std::int16_t tileCoordinate(double value) {
    return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

const style::ImageSource::Impl* imageImpl(const style::Source::Impl& impl) {
    return dynamic_cast<const style::ImageSource::Impl*>(&impl);
}

} // namespace

ImageSourceRenderData::ImageSourceRenderData(std::shared_ptr<RasterBucket> bucket_,
                                             std::vector<mat4> matrices_, std::string sourceID)
    : bucket(std::move(bucket_))
    , matrices(std::move(matrices_))
    , sourceID_(std::move(sourceID)) {}

ImageSourceRenderData::~ImageSourceRenderData() = default;

void ImageSourceRenderData::upload(gfx::UploadPass&) const {
    // The source and its render data share the bucket, so it can come by here in several frames;
    // the flag keeps unchanged data from being uploaded again.
    if (bucket && bucket->hasData() && !bucket->isUploaded()) {
        bucket->upload();
    }
}

RenderImageSource::RenderImageSource(Immutable<style::Source::Impl> impl)
    : RenderSource(std::move(impl)) {}

RenderImageSource::~RenderImageSource() = default;

void RenderImageSource::update(Immutable<style::Source::Impl> impl,
                               const std::vector<Immutable<EvaluatedLayer>>&, bool needsRendering, bool,
                               const SourceUpdateParameters& parameters) {
    enabled = needsRendering;
    if (!enabled) {
        return;
    }
    baseImpl = std::move(impl);
    const style::ImageSource::Impl* source = imageImpl(*baseImpl);
    // An impl of another kind gives a null source here and ends up like a missing image.
    const std::shared_ptr<const PremultipliedImage> image = source ? source->image : nullptr;
    if (!image || !image->valid()) {
        enabled = false;
        return;
    }

    const auto& corners = source->coordinates;
    std::array<WorldPoint, 4> points;
    std::transform(corners.begin(), corners.end(), points.begin(), project);
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const WorldPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double span = std::max(maxX - minX, maxY - minY);

    const TransformState& state = parameters.transformState;
    // The logarithm can land a hair beside a whole zoom, and the truncation for the view cover
    // below would then drop a full level.
    const double zoom = util::snapToInteger(std::log2(state.getScale()));
    // The world is 512 pixels wide at zoom 0, so a span of 1/1024 at zoom 2 gives 4 * 512 / 1024 =
    // 2 and is not drawn. Coinciding corners have span 0 and also leave here, before log2(span) is
    // taken.
    if (std::exp2(zoom) * span * 512.0 <= 2.0) {
        // Two pixels or less on screen.
        enabled = false;
        return;
    }

    LatLngBounds bounds = LatLngBounds::hull(corners[0], corners[0]);
    for (std::size_t i = 1; i < corners.size(); ++i) {
        bounds.extend(corners[i]);
    }
    // The deepest zoom whose tiles are still at least as wide as the picture: a span of 0.3 gives
    // floor(1.74) = 1, with tiles 0.5 wide. A span above 1 falls back to zoom 0.
    const double coverZoom = std::max(0.0, std::floor(-std::log2(span)));
    const std::vector<UnwrappedTileID> imageCover =
        util::tileCover(bounds, static_cast<std::uint8_t>(std::min(coverZoom, 32.0)));
    tileIds_.clear();
    if (imageCover.empty()) {
        enabled = false;
        return;
    }
    // One tile is enough to carry the quad, since its vertices may lie outside the tile's own 0 to
    // 8192 range.
    tileIds_.push_back(imageCover.front());
    const UnwrappedTileID first = tileIds_.front();

    const util::TileCoverParameters coverParameters{state, parameters.detailMinRadius, parameters.detailScale,
                                                    parameters.detailPitchThreshold};
    bool visible = false;
    for (const OverscaledTileID& viewTile : util::tileCover(
             coverParameters, static_cast<std::uint8_t>(std::clamp(std::trunc(zoom), 0.0, 32.0)))) {
        const CanonicalTileID& view = viewTile.canonical;
        if (viewTile.wrap != 0 && (view.z == 0 || inside(first.canonical, view))) {
            tileIds_.emplace_back(viewTile.wrap, first.canonical);
            visible = true;
        } else if (!visible) {
            // Tiles of different zooms overlap only when they are equal or one contains the other,
            // so both directions are tested. World copies play no part in this test.
            visible = std::any_of(imageCover.begin(), imageCover.end(), [&](const UnwrappedTileID& tile) {
                const CanonicalTileID& c = tile.canonical;
                return view.z == 0 || c.z == 0 || c == view || inside(c, view) || inside(view, c);
            });
        }
    }
    enabled = visible;
    if (!enabled) {
        return;
    }

    const double worldTiles = std::exp2(first.canonical.z);
    std::array<GeometryCoordinate, 4> geometry;
    for (std::size_t i = 0; i < 4; ++i) {
        // Scales to tiles, then subtracts the tile's place and its world copy. For tile x 1 at
        // zoom 1 and wrap 0, a point at 0.75 gives 0.75 * 2 - 1 = 0.5, which is 4096.
        geometry[i] = {
            tileCoordinate((points[i].x * worldTiles - first.canonical.x - first.wrap * worldTiles) * 8192),
            tileCoordinate((points[i].y * worldTiles - first.canonical.y) * 8192)};
    }

    if (bucket_) {
        bucket_->clear();
        // Compared by pointer: a new image object replaces the old one even if its pixels are
        // equal.
        if (bucket_->image != image) {
            bucket_->setImage(image);
        }
    } else {
        bucket_ = std::make_shared<RasterBucket>(image);
    }
    // Corners in the source's order: top left, top right, bottom right, bottom left.
    const auto vertex = [](const GeometryCoordinate& p, std::int16_t u, std::int16_t v) {
        return RasterVertex{{p.x, p.y}, {u, v}};
    };
    bucket_->vertices->emplace_back(vertex(geometry[0], 0, 0));
    bucket_->vertices->emplace_back(vertex(geometry[1], 8192, 0));
    // Bottom left goes in before bottom right, so that the triangles 0 1 2 and 1 2 3 share the
    // diagonal from top right to bottom left. In the source's own order they would not fill the
    // quad.
    bucket_->vertices->emplace_back(vertex(geometry[3], 0, 8192));
    bucket_->vertices->emplace_back(vertex(geometry[2], 8192, 8192));
    bucket_->vertices->stampIfDirty();
    bucket_->triangles->emplace_back(0, 1, 2);
    bucket_->triangles->emplace_back(1, 2, 3);
    bucket_->segments.push_back(Segment{0, 0, 4, 6, 0, {}});
}

void RenderImageSource::prepare(const SourcePrepareParameters& parameters) {
    std::vector<mat4> matrices;
    if (bucket_) {
        matrices.reserve(tileIds_.size());
        for (const UnwrappedTileID& id : tileIds_) {
            matrices.push_back(parameters.transform.state.matrixFor(id));
        }
    }
    renderData_ = std::make_unique<ImageSourceRenderData>(bucket_, std::move(matrices), baseImpl->id);
}

std::unique_ptr<RenderItem> RenderImageSource::createRenderItem() {
    return std::move(renderData_);
}

void RenderImageSource::dumpDebugLogs() const {
    Log::Info(Event::General, "RenderImageSource::id: " + baseImpl->id);
    Log::Info(Event::General, std::string("RenderImageSource::loaded: ") + (bucket_ ? "yes" : "no"));
}

} // namespace vlr
