/*
 * Describes one request as plain data: its kind, its URL, the stores that may answer and, for
 * tiles, the template and coordinates behind the URL. The static factories set the kind, URL, tile
 * data and loading method. The remaining fields start at the defaults below and are public, so
 * they are set directly on the finished value.
 */
#pragma once

#include <vlr/util/chrono.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

namespace util {
// The system clock truncated to whole seconds.
Timestamp now();
} // namespace util

// What to load and from where; a plain value copied freely between threads.
class Resource {
public:
    // The numbers are spelled out, so adding or reordering names does not shift the existing
    // values.
    enum class Kind : std::uint8_t {
        Style = 1,
        Source = 2,
        Tile = 3,
        Glyphs = 4,
        SpriteImage = 5,
        SpriteJSON = 6,
        Image = 7,
    };

    // A bit set: which stores may answer.
    enum LoadingMethod : std::uint8_t {
        None = 0,
        CacheOnly = 1,
        NetworkOnly = 2,
        // 1 | 2 = 3. The enum is unscoped so that its values can be combined and tested without
        // casts.
        All = CacheOnly | NetworkOnly,
    };

    enum class Usage : std::uint8_t { Online = 0, Offline = 1 };
    enum class Priority : std::uint8_t { Regular = 0, Low = 1 };
    enum class StoragePolicy : std::uint8_t { Permanent = 0, Volatile = 1 };
    // Only the direction of y differs: TMS rows start at the south edge, and tile() mirrors them.
    enum class TileScheme : std::uint8_t { XYZ = 0, TMS = 1 };

    // The parts a tile URL was made from. When built by tile(), pixelRatio is 1 or 2 and y is the
    // row after any mirroring.
    struct TileData {
        std::string urlTemplate;
        std::uint8_t pixelRatio = 1;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint8_t z = 0;
    };

    Resource(Kind kind, std::string url, std::optional<TileData> tileData = std::nullopt,
             LoadingMethod loadingMethod = All);

    static Resource style(const std::string& url);
    static Resource source(const std::string& url);
    static Resource image(const std::string& url);
    static Resource spriteImage(const std::string& base, float pixelRatio);
    static Resource spriteJSON(const std::string& base, float pixelRatio);
    static Resource glyphs(const std::string& urlTemplate, const std::vector<std::string>& fontStack,
                           const std::pair<std::uint16_t, std::uint16_t>& range);
    static Resource glyphFont(const std::string& url);
    static Resource tile(const std::string& urlTemplate, float pixelRatio, std::int32_t x, std::int32_t y,
                         std::uint8_t z, TileScheme scheme, LoadingMethod loadingMethod = All);

    // True when the two sets overlap: All & CacheOnly is 1. Asking for All succeeds if either bit
    // is set, and asking for None never does.
    bool hasLoadingMethod(LoadingMethod method) const { return (loadingMethod & method) != 0; }

    Kind kind;
    LoadingMethod loadingMethod;
    Usage usage = Usage::Online;
    Priority priority = Priority::Regular;
    std::string url;
    // Filled by tile(); the other factories leave it empty.
    std::optional<TileData> tileData;
    // Inclusive byte offsets (first, last).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> dataRange;
    std::optional<Timestamp> priorModified;
    std::optional<Timestamp> priorExpires;
    std::optional<std::string> priorEtag;
    // Copies of the resource share these bytes instead of duplicating them, which is why they are
    // const.
    std::shared_ptr<const std::string> priorData;
    std::chrono::nanoseconds minimumUpdateInterval{0};
    StoragePolicy storagePolicy = StoragePolicy::Permanent;
};

} // namespace vlr
