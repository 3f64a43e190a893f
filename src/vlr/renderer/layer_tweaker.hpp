#pragma once

#include <string>
#include <utility>

namespace vlr {

class LayerGroupBase;
class PaintParameters;

// Writes one render layer's per-frame uniform blocks just before its group draws. Render
// thread; owned by its render layer, held weakly by the layer group.
class LayerTweaker {
public:
    explicit LayerTweaker(std::string id)
        : id_(std::move(id)) {}
    LayerTweaker(const LayerTweaker&) = delete;
    LayerTweaker& operator=(const LayerTweaker&) = delete;
    virtual ~LayerTweaker() = default;

    virtual void apply(LayerGroupBase&, const PaintParameters&) = 0;

    const std::string& getID() const { return id_; }
    // Set whenever the layer hands over new evaluated properties; a tweaker with a layer-wide
    // block rebuilds it while set and then clears it.
    bool propertiesUpdated() const { return propertiesUpdated_; }
    void setPropertiesUpdated(bool value) { propertiesUpdated_ = value; }

protected:
    std::string id_;
    bool propertiesUpdated_ = true;
};

} // namespace vlr
