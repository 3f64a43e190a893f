#pragma once

#include <vlr/style/source.hpp>
#include <vlr/util/tileset.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vlr {
class AsyncRequest;
class Response;
} // namespace vlr

namespace vlr::style {

// A source of tiles described by an inline tile set or by the TileJSON at a URL: the base of the
// vector, raster and raster-DEM sources. Map thread.
class TileSource : public Source {
public:
    class Impl;

    ~TileSource() override;

    const std::variant<std::string, Tileset>& getURLOrTileset() const { return urlOrTileset_; }
    std::optional<std::string> getURL() const;
    std::uint16_t getTileSize() const;
    const Impl& impl() const;

    void startLoading(FileSource& fileSource) override;

    // Changes a tile set read from TileJSON by what the style says of this source.
    virtual void adjustTileset(Tileset& tileset) const;

    // A TileJSON document as a tile set; nothing, with the reason in error, when it is not one.
    static std::optional<Tileset> parseTileJSON(const std::string& json, std::string& error);

protected:
    TileSource(Immutable<Impl> impl, std::variant<std::string, Tileset> urlOrTileset);

private:
    void onResponse(const Response& response, const std::string& url, FileSource& fileSource);

    std::variant<std::string, Tileset> urlOrTileset_;
    std::unique_ptr<AsyncRequest> request_;
};

class TileSource::Impl : public Source::Impl {
public:
    Impl(SourceType type, std::string id, std::uint16_t tileSize_)
        : Source::Impl(type, std::move(id))
        , tileSize(tileSize_) {}
    Impl(const Impl& other, Tileset tileset_)
        : Source::Impl(other)
        , tileset(std::move(tileset_))
        , tileSize(other.tileSize) {}

    // The tile set's attribution, also when empty, once the tile set is known.
    std::optional<std::string> attribution() const override;

    std::optional<Tileset> tileset;
    std::uint16_t tileSize;
};

} // namespace vlr::style
