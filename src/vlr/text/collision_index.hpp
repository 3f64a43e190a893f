#pragma once

#include <vlr/geometry/grid_index.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/util/mat4.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vlr {

struct BucketSymbol;

// A collision shape on the screen, in grid coordinates: the viewport moved right and down by the
// padding.
struct ProjectedCollisionShape {
    enum class Kind : std::uint8_t {
        None = 0,
        Box = 1,
        Circle = 2,
    };

    static ProjectedCollisionShape box(float x1, float y1, float x2, float y2) {
        return {{x1, y1, x2, y2}, Kind::Box};
    }
    static ProjectedCollisionShape circle(float x, float y, float radius) {
        return {{x, y, radius, 0}, Kind::Circle};
    }

    // A box holds x1, y1, x2, y2; a circle its centre x, y and radius.
    std::array<float, 4> values{};
    Kind kind = Kind::None;
};

// A rectangle in grid coordinates: a tile's corners or the limits a symbol must stay within.
struct CollisionBoundaries {
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
};

// Which tile edges a box crosses, and by how much on its shorter side.
struct EdgeCrossing {
    static constexpr std::uint32_t leftOrRight = 2;
    static constexpr std::uint32_t topOrBottom = 1;

    std::uint32_t flags = 0;
    std::int32_t shortestSection = 0;
};

// The feature of a collision geometry, held in it or shared.
inline const IndexedSubfeature& featureOf(const IndexedSubfeature& feature) {
    return feature;
}
inline const IndexedSubfeature& featureOf(const std::shared_ptr<const IndexedSubfeature>& feature) {
    return *feature;
}

// Whether a placed feature counts for a collision; none: every one counts.
using CollisionGroupPredicate = std::function<bool(const IndexedSubfeature&)>;

// The screen-space index of the labels and icons placed in one placement pass: it projects their
// collision geometry with the frame's tile matrices, tests it against the padded viewport,
// optional tile edges and what was placed before, and keeps what is placed. Render thread; owned
// by its placement.
//
// A collision geometry gives its boxes (each with an anchor point in tile units, x1, y1, x2, y2
// around it and a signed distance from the label's anchor along its line), whether they follow a
// line (then each is a circle) and the feature it belongs to.
class CollisionIndex {
public:
    using Grid = GridIndex<IndexedSubfeature>;

    CollisionIndex(const TransformState& state, MapMode mode);

    // Answers whether the geometry can be placed and whether it lies wholly outside the viewport,
    // and leaves its projected shapes in projected. The symbol, the label-plane matrix, the font
    // size and the scale serve line geometry only; the shift, in box units, point geometry only.
    // With collision debug a line label projects every circle even when one collides.
    template <class Geometry>
    std::pair<bool, bool>
    placeCollisionGeometry(const Geometry& geometry, const mat4& tileMatrix, const mat4& labelPlaneMatrix,
                           const BucketSymbol& symbol, bool allowOverlap, bool pitchWithMap,
                           bool collisionDebug, float shiftX, float shiftY, float textPixelRatio, float scale,
                           float fontSize, const std::optional<CollisionBoundaries>& avoidEdges,
                           const CollisionGroupPredicate& collisionGroupPredicate,
                           std::vector<ProjectedCollisionShape>& projected);

    // Keeps the shapes the geometry's last test projected, for the tests that follow.
    template <class Geometry>
    void insertCollisionGeometry(const Geometry& geometry,
                                 const std::vector<ProjectedCollisionShape>& projected, bool ignorePlacement,
                                 std::uint32_t bucketInstanceId, std::uint16_t collisionGroupId);

    // The grid positions of the tile's corners (0, 0) and (8192, 8192).
    CollisionBoundaries projectTileCorners(const mat4& tileMatrix) const;
    template <class Box>
    EdgeCrossing crossesTileEdges(const Box& box, const mat4& tileMatrix,
                                  const CollisionBoundaries& tileEdges, float shiftX, float shiftY,
                                  float textPixelRatio) const {
        return crossesTileEdges(projectedBounds(tileMatrix, box.anchor, box.x1, box.y1, box.x2, box.y2,
                                                shiftX, shiftY, textPixelRatio),
                                tileEdges);
    }

    const TransformState& getTransformState() const { return state_; }
    float getViewportPadding() const { return viewportPadding_; }
    const Grid& getCollisionGrid() const { return collisionGrid_; }
    const Grid& getIgnoredGrid() const { return ignoredGrid_; }

private:
    struct PerspectivePoint {
        Point<float> point;
        float perspectiveRatio;
    };
    // Where the circles of a line label may lie: from first before the anchor to last after it,
    // along the line in tile units, when its end glyphs fit on the line at all.
    struct UsedStretch {
        bool endGlyphsPlaced = false;
        float first = 0;
        float last = 0;
        // Tile units to grid pixels at the anchor.
        float tileToViewport = 0;
    };

    PerspectivePoint projectWithPerspective(const mat4& matrix, const Point<float>& point) const;
    Point<float> projectToGrid(const mat4& matrix, const Point<float>& point) const;
    Grid::Box projectedBounds(const mat4& matrix, const Point<float>& anchor, float x1, float y1, float x2,
                              float y2, float shiftX, float shiftY, float textPixelRatio) const;
    static EdgeCrossing crossesTileEdges(const Grid::Box& box, const CollisionBoundaries& tileEdges);

    std::pair<bool, bool> placeBox(const Grid::Box& box, bool allowOverlap,
                                   const std::optional<CollisionBoundaries>& avoidEdges,
                                   const CollisionGroupPredicate& collisionGroupPredicate) const;
    UsedStretch usedStretch(const mat4& tileMatrix, const mat4& labelPlaneMatrix, const BucketSymbol& symbol,
                            bool pitchWithMap, float textPixelRatio, float scale, float fontSize) const;
    bool isOffscreen(const Grid::Box& box) const {
        return box.x2 < viewportPadding_ || box.x1 >= screenRightBoundary_ || box.y2 < viewportPadding_ ||
               box.y1 >= screenBottomBoundary_;
    }
    // Written so that a box of no number is never inside.
    static bool isInside(const Grid::Box& box, const CollisionBoundaries& edges) {
        return box.x1 >= edges.x1 && box.y1 >= edges.y1 && box.x2 < edges.x2 && box.y2 < edges.y2;
    }
    bool isInsideGrid(const Grid::Box& box) const {
        return box.x2 >= 0 && box.x1 < gridRightBoundary_ && box.y2 >= 0 && box.y1 < gridBottomBoundary_;
    }

    TransformState state_;
    float viewportPadding_;
    Grid collisionGrid_;
    // What was placed without blocking others.
    Grid ignoredGrid_;
    float screenRightBoundary_;
    float screenBottomBoundary_;
    float gridRightBoundary_;
    float gridBottomBoundary_;
    float cameraToCenterDistance_;
    float pitchFactor_;
};

template <class Geometry>
std::pair<bool, bool> CollisionIndex::placeCollisionGeometry(
    const Geometry& geometry, const mat4& tileMatrix, const mat4& labelPlaneMatrix,
    const BucketSymbol& symbol, bool allowOverlap, bool pitchWithMap, bool collisionDebug, float shiftX,
    float shiftY, float textPixelRatio, float scale, float fontSize,
    const std::optional<CollisionBoundaries>& avoidEdges,
    const CollisionGroupPredicate& collisionGroupPredicate, std::vector<ProjectedCollisionShape>& projected) {
    if (!geometry.alongLine) {
        // Without a box the geometry has no place on the screen.
        if (geometry.boxes.empty()) {
            return {false, true};
        }
        const auto& box = geometry.boxes.front();
        const Grid::Box bounds = projectedBounds(tileMatrix, box.anchor, box.x1, box.y1, box.x2, box.y2,
                                                 shiftX, shiftY, textPixelRatio);
        projected.push_back(ProjectedCollisionShape::box(bounds.x1, bounds.y1, bounds.x2, bounds.y2));
        return placeBox(bounds, allowOverlap, avoidEdges, collisionGroupPredicate);
    }

    const UsedStretch stretch =
        usedStretch(tileMatrix, labelPlaneMatrix, symbol, pitchWithMap, textPixelRatio, scale, fontSize);
    const auto& circles = geometry.boxes;
    projected.assign(circles.size(), ProjectedCollisionShape{});
    auto used = [&](std::size_t i) {
        const float distance = circles[i].signedDistanceFromAnchor;
        return stretch.endGlyphsPlaced && distance >= -stretch.first && distance <= stretch.last;
    };
    bool entirelyOffscreen = true;
    bool inGrid = false;
    bool collided = false;
    bool previousUsed = false;
    Point<float> previousCentre;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        if (!used(i)) {
            previousUsed = false;
            continue;
        }
        const auto& box = circles[i];
        const Point<float> centre = projectToGrid(tileMatrix, box.anchor);
        const float radius = stretch.tileToViewport * (box.x2 - box.x1) / 2;
        if (previousUsed && i + 1 < circles.size()) {
            // Circles this close cover each other; the middle one of a row is not needed.
            const float dx = centre.x - previousCentre.x;
            const float dy = centre.y - previousCentre.y;
            const float next = circles[i + 1].signedDistanceFromAnchor;
            if (dx * dx + dy * dy < 2 * radius * radius && next > -stretch.first && next < stretch.last) {
                previousUsed = false;
                continue;
            }
        }
        projected[i] = ProjectedCollisionShape::circle(centre.x, centre.y, radius);
        const Grid::Box bounds{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
        entirelyOffscreen = entirelyOffscreen && isOffscreen(bounds);
        inGrid = inGrid || isInsideGrid(bounds);

        bool collides = false;
        if (avoidEdges && !isInside(bounds, *avoidEdges)) {
            collides = true;
        } else if (!allowOverlap) {
            collides =
                collisionGrid_.hitTest(Grid::Circle{centre.x, centre.y, radius}, collisionGroupPredicate);
        }
        previousUsed = true;
        previousCentre = centre;
        if (collides) {
            if (!collisionDebug) {
                return {false, false};
            }
            collided = true;
        }
    }
    if (collided) {
        return {false, entirelyOffscreen};
    }
    return {stretch.endGlyphsPlaced && inGrid, entirelyOffscreen};
}

template <class Geometry>
void CollisionIndex::insertCollisionGeometry(const Geometry& geometry,
                                             const std::vector<ProjectedCollisionShape>& projected,
                                             bool ignorePlacement, std::uint32_t bucketInstanceId,
                                             std::uint16_t collisionGroupId) {
    Grid& grid = ignorePlacement ? ignoredGrid_ : collisionGrid_;
    IndexedSubfeature key(featureOf(geometry.indexedFeature), bucketInstanceId, collisionGroupId);
    if (geometry.alongLine) {
        for (const ProjectedCollisionShape& shape : projected) {
            if (shape.kind == ProjectedCollisionShape::Kind::Circle) {
                grid.insert(key, Grid::Circle{shape.values[0], shape.values[1], shape.values[2]});
            }
        }
    } else if (!projected.empty()) {
        // A box is the geometry's only entry: the key goes in as it is.
        const auto& v = projected.front().values;
        grid.insert(std::move(key), Grid::Box{v[0], v[1], v[2], v[3]});
    }
}

} // namespace vlr
