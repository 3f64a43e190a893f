#pragma once

#include <vlr/annotation/annotation.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/tile_id.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {

class AnnotationTileData;
class GeoJSONTiler;

// The geometry with every polygon ring closed: an open ring gains its first point at the end.
ShapeAnnotationGeometry closeShapeAnnotationGeometry(const ShapeAnnotationGeometry& geometry);

// A line or fill annotation as the manager keeps it: it owns a style layer named after its id
// and cuts its geometry into tiles with a tiler of its own, made on the first tile asked for.
// updateStyle runs on the map's thread, updateTileData under the manager's mutex.
class ShapeAnnotationImpl {
public:
    explicit ShapeAnnotationImpl(AnnotationID id);
    virtual ~ShapeAnnotationImpl();

    ShapeAnnotationImpl(const ShapeAnnotationImpl&) = delete;
    ShapeAnnotationImpl& operator=(const ShapeAnnotationImpl&) = delete;

    // Creates the layer when the style lacks it, directly below the points layer, and sets its
    // paint values.
    virtual void updateStyle(style::Style::Impl& style) const = 0;
    virtual const ShapeAnnotationGeometry& geometry() const = 0;

    // Adds a layer named after layerID holding the shape's pieces in the tile, if it has any.
    void updateTileData(const CanonicalTileID& tileID, AnnotationTileData& data);

    const AnnotationID id;
    const std::string layerID;

protected:
    // Where a new layer of the shape goes: below the points layer, or in the place of a layer of
    // another type that holds the id (the shape changed kind, or a style took the id).
    static std::optional<std::string> placeFor(style::Style::Impl& style, const std::string& layerID,
                                               bool foreignLayer);

private:
    std::unique_ptr<GeoJSONTiler> shapeTiler_;
};

} // namespace vlr
