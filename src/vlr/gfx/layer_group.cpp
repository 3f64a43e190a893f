/*
 * Keeps the drawables of a layer in draw order and runs the tweakers attached to it. The order
 * comes from the comparison below, which the drawable set applies on insertion, so a drawable's
 * priority must not change while it is in the set.
 */
#include <vlr/gfx/drawable_tweaker.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/renderer/layer_tweaker.hpp>

namespace vlr {

// The id breaks ties, without which the set would drop a second drawable of equal priority as a
// duplicate. Reversing swaps the local pointers, so priority 5 then sorts before 3.
bool DrawableLess::operator()(const gfx::Drawable* a, const gfx::Drawable* b) const {
    if (reversed) {
        std::swap(a, b);
    }
    if (a->getDrawPriority() != b->getDrawPriority()) {
        return a->getDrawPriority() < b->getDrawPriority();
    }
    return a->getID() < b->getID();
}

LayerGroupBase::LayerGroupBase(std::int32_t layerIndex, std::string name)
    : id_(util::makeUniqueIdentity())
    , layerIndex_(layerIndex)
    , name_(std::move(name)) {}

void LayerGroupBase::runTweakers(const PaintParameters& parameters) {
    // By position: a tweaker may add another to this group while it applies.
    for (std::size_t i = 0; i < layerTweakers_.size();) {
        // The locked pointer keeps the tweaker alive while it applies. After an erase the index
        // stays, as the next tweaker has moved into that place.
        if (const auto tweaker = layerTweakers_[i].lock()) {
            tweaker->apply(*this, parameters);
            ++i;
        } else {
            layerTweakers_.erase(layerTweakers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

LayerGroup::LayerGroup(std::int32_t layerIndex, std::size_t /*initialCapacity*/, std::string name)
    : LayerGroupBase(layerIndex, std::move(name)) {}

void LayerGroup::addDrawable(gfx::UniqueDrawable drawable) {
    if (!drawable) {
        return;
    }
    drawable->initTweakers();
    drawables_.insert(std::move(drawable));
}

std::size_t LayerGroup::clearDrawables() {
    const auto count = drawables_.size();
    drawables_.clear();
    return count;
}

} // namespace vlr
