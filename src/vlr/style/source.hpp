#pragma once

#include <vlr/util/immutable.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vlr {
class FileSource;
struct LayerTypeInfo;
} // namespace vlr

namespace vlr {
class Response;
} // namespace vlr

namespace vlr::style {

class SourceObserver;

// The kind of a source; it selects the render source the renderer builds.
enum class SourceType : std::uint8_t {
    Vector = 0,
    Raster = 1,
    RasterDEM = 2,
    GeoJSON = 3,
    Annotations = 5,
    Image = 6,
    CustomVector = 7,
};

// A style source: a mutable handle on the map's thread around its immutable implementation, which
// frame snapshots share with the render side. Owned by the style.
class Source {
public:
    class Impl;

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    virtual ~Source();

    std::string getID() const;
    SourceType getType() const;
    bool isLoaded() const { return loaded; }
    std::optional<std::string> getAttribution() const;

    void setObserver(SourceObserver* observer);

    // Loads the source's description through the file source, or marks it loaded when there is
    // nothing to load. The file source is not kept beyond the request it makes.
    virtual void startLoading(FileSource& fileSource) = 0;
    virtual bool acceptsLayerType(const LayerTypeInfo& typeInfo) const = 0;
    virtual util::WeakPtr<Source> weakPtr() = 0;

    // An object attached from outside the style model, released with the source.
    void setPeer(void* peer, void (*release)(void*));

    Immutable<Impl> baseImpl;

protected:
    // The body of a load answer; null after an error, an empty answer (both
    // reported to the observer) or a not-modified answer, which changes nothing.
    const std::string* loadedData(const Response& response, const char* emptyMessage);

    explicit Source(Immutable<Impl> impl);

    SourceObserver* observer;
    bool loaded = false;

private:
    void* peer_ = nullptr;
    void (*releasePeer_)(void*) = [](void*) {};
};

class Source::Impl {
public:
    virtual ~Impl() = default;

    virtual std::optional<std::string> attribution() const = 0;

    const SourceType type;
    const std::string id;
    // Read by the render side's tile pyramid only.
    std::optional<std::uint8_t> prefetchDelta;
    std::optional<std::uint8_t> parentOverscaleLimit;
    std::chrono::nanoseconds minTileUpdateInterval{0};
    bool volatileTiles = false;

protected:
    Impl(SourceType type_, std::string id_)
        : type(type_)
        , id(std::move(id_)) {}
    Impl(const Impl&) = default;
    Impl& operator=(const Impl&) = delete;
};

} // namespace vlr::style
