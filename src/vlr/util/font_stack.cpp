/*
 * Derives glyph keys from font stacks and gathers the distinct stacks of a list of layers.
 */
#include <vlr/util/font_stack.hpp>

#include <vlr/style/layer_impl.hpp>

#include <functional>

namespace vlr {

FontStackHash FontStackHasher::operator()(const FontStack& fontStack) const {
    std::uint64_t seed = 0;
    for (const auto& name : fontStack) {
        // Mixing in the shifted seed makes the order of names count. An empty stack hashes to 0.
        seed ^= (seed << 6) + (seed >> 2) + 0x9e3779b9u +
                static_cast<std::uint64_t>(std::hash<std::string>()(name));
    }
    return seed;
}

FontStackSet collectFontStacks(const std::vector<std::shared_ptr<const style::LayerImpl>>& layers) {
    FontStackSet result;
    for (const auto& layer : layers) {
        // All layers add to one set, so repeated stacks merge.
        layer->populateFontStack(result);
    }
    return result;
}

} // namespace vlr
