#pragma once

#include <vlr/util/geo.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// Where a tiled source's tiles are and what they cover, from a style or a TileJSON document.
class Tileset {
public:
    enum class Scheme : std::uint8_t { XYZ, TMS };
    enum class DEMEncoding : std::uint8_t { Caskel, Terrarium };

    Tileset(std::vector<std::string> tiles_ = {}, std::pair<std::uint8_t, std::uint8_t> zoomRange_ = {0, 22},
            std::string attribution_ = {}, Scheme scheme_ = Scheme::XYZ,
            DEMEncoding encoding_ = DEMEncoding::Caskel)
        : tiles(std::move(tiles_))
        , zoomRange(zoomRange_)
        , attribution(std::move(attribution_))
        , scheme(scheme_)
        , encoding(encoding_) {}

    std::vector<std::string> tiles;
    std::pair<std::uint8_t, std::uint8_t> zoomRange;
    std::string attribution;
    Scheme scheme;
    DEMEncoding encoding;
    std::optional<LatLngBounds> bounds;

    // Attribution, scheme and bounds; the encoding is not compared.
    bool compareFields(const Tileset& other) const {
        return attribution == other.attribution && scheme == other.scheme && bounds == other.bounds;
    }

    friend bool operator==(const Tileset& a, const Tileset& b) {
        return a.tiles == b.tiles && a.zoomRange == b.zoomRange && a.compareFields(b);
    }
};

} // namespace vlr
