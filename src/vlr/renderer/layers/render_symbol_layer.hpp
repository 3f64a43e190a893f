#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <iterator>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace vlr {

namespace gfx {
class ShaderGroup;
} // namespace gfx

// Moves a node of another list into the list by its sort key, as insertBySortKey puts an item.
template <class Item>
void spliceBySortKey(std::list<Item>& list, std::list<Item>& from, typename std::list<Item>::iterator node) {
    auto keyOf = [](const Item& i) { return i.sortKeyRange ? i.sortKeyRange->sortKey : 0.0f; };
    const float key = keyOf(*node);
    auto position = list.end();
    while (position != list.begin() && key < keyOf(*std::prev(position))) {
        --position;
    }
    list.splice(position, from, node);
}

// Puts a placement item into the list after every item whose sort key is at most its own, so
// that the list stays in ascending key order and equal keys keep the order they came in. An item
// without a sort-key range sorts as key 0.
template <class Item> void insertBySortKey(std::list<Item>& list, Item item) {
    std::list<Item> single;
    single.push_back(std::move(item));
    spliceBySortKey(list, single, single.begin());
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

    // The drawables of the tiles' symbol buckets and of their collision boxes and circles
    // (render_symbol_layer_drawables.cpp).
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& parameters, const RenderTree& tree,
                UniqueChangeRequestVec& changes) override;
    std::size_t clearAllDrawables() override;
    std::size_t clearTileDrawables(RenderPass pass, const OverscaledTileID& id) override;
    void onLayerRemoved(UniqueChangeRequestVec& changes) override;
    void setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes) override;
    void setRenderable(bool renderable, UniqueChangeRequestVec& changes) override;
    const std::shared_ptr<TileLayerGroup>& getCollisionLayerGroup() const { return collisionGroup_; }

private:
    struct Drawing;
    friend struct Drawing;

    std::shared_ptr<gfx::ShaderGroup> iconShaders_;
    std::shared_ptr<gfx::ShaderGroup> sdfShaders_;
    std::shared_ptr<gfx::ShaderGroup> textAndIconShaders_;
    std::shared_ptr<gfx::ShaderGroup> collisionBoxShaders_;
    std::shared_ptr<gfx::ShaderGroup> collisionCircleShaders_;
    std::shared_ptr<TileLayerGroup> collisionGroup_;
    std::shared_ptr<LayerTweaker> collisionTweaker_;
    // Variants that failed to compile: reported once, then skipped.
    std::set<std::pair<const gfx::ShaderGroup*, std::vector<std::uint64_t>>> failedShaders_;

    // Scales of a drawn icon and text; only whether they are above 0 decides the render pass.
    float iconSize_ = 1.0f;
    float textSize_ = 16.0f;
    bool hasFormatSectionOverrides_ = false;
};

} // namespace vlr
