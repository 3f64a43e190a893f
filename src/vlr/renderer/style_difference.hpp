#pragma once

#include <vlr/style/image.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/source.hpp>
#include <vlr/util/immutable.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace vlr {

template <class T> struct StyleItemChange {
    Immutable<T> before;
    Immutable<T> after;
};

// What changed between two frames' lists of one kind of style item. Items are compared by identity:
// the style builds a new immutable implementation for every edit, so an id whose object stayed the
// same did not change.
template <class T> class StyleDifference {
public:
    std::unordered_map<std::string, Immutable<T>> added;
    std::unordered_map<std::string, Immutable<T>> removed;
    std::unordered_map<std::string, StyleItemChange<T>> changed;
};

using ImageDifference = StyleDifference<style::Image::Impl>;
using SourceDifference = StyleDifference<style::Source::Impl>;

class LayerDifference : public StyleDifference<style::Layer::Impl> {
public:
    // Whether the tiles of the layer have to be laid out again: it is new, or its change reaches
    // what buckets are built from.
    bool hasLayoutDifference(const std::string& layerID) const;
};

template <class T> using ImmutableList = Immutable<std::vector<Immutable<T>>>;

// An item that moved may fall outside the common subsequence; it is then both removed and added.
ImageDifference diffImages(const ImmutableList<style::Image::Impl>& a,
                           const ImmutableList<style::Image::Impl>& b);
SourceDifference diffSources(const ImmutableList<style::Source::Impl>& a,
                             const ImmutableList<style::Source::Impl>& b);
LayerDifference diffLayers(const ImmutableList<style::Layer::Impl>& a,
                           const ImmutableList<style::Layer::Impl>& b);

} // namespace vlr
