#pragma once

namespace vlr {

// The per-tile layout of one layer group, for types whose buckets need more than their features:
// symbols wait for glyphs and images, patterns for their images. Owned by the tile worker.
//
// The operations that take the tile's atlases, glyphs and render data are declared with those
// types.
class Layout {
public:
    virtual ~Layout() = default;

    virtual bool needsFinalizeSymbols() { return false; }
    virtual bool hasSymbolInstances() const { return true; }
    virtual bool hasDependencies() const = 0;
};

} // namespace vlr
