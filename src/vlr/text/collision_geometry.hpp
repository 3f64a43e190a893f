#pragma once

#include <vlr/text/anchor.hpp>
#include <vlr/text/positioned_icon.hpp>
#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/padding.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace vlr {

struct ShapedText;

// A box relative to its anchor (tile units) in the label's pixel units times the box scale; along a
// line a small square tested as a circle.
struct CollisionBox {
    Point<float> anchor;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    // Along the line from the label's anchor; 0 for single boxes.
    float signedDistanceFromAnchor = 0.0f;
};

// How one label or icon of a symbol takes part in collisions: one box around it, or a row of
// circles along the line it follows. No boxes: it takes no part. Built on the tile worker.
class CollisionGeometry {
public:
    // The label's box from its shaping, padded on every side; rotation in degrees.
    CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor, const ShapedText& shapedText,
                      float padding, bool alongLine, const IndexedSubfeature& indexedFeature, float boxScale,
                      float overscaling, float rotate);
    CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor, const ShapedText& shapedText,
                      float padding, bool alongLine, std::shared_ptr<const IndexedSubfeature> indexedFeature,
                      float boxScale, float overscaling, float rotate);
    // The icon's box with its padding and its image's content insets; never along the line.
    CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                      const std::optional<PositionedIcon>& shapedIcon, const Padding& padding,
                      const IndexedSubfeature& indexedFeature, float boxScale, float rotate);
    CollisionGeometry(const GeometryCoordinates& line, const Anchor& anchor,
                      const std::optional<PositionedIcon>& shapedIcon, const Padding& padding,
                      std::shared_ptr<const IndexedSubfeature> indexedFeature, float boxScale, float rotate);

    std::vector<CollisionBox> boxes;
    // Never changed once made, so the geometries of one symbol and every copy of them share one
    // record: a symbol instance holds four geometries, and placement reads them all over.
    std::shared_ptr<const IndexedSubfeature> indexedFeature;
    bool alongLine = false;

private:
    // Non-finite sizes, scales or rotations leave the geometry without boxes.
    void initialize(const GeometryCoordinates& line, const Anchor& anchor,
                    const std::optional<Padding>& extraPadding, const Padding& padding, float top,
                    float bottom, float left, float right, float boxScale, float overscaling, float rotate);
    void placeAlongLine(const GeometryCoordinates& line, const Anchor& anchor, float x1, float y1, float x2,
                        float y2, float boxScale, float overscaling);
};

} // namespace vlr
