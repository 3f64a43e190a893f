/*
 * Builds, compares, hashes and prints tile identities. Ranges are checked by asserts alone, so a
 * build with NDEBUG takes any value unchecked. An absolute column is split into a world copy and a
 * canonical column, and absoluteX joins the two again. Unwrapped and overscaled ids share the
 * canonical comparison and hash helpers and add their own fields around them.
 */
#include <vlr/util/tile_id.hpp>

#include <vlr/util/string.hpp>

#include <cassert>

namespace vlr {

namespace {

constexpr uint64_t hashK = 0x9e3779b9;

uint64_t combine(uint64_t seed, uint64_t value) {
    // Shifting the seed makes the result depend on the order of the calls, so swapping x and y
    // generally changes the hash.
    return seed ^ (value + hashK + (seed << 6) + (seed >> 2));
}

uint64_t canonicalHash(const CanonicalTileID& id) {
    uint64_t h = uint64_t(id.x) + hashK;
    h = combine(h, id.y);
    h = combine(h, id.z);
    return h + hashK;
}

// Compares instead of subtracting, since a difference of unsigned fields would wrap around.
template <typename T> int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareCanonical(const CanonicalTileID& a, const CanonicalTileID& b) {
    if (int c = threeWay(a.z, b.z)) {
        return c;
    }
    if (int c = threeWay(a.x, b.x)) {
        return c;
    }
    return threeWay(a.y, b.y);
}

} // namespace

CanonicalTileID::CanonicalTileID(uint8_t z_, uint32_t x_, uint32_t y_)
    : z(z_)
    , x(x_)
    , y(y_) {
    assert(z <= 32);
    // The shift is done in 64 bits because z may be 32, where a 32-bit shift would be undefined.
    assert(uint64_t(x) < (uint64_t(1) << z));
    assert(uint64_t(y) < (uint64_t(1) << z));
}

UnwrappedTileID::UnwrappedTileID(int16_t wrap_, const CanonicalTileID& canonical_)
    : wrap(wrap_)
    , canonical(canonical_) {}

UnwrappedTileID::UnwrappedTileID(uint8_t z, int64_t x, uint32_t y) {
    assert(z <= 32);
    const int64_t n = int64_t(1) << z;
    // Floor division: column -1 is the east-most column of the copy to the west.
    const int64_t w = x >= 0 ? x / n : -((-x + n - 1) / n);
    // Only 16 bits are kept, so the column must lie within the copies that int16_t can number.
    wrap = static_cast<int16_t>(w);
    // At z = 2, x = -1 gives w = -1 and column -1 + 4 = 3; x = -4 also gives w = -1, with column
    // 0.
    canonical = CanonicalTileID(z, static_cast<uint32_t>(x - w * n), y);
}

int64_t UnwrappedTileID::absoluteX() const {
    return int64_t(wrap) * (int64_t(1) << canonical.z) + canonical.x;
}

OverscaledTileID UnwrappedTileID::overscaleTo(uint8_t overscaledZ) const {
    return {overscaledZ, wrap, canonical};
}

int UnwrappedTileID::compare(const UnwrappedTileID& other) const {
    if (int c = threeWay(wrap, other.wrap)) {
        return c;
    }
    return compareCanonical(canonical, other.canonical);
}

uint64_t UnwrappedTileID::hash() const {
    // The wrap enters sign-extended.
    return combine(canonicalHash(canonical), static_cast<uint64_t>(int64_t(wrap)));
}

OverscaledTileID::OverscaledTileID(uint8_t overscaledZ_, int16_t wrap_, const CanonicalTileID& canonical_)
    : overscaledZ(overscaledZ_)
    , wrap(wrap_)
    , canonical(canonical_) {
    // Keeps the shift in overscaleFactor from being negative.
    assert(overscaledZ >= canonical.z);
}

OverscaledTileID::OverscaledTileID(uint8_t overscaledZ_, int16_t wrap_, uint8_t z, uint32_t x, uint32_t y)
    : OverscaledTileID(overscaledZ_, wrap_, CanonicalTileID(z, x, y)) {}

OverscaledTileID::OverscaledTileID(uint8_t z, uint32_t x, uint32_t y)
    : OverscaledTileID(z, 0, CanonicalTileID(z, x, y)) {}

uint32_t OverscaledTileID::overscaleFactor() const {
    return uint32_t(1) << (overscaledZ - canonical.z);
}

UnwrappedTileID OverscaledTileID::toUnwrapped() const {
    return {wrap, canonical};
}

int OverscaledTileID::compare(const OverscaledTileID& other) const {
    if (int c = threeWay(overscaledZ, other.overscaledZ)) {
        return c;
    }
    if (int c = threeWay(wrap, other.wrap)) {
        return c;
    }
    return compareCanonical(canonical, other.canonical);
}

uint64_t OverscaledTileID::hash() const {
    // Equality still compares the wrap, so copies of a tile share a bucket but stay distinct keys.
    return combine(canonicalHash(canonical), overscaledZ);
}

// The wrap is not printed, so copies of a tile on different worlds read alike.
std::string util::toString(const OverscaledTileID& id) {
    return toString(uint32_t(id.canonical.z)) + "/" + toString(id.canonical.x) + "/" +
           toString(id.canonical.y) + "=>" + toString(uint32_t(id.overscaledZ));
}

} // namespace vlr
