#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace vlr {

// A tile of the square Web Mercator pyramid, without world copies.
class CanonicalTileID {
public:
    CanonicalTileID() = default;
    CanonicalTileID(uint8_t z, uint32_t x, uint32_t y);

    friend bool operator==(const CanonicalTileID&, const CanonicalTileID&) = default;
    friend std::strong_ordering operator<=>(const CanonicalTileID&, const CanonicalTileID&) = default;

    uint8_t z = 0;
    uint32_t x = 0;
    uint32_t y = 0;
};

// A tile on one copy of the world; copies repeat east (wrap > 0) and west.
class UnwrappedTileID {
public:
    UnwrappedTileID() = default;
    UnwrappedTileID(int16_t wrap, const CanonicalTileID& canonical);
    // From an absolute column that may lie on any world copy.
    UnwrappedTileID(uint8_t z, int64_t x, uint32_t y);

    // Column counted from the main world's west edge across all copies.
    int64_t absoluteX() const;
    class OverscaledTileID overscaleTo(uint8_t overscaledZ) const;

    // Negative, zero or positive as this orders before, with or after other:
    // by wrap, then canonical z, x and y.
    int compare(const UnwrappedTileID& other) const;
    uint64_t hash() const;

    friend bool operator==(const UnwrappedTileID&, const UnwrappedTileID&) = default;
    friend bool operator<(const UnwrappedTileID& a, const UnwrappedTileID& b) { return a.compare(b) < 0; }

    int16_t wrap = 0;
    CanonicalTileID canonical;
};

// The identity of a tile object: data of canonical.z laid out at overscaledZ.
class OverscaledTileID {
public:
    OverscaledTileID() = default;
    OverscaledTileID(uint8_t overscaledZ, int16_t wrap, const CanonicalTileID& canonical);
    OverscaledTileID(uint8_t overscaledZ, int16_t wrap, uint8_t z, uint32_t x, uint32_t y);
    OverscaledTileID(uint8_t z, uint32_t x, uint32_t y);

    // 2^(overscaledZ - canonical.z).
    uint32_t overscaleFactor() const;
    UnwrappedTileID toUnwrapped() const;

    // Negative, zero or positive, by overscaled zoom, wrap, canonical z, x, y.
    int compare(const OverscaledTileID& other) const;
    // Ids that differ only in their wrap hash alike.
    uint64_t hash() const;

    friend bool operator==(const OverscaledTileID&, const OverscaledTileID&) = default;
    friend bool operator<(const OverscaledTileID& a, const OverscaledTileID& b) { return a.compare(b) < 0; }

    uint8_t overscaledZ = 0;
    int16_t wrap = 0;
    CanonicalTileID canonical;
};

namespace util {
// "3/5/2=>4": canonical z, x and y, then the overscaled zoom.
std::string toString(const OverscaledTileID& id);
} // namespace util

} // namespace vlr

template <> struct std::hash<vlr::UnwrappedTileID> {
    size_t operator()(const vlr::UnwrappedTileID& id) const noexcept {
        return static_cast<size_t>(id.hash());
    }
};

template <> struct std::hash<vlr::OverscaledTileID> {
    size_t operator()(const vlr::OverscaledTileID& id) const noexcept {
        return static_cast<size_t>(id.hash());
    }
};
