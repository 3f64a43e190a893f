#pragma once

#include <vlr/gfx/drawable.hpp>
#include <vlr/util/unique_identity.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

class LayerTweaker;
class PaintParameters;

namespace gfx {
class UniformBufferArray;
class UploadPass;
} // namespace gfx

// Orders drawables by draw priority, then by id, so equal priorities draw in creation order.
struct DrawableLess {
    bool reversed = false;
    bool operator()(const gfx::Drawable* a, const gfx::Drawable* b) const;
    bool operator()(const gfx::UniqueDrawable& a, const gfx::UniqueDrawable& b) const {
        return (*this)(a.get(), b.get());
    }
};

// The drawables of one render layer: the unit the renderer uploads and draws, in layer-index
// order. Render thread; shared by its render layer, the orchestrator and render targets.
class LayerGroupBase {
public:
    LayerGroupBase(const LayerGroupBase&) = delete;
    LayerGroupBase& operator=(const LayerGroupBase&) = delete;
    virtual ~LayerGroupBase() = default;

    util::UniqueIdentity getID() const { return id_; }
    const std::string& getName() const { return name_; }
    bool getEnabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    std::int32_t getLayerIndex() const { return layerIndex_; }
    // Only stores the index: the orchestrator re-keys the group through a change request.
    virtual void setLayerIndex(std::int32_t index) { layerIndex_ = index; }

    virtual std::size_t getDrawableCount() const = 0;
    // Answers how many drawables were destroyed.
    virtual std::size_t clearDrawables() = 0;

    virtual void preRender(PaintParameters&) {}
    virtual void upload(gfx::UploadPass&) {}
    virtual void render(PaintParameters&) {}
    virtual void postRender(PaintParameters&) {}

    virtual const gfx::UniformBufferArray& getUniformBuffers() const = 0;
    virtual gfx::UniformBufferArray& mutableUniformBuffers() = 0;

    // Held weakly: a tweaker dies with its render layer and then drops out of the list.
    void addLayerTweaker(const std::shared_ptr<LayerTweaker>& tweaker) { layerTweakers_.push_back(tweaker); }
    std::size_t getLayerTweakerCount() const { return layerTweakers_.size(); }
    // Applies every living tweaker in the order added and forgets the dead ones.
    void runTweakers(const PaintParameters&);

protected:
    LayerGroupBase(std::int32_t layerIndex, std::string name);

    util::UniqueIdentity id_;
    bool enabled_ = true;
    std::int32_t layerIndex_;
    std::vector<std::weak_ptr<LayerTweaker>> layerTweakers_;
    std::string name_;
};

// A layer group whose drawables are not split by tile; it owns them in draw order.
class LayerGroup : public LayerGroupBase {
public:
    LayerGroup(std::int32_t layerIndex, std::size_t initialCapacity, std::string name);

    // Lets the drawable's tweakers initialise it; an empty drawable is ignored.
    void addDrawable(gfx::UniqueDrawable drawable);
    std::size_t getDrawableCount() const override { return drawables_.size(); }
    std::size_t clearDrawables() override;

    // In draw order.
    template <class Fn> void visitDrawables(Fn&& fn) const {
        for (const auto& drawable : drawables_) {
            fn(*drawable);
        }
    }

protected:
    std::set<gfx::UniqueDrawable, DrawableLess> drawables_;
};

} // namespace vlr
