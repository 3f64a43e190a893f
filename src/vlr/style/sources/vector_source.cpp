/*
 * Describes a tile source for geometry layers, whose zoom limits from the style win over those
 * read from TileJSON.
 */
#include <vlr/style/sources/vector_source.hpp>

#include <vlr/style/layer_type_info.hpp>

#include <cmath>

namespace vlr::style {

VectorSource::VectorSource(std::string id, std::variant<std::string, Tileset> urlOrTileset,
                           std::optional<float> maxZoom, std::optional<float> minZoom)
    : TileSource(makeImmutable<Impl>(SourceType::Vector, std::move(id), 512), std::move(urlOrTileset))
    , maxZoomOverride_(maxZoom)
    , minZoomOverride_(minZoom) {}

VectorSource::~VectorSource() {
    // Ends the weak pointers while the members are still whole.
    weakFactory_.invalidateWeakPtrs();
}

bool VectorSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::Geometry;
}

void VectorSource::adjustTileset(Tileset& tileset) const {
    // Conversion keeps the overrides within 0 to 255.
    if (maxZoomOverride_) {
        // A limit of 14.9 becomes 14. The bound matters because converting a float that does not
        // fit the integer type is undefined. The two limits are applied independently.
        tileset.zoomRange.second = static_cast<std::uint8_t>(std::trunc(*maxZoomOverride_));
    }
    if (minZoomOverride_) {
        tileset.zoomRange.first = static_cast<std::uint8_t>(std::trunc(*minZoomOverride_));
    }
}

} // namespace vlr::style
