#pragma once

#include <vlr/gfx/rendering_stats.hpp>
#include <vlr/gfx/shader_id.hpp>
#include <vlr/style/sprite.hpp>
#include <vlr/text/glyph_range.hpp>
#include <vlr/tile/tile_action.hpp>
#include <vlr/util/font_stack.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vlr {

namespace gfx {
class ShaderRegistry;
} // namespace gfx
namespace style {
class Source;
} // namespace style

// Why a style failed to load.
enum class MapLoadFailure : uint32_t {
    StyleParseFailure = 0,
    StyleLoadFailure = 1,
    NotFoundFailure = 2,
    OtherFailure = 3,
};

// What the engine map tells its owner. Always called on the map's thread. Frame, map-render,
// finished-loading and idle notifications come only in the continuous map mode.
class MapObserver {
public:
    enum class CameraChangeMode : uint32_t {
        Immediate = 0,
        Animated = 1,
    };

    enum class RenderMode : uint32_t {
        // Something was still missing.
        Partial = 0,
        Full = 1,
    };

    struct RenderFrameStatus {
        RenderMode mode;
        bool needsRepaint;
        bool placementChanged;
        gfx::RenderingStats renderingStats;
    };

    virtual ~MapObserver() = default;

    virtual void onCameraWillChange(CameraChangeMode) {}
    virtual void onCameraIsChanging() {}
    virtual void onCameraDidChange(CameraChangeMode) {}
    virtual void onWillStartLoadingMap() {}
    virtual void onDidFinishLoadingMap() {}
    virtual void onDidFailLoadingMap(MapLoadFailure, const std::string& /*message*/) {}
    virtual void onWillStartRenderingFrame() {}
    virtual void onDidFinishRenderingFrame(const RenderFrameStatus&) {}
    virtual void onWillStartRenderingMap() {}
    virtual void onDidFinishRenderingMap(RenderMode) {}
    virtual void onDidFinishLoadingStyle() {}
    virtual void onSourceChanged(style::Source&) {}
    // A full frame, no repaint wanted and no camera transition running.
    virtual void onDidBecomeIdle() {}
    virtual void onStyleImageMissing(const std::string& /*id*/) {}
    // True lets the map remove an image that no tile uses any more.
    virtual bool onCanRemoveUnusedStyleImage(const std::string& /*id*/) { return true; }
    virtual void onRegisterShaders(gfx::ShaderRegistry&) {}
    virtual void onPreCompileShader(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}
    virtual void onPostCompileShader(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}
    virtual void onShaderCompileFailed(gfx::ShaderID, gfx::BackendType, const std::string& /*defines*/) {}
    virtual void onGlyphsLoaded(const FontStack&, const GlyphRange&) {}
    virtual void onGlyphsError(const FontStack&, const GlyphRange&, std::exception_ptr) {}
    virtual void onGlyphsRequested(const FontStack&, const GlyphRange&) {}
    virtual void onTileAction(TileAction, const OverscaledTileID&, const std::string& /*sourceID*/) {}
    virtual void onSpriteLoaded(const std::optional<style::Sprite>&) {}
    virtual void onSpriteError(const std::optional<style::Sprite>&, std::exception_ptr) {}
    virtual void onSpriteRequested(const std::optional<style::Sprite>&) {}

    // An observer that does nothing.
    static MapObserver& null();
};

} // namespace vlr
