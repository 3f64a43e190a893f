#pragma once

#include <vlr/gfx/types.hpp>
#include <vlr/util/size.hpp>

#include <cstdint>
#include <map>
#include <memory>

namespace vlr {

class LayerGroupBase;
class PaintParameters;

namespace gfx {
class Context;
class OffscreenTexture;
class Texture2D;
class UploadPass;
} // namespace gfx

// Draws its own layer groups into an offscreen texture that a layer then samples. Render
// thread; held by a render layer and the orchestrator.
class RenderTarget {
public:
    RenderTarget(gfx::Context&, Size, gfx::TextureChannelDataType);
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    ~RenderTarget();

    gfx::Context& getContext() const { return context_; }
    const std::unique_ptr<gfx::OffscreenTexture>& getOffscreenTexture() const { return offscreenTexture_; }
    const std::shared_ptr<gfx::Texture2D>& getTexture() const;
    // Draws into a new texture of that size from the next frame on; the old one goes with the
    // last drawable that samples it.
    void resize(Size size);

    // Stores the group under its layer index; a taken index is replaced only when asked.
    bool addLayerGroup(std::shared_ptr<LayerGroupBase> group, bool replace);
    bool removeLayerGroup(std::int32_t layerIndex);
    std::size_t numLayerGroups() const { return layerGroups_.size(); }
    template <class Fn> void visitLayerGroups(Fn&& fn) const {
        for (const auto& [index, group] : layerGroups_) {
            fn(*group);
        }
    }

    void upload(gfx::UploadPass&);
    // Opaque groups top first, translucent ones bottom first, each at its own depth slice.
    void render(PaintParameters&);

private:
    gfx::Context& context_;
    gfx::TextureChannelDataType type_;
    std::unique_ptr<gfx::OffscreenTexture> offscreenTexture_;
    std::map<std::int32_t, std::shared_ptr<LayerGroupBase>> layerGroups_;
};

} // namespace vlr
