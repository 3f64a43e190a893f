#pragma once

#include <vlr/util/tile_id.hpp>

#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <string>

namespace vlr::test {

// An MBTiles archive of hand-made vector tiles, in a folder removed with it. Its zoom range is
// that of the tiles given.
class TileArchive {
public:
    explicit TileArchive(const std::map<CanonicalTileID, std::string>& tiles);
    TileArchive(const TileArchive&) = delete;
    TileArchive& operator=(const TileArchive&) = delete;

    // Empty unless the archive could not be written.
    const std::string& error() const { return error_; }
    std::string url() const { return "mbtiles://" + path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::string error_;
};

} // namespace vlr::test
