#pragma once

#include <vlr/gfx/rendering_stats.hpp>
#include <vlr/gfx/shader_id.hpp>
#include <vlr/text/glyph_range.hpp>
#include <vlr/tile/tile_action.hpp>
#include <vlr/util/font_stack.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vlr {

namespace gfx {
class ShaderRegistry;
} // namespace gfx

// What the renderer reports about its frames and resources. Called on the render thread; the
// host forwards every call to the map's thread before the map sees it.
class RendererObserver {
public:
    enum class RenderMode : uint32_t {
        Partial = 0,
        Full = 1,
    };

    virtual ~RendererObserver() = default;

    // The render side needs another frame.
    virtual void onInvalidate() {}
    virtual void onResourceError(std::exception_ptr) {}

    virtual void onWillStartRenderingMap() {}
    virtual void onWillStartRenderingFrame() {}
    // Around the frame's symbol placement and the opacity update that follows it, which come
    // before onWillStartRenderingFrame: a host timing its frames tells placement apart by them.
    virtual void onWillStartPlacingSymbols() {}
    virtual void onDidFinishPlacingSymbols() {}
    // The renderer calls only the last form; each one passes what the shorter one takes, so that
    // an observer may override whichever it needs.
    virtual void onDidFinishRenderingFrame(RenderMode, bool /*needsRepaint*/, bool /*placementChanged*/) {}
    virtual void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                           double /*encodingTime*/, double /*renderingTime*/) {
        onDidFinishRenderingFrame(mode, needsRepaint, placementChanged);
    }
    virtual void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                           const gfx::RenderingStats& stats) {
        onDidFinishRenderingFrame(mode, needsRepaint, placementChanged, stats.encodingTime,
                                  stats.renderingTime);
    }
    virtual void onDidFinishRenderingMap() {}

    // A tile needs an image the style lacks; done may be called from any thread.
    virtual void onStyleImageMissing(const std::string& /*id*/, std::function<void()> done) {
        if (done) {
            done();
        }
    }
    // Images added on request that no tile uses any more.
    virtual void onRemoveUnusedStyleImages(const std::vector<std::string>& /*ids*/) {}

    virtual void onRegisterShaders(gfx::ShaderRegistry&) {}
    virtual void onPreCompileShader(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}
    virtual void onPostCompileShader(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}
    virtual void onShaderCompileFailed(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}

    virtual void onGlyphsLoaded(const FontStack&, const GlyphRange&) {}
    virtual void onGlyphsError(const FontStack&, const GlyphRange&, std::exception_ptr) {}
    virtual void onGlyphsRequested(const FontStack&, const GlyphRange&) {}

    virtual void onTileAction(TileAction, const OverscaledTileID&, const std::string& /*sourceID*/) {}

    // An observer that does nothing, for a renderer that has none.
    static RendererObserver& null();
};

} // namespace vlr
