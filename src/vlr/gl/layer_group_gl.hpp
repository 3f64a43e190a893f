#pragma once

#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>

namespace vlr::gl {

// A tile layer group on GL: clips its drawables to their tiles with the stencil masks, in
// batches of at most 255 tiles, or gives its 3D drawables one stencil mode. Render thread.
class TileLayerGroupGL final : public TileLayerGroup {
public:
    using TileLayerGroup::TileLayerGroup;

    void upload(gfx::UploadPass&) override;
    void render(PaintParameters&) override;

    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

private:
    UniformBufferArrayGL uniformBuffers_;
};

class LayerGroupGL final : public LayerGroup {
public:
    using LayerGroup::LayerGroup;

    void upload(gfx::UploadPass&) override;
    void render(PaintParameters&) override;

    const gfx::UniformBufferArray& getUniformBuffers() const override { return uniformBuffers_; }
    gfx::UniformBufferArray& mutableUniformBuffers() override { return uniformBuffers_; }

private:
    UniformBufferArrayGL uniformBuffers_;
};

} // namespace vlr::gl
