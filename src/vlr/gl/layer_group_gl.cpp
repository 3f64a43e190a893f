/*
 * Uploads and draws the drawables of tile and plain layer groups; a disabled group does neither.
 * Upload covers enabled drawables whatever their pass, while render also filters by the current
 * pass and sends each one through `GroupDraw`. A tile group first decides who controls the
 * stencil: clipping batches, a mode shared with its 3D drawables, or nobody if it has no tiles.
 * The downcasts in upload require that these groups hold `DrawableGL` objects only.
 */
#include <vlr/gl/layer_group_gl.hpp>

#include <vlr/gl/context.hpp>
#include <vlr/gl/drawable_gl.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>

namespace vlr::gl {

namespace {

// Passes are bit flags, so a drawable that names several is drawn in each of them.
bool drawsIn(const gfx::Drawable& drawable, RenderPass pass) {
    return drawable.getEnabled() && any(drawable.getRenderPass() & pass);
}

// Tests the slots as they are now, so a buffer removed while the group draws would leave its
// binding behind.
void unbindUniformBuffers(const UniformBufferArrayGL& buffers) {
    for (std::size_t slot = 0; slot < gfx::UniformBufferArray::slotCount; ++slot) {
        if (buffers.get(slot)) {
            platform::glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), 0);
        }
    }
}

// Binds the group's blocks before its first drawable and unbinds them after its last.
class GroupDraw {
public:
    GroupDraw(const UniformBufferArrayGL& buffers, PaintParameters& parameters)
        : buffers_(buffers)
        , parameters_(parameters) {}
    // Runs on every way out of render, the early return after clipping included. A group that drew
    // nothing leaves the bindings alone.
    ~GroupDraw() {
        if (drew_) {
            unbindUniformBuffers(buffers_);
        }
    }

    // A null `stencil` leaves the context's stencil mode as it is.
    void operator()(gfx::Drawable& drawable, const gfx::StencilMode* stencil) {
        if (!drew_) {
            buffers_.bind();
            drew_ = true;
        }
        drawable.runTweakers(parameters_);
        // Set after the tweakers, so that this mode is the one in force for the draw.
        if (stencil != nullptr) {
            parameters_.context.setStencilMode(*stencil);
        }
        drawable.draw(parameters_);
    }

private:
    const UniformBufferArrayGL& buffers_;
    PaintParameters& parameters_;
    bool drew_ = false;
};

} // namespace

void TileLayerGroupGL::upload(gfx::UploadPass& uploadPass) {
    if (!enabled_) {
        return;
    }
    for (gfx::Drawable* drawable : sortedDrawables_) {
        if (drawable->getEnabled()) {
            static_cast<DrawableGL&>(*drawable).upload(uploadPass);
        }
    }
}

void TileLayerGroupGL::render(PaintParameters& parameters) {
    if (!enabled_) {
        return;
    }
    const RenderPass pass = parameters.pass;
    bool clip = false;
    bool override3D = false;
    gfx::StencilMode stencil3D;
    if (getDrawableCount() > 0 && renderTiles_ && !renderTiles_->empty()) {
        bool has3D = false;
        bool stencil3DWanted = false;
        // Only drawables of this pass count, so one group may clip in one pass and use the 3D mode
        // in another.
        visitDrawables([&](const gfx::Drawable& drawable) {
            if (drawsIn(drawable, pass) && drawable.getIs3D()) {
                has3D = true;
                stencil3DWanted = stencil3DWanted || drawable.getEnableStencil();
            }
        });
        // A single 3D drawable turns tile clipping off for the whole group in this pass, its flat
        // drawables included.
        if (!has3D) {
            clip = true;
        } else {
            override3D = true;
            stencil3D = stencil3DWanted ? parameters.stencilModeFor3D() : gfx::StencilMode::disabled();
        }
    }
    const gfx::StencilMode stencilOff = gfx::StencilMode::disabled();

    GroupDraw drawOne(uniformBuffers_, parameters);
    if (clip) {
        // The base cuts the tiles into batches of 8-bit stencil ids: each batch's masks, then
        // the drawables of its tiles, so that no mask is cleared while its tiles still draw.
        drawInClippingBatches(parameters, [&](gfx::Drawable& drawable) { drawOne(drawable, nullptr); });
        return;
    }
    for (gfx::Drawable* drawable : sortedDrawables_) {
        if (drawsIn(*drawable, pass)) {
            const gfx::StencilMode* stencil = nullptr;
            if (override3D) {
                // The drawable's own stencil flag decides here, not whether it is 3D.
                stencil = drawable->getEnableStencil() ? &stencil3D : &stencilOff;
            }
            drawOne(*drawable, stencil);
        }
    }
}

void LayerGroupGL::upload(gfx::UploadPass& uploadPass) {
    if (!enabled_) {
        return;
    }
    for (const auto& drawable : drawables_) {
        // Entries may be null and are skipped, here and in render.
        if (drawable && drawable->getEnabled()) {
            static_cast<DrawableGL&>(*drawable).upload(uploadPass);
        }
    }
}

void LayerGroupGL::render(PaintParameters& parameters) {
    if (!enabled_) {
        return;
    }
    GroupDraw drawOne(uniformBuffers_, parameters);
    for (const auto& drawable : drawables_) {
        if (drawable && drawsIn(*drawable, parameters.pass)) {
            drawOne(*drawable, nullptr);
        }
    }
}

} // namespace vlr::gl
