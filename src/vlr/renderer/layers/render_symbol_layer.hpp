#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <iterator>
#include <list>
#include <utility>

namespace vlr {

// Puts a placement item into the list after every item whose sort key is at most its own, so
// that the list stays in ascending key order and equal keys keep the order they came in. An item
// without a sort-key range sorts as key 0.
template <class Item> void insertBySortKey(std::list<Item>& list, Item item) {
    auto keyOf = [](const Item& i) { return i.sortKeyRange ? i.sortKeyRange->sortKey : 0.0f; };
    const float key = keyOf(item);
    auto position = list.end();
    while (position != list.begin() && key < keyOf(*std::prev(position))) {
        --position;
    }
    list.insert(position, std::move(item));
}

// The render side of a symbol layer: its evaluated paint, the text colour that formatted
// sections override, and each frame the list of its symbol buckets that cross-tile indexing and
// placement walk. Render thread; owned by the render orchestrator.
class RenderSymbolLayer final : public TypedRenderLayer<style::SymbolLayerImpl, EvaluatedSymbolLayer> {
public:
    explicit RenderSymbolLayer(Immutable<style::SymbolLayerImpl> impl);
    ~RenderSymbolLayer() override;

    void transition(const TransitionParameters& parameters) override;
    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters& parameters) override;

    bool hasFormatSectionOverrides() const { return hasFormatSectionOverrides_; }

private:
    // Scales of a drawn icon and text; only whether they are above 0 decides the render pass.
    float iconSize_ = 1.0f;
    float textSize_ = 16.0f;
    bool hasFormatSectionOverrides_ = false;
};

} // namespace vlr
