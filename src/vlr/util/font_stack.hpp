#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

namespace style {
class LayerImpl; // style::Layer::Impl
} // namespace style

// Font names in order of preference.
using FontStack = std::vector<std::string>;
using FontStackSet = std::set<FontStack>;
// The key under which the glyphs of a font stack are kept.
using FontStackHash = std::uint64_t;

struct FontStackHasher {
    FontStackHash operator()(const FontStack& fontStack) const;
};

// Every font stack that the text of the layers may use.
FontStackSet collectFontStacks(const std::vector<std::shared_ptr<const style::LayerImpl>>& layers);

} // namespace vlr
