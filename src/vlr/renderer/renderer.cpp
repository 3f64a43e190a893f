/*
 * Draws a map frame from the update parameters to the presented image. Renderer passes its calls
 * to Impl, which keeps the atlas, the static data and the frame state from one frame to the next.
 * Each frame gets a render tree from the orchestrator, and renderFrame then uploads the tree's
 * data, updates the layers, uploads the layer groups and draws. That order matters: drawing relies
 * on finished uploads, and the group uploads rely on updated layers. An observer is told about the
 * stages along the way.
 */
#include <vlr/renderer/renderer.hpp>

#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/backend_scope.hpp>
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/render_pass.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gfx/renderer_backend.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/renderer/renderer_impl.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace vlr {

namespace {

// One shared default instance, created on first use, so that calls through observer_ need no null
// test.
RendererObserver& nullRendererObserver() {
    static RendererObserver observer;
    return observer;
}

constexpr double depthEpsilon = 1.0 / (1 << 16);

// The depth range left after setting aside three steps per layer and six more. Ten layers take 36
// steps of 1/65536, which leaves about 0.99945. The sum is done in double and narrowed only at the
// end.
float depthRangeSize(std::size_t layers) {
    return static_cast<float>(1.0 - static_cast<double>(layers * 3 + 6) * depthEpsilon);
}

// The std140 block every shader reads at binding point 0.
struct alignas(16) GlobalPaintParamsUBO {
    std::array<float, 2> patternAtlasTexSize;
    std::array<float, 2> unitsToPixels;
    std::array<float, 2> worldSize;
    float cameraToCenterDistance;
    float symbolFadeChange;
    float aspectRatio;
    float pixelRatio;
    float mapZoom;
    float pad1;
};
// Three pairs and six floats make 48 bytes, a multiple of 16 thanks to pad1. The order and size of
// the fields must match the block in the shaders.
static_assert(sizeof(GlobalPaintParamsUBO) == 48);

// This clock never jumps with the wall time, but only differences between its readings mean
// anything.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

Renderer::Renderer(gfx::RendererBackend& backend, float pixelRatio,
                   std::optional<std::string> localFontFamily)
    : impl_(std::make_unique<Impl>(backend, pixelRatio, std::move(localFontFamily))) {}

// The backend has to be active while Impl frees its graphics objects. Left to the implicit member
// destruction, that would happen after the scope had ended.
Renderer::~Renderer() {
    if (impl_) {
        gfx::BackendScope scope(impl_->backend(), gfx::BackendScope::ScopeType::Activate);
        impl_.reset();
    }
}

void Renderer::setObserver(RendererObserver* observer) {
    impl_->setObserver(observer);
}

void Renderer::render(const std::shared_ptr<UpdateParameters>& parameters) {
    impl_->render(parameters);
}

// The orchestrator's first argument is true unless the context is shared, the same test that lets
// renderFrame clear to the background colour.
Renderer::Impl::Impl(gfx::RendererBackend& backend, float pixelRatio,
                     std::optional<std::string> localFontFamily)
    : orchestrator_(backend.getContextMode() != gfx::ContextMode::Shared, backend.getThreadPool(),
                    std::move(localFontFamily))
    , backend_(backend)
    , observer_(&nullRendererObserver())
    , pixelRatio_(pixelRatio) {}

// Drops these two before the destruction of the other members begins. The atlas is shared, so this
// gives up one reference and others may keep it alive.
Renderer::Impl::~Impl() {
    textureAtlas_.reset();
    staticData_.reset();
}

// Null brings back the default observer, so the orchestrator is never handed a null pointer here.
void Renderer::Impl::setObserver(RendererObserver* observer) {
    observer_ = observer ? observer : &nullRendererObserver();
    orchestrator_.setObserver(observer_);
}

// The context calls this and the next two, because renderFrame registers this object as its
// observer.
void Renderer::Impl::onPreCompileShader(std::uint32_t id, gfx::BackendType type, const std::string& defines) {
    observer_->onPreCompileShader(id, type, defines);
}

void Renderer::Impl::onPostCompileShader(std::uint32_t id, gfx::BackendType type,
                                         const std::string& defines) {
    observer_->onPostCompileShader(id, type, defines);
}

void Renderer::Impl::onShaderCompileFailed(std::uint32_t id, gfx::BackendType type,
                                           const std::string& defines) {
    observer_->onShaderCompileFailed(id, type, defines);
}

void Renderer::Impl::render(const std::shared_ptr<UpdateParameters>& parameters) {
    // A style that starts loading starts with an empty atlas; tiles of the old one keep theirs.
    if (!textureAtlas_ || (lastStyleLoaded_ && !parameters->styleLoaded)) {
        // Apart from the first call, this runs only on the change from loaded to not loaded. While
        // the style goes on loading, lastStyleLoaded_ is false and the atlas is kept.
        gfx::Context& context = backend_.getContext();
        textureAtlas_ = std::make_shared<gfx::DynamicTextureAtlas>(context, context.getMaxTextureSize());
        orchestrator_.getPatternAtlas().setMaxSize(textureAtlas_->getMaxTextureSize());
    }
    lastStyleLoaded_ = parameters->styleLoaded;
    orchestrator_.setMaxTextureSize(backend_.getContext().getMaxTextureSize());
    std::unique_ptr<RenderTree> tree = orchestrator_.createRenderTree(parameters, textureAtlas_);
    // Without a tree nothing is drawn, and neither the frame count nor the frame state moves.
    if (!tree) {
        return;
    }
    tree->prepare();
    observer_->onDidFinishPlacingSymbols();
    renderFrame(*tree, parameters);
}

void Renderer::Impl::renderFrame(RenderTree& tree,
                                 const std::shared_ptr<UpdateParameters>& updateParameters) {
    const RenderTreeParameters& treeParameters = tree.getParameters();
    gfx::Context& context = backend_.getContext();
    // Set before initShaders, so that shader events raised there already reach the observer.
    context.setObserver(this);
    context.beginFrame();

    // Built on the first drawn frame and kept. The observer gets the registry after the built-in
    // shaders are in it and before anything draws.
    if (!staticData_) {
        staticData_ = std::make_unique<RenderStaticData>(std::make_unique<gfx::ShaderRegistry>());
        const ProgramParameters programParameters(false, pixelRatio_);
        backend_.initShaders(*staticData_->shaders, programParameters);
        observer_->onRegisterShaders(*staticData_->shaders);
    }

    gfx::Renderable& renderable = backend_.getDefaultRenderable();
    staticData_->has3D = treeParameters.has3D;
    staticData_->backendSize = renderable.getSize();

    // The end of this function leaves the Initial state for good, so the call happens once per
    // renderer.
    if (frameState_ == FrameState::Initial) {
        observer_->onWillStartRenderingMap();
    }
    observer_->onWillStartRenderingFrame();

    PaintParameters parameters(context, pixelRatio_, backend_, treeParameters.mode,
                               treeParameters.debugOptions, treeParameters.timePoint,
                               treeParameters.transformParams, *staticData_, frameCount_);
    // These pointers borrow from the tree, which render keeps alive until the frame is over.
    parameters.treeParameters = &treeParameters;
    parameters.evaluatedLight = &treeParameters.light;
    parameters.lineAtlas = tree.getLineAtlas();
    parameters.patternAtlas = &tree.getPatternAtlas();
    parameters.tileLodValues = {updateParameters->detailMinRadius, updateParameters->detailScale,
                                updateParameters->detailPitchThreshold};
    parameters.opaquePassCutoff = treeParameters.opaquePassCutoff;
    parameters.symbolFadeChange = treeParameters.symbolFadeChange;

    {
        // The enclosing block ends this pass before the layers are updated. The static quad is
        // really sent only the first time.
        auto upload = parameters.encoder->createUploadPass("upload", renderable);
        for (const RenderItem& item : tree.getSourceRenderItems()) {
            item.upload(*upload);
        }
        for (const RenderItem& item : tree.getLayerRenderItems()) {
            item.upload(*upload);
        }
        staticData_->upload(*upload);
        tree.getPatternAtlas().upload(*upload);
        if (LineAtlas* lineAtlas = tree.getLineAtlas()) {
            lineAtlas->upload(*upload);
        }
    }

    orchestrator_.updateLayers(*staticData_->shaders, context, treeParameters.transformParams.state,
                               updateParameters, tree);
    orchestrator_.processChanges();

    // Read after processChanges, so the loops over it walk the groups this frame has settled on.
    const auto& layerGroups = orchestrator_.getLayerGroups();
    {
        auto upload = parameters.encoder->createUploadPass("layerGroup-upload", renderable);
        // Debug groups are brought up to date first, and the tweakers run ahead of the uploads, so
        // that what they change is still sent in this pass.
        orchestrator_.updateDebugLayerGroups(tree, parameters);
        std::uint32_t position = 0;
        for (const auto& [index, group] : layerGroups) {
            parameters.currentLayer = position++;
            group->runTweakers(parameters);
        }
        position = 0;
        for (const auto& [index, group] : orchestrator_.getDebugLayerGroups()) {
            parameters.currentLayer = position++;
            group->runTweakers(parameters);
        }
        for (const auto& [index, group] : layerGroups) {
            group->upload(*upload);
        }
        for (const auto& target : orchestrator_.getRenderTargets()) {
            target->upload(*upload);
        }
        for (const auto& [index, group] : orchestrator_.getDebugLayerGroups()) {
            group->upload(*upload);
        }
    }

    const TransformState& state = treeParameters.transformParams.state;
    const Size viewport = state.getSize();
    const Size patternSize = tree.getPatternAtlas().getPixelSize();
    // The values are positional and must follow the field order of the block. The camera distance
    // is half the height over the tangent of half the field of view: a height of 600 and a tangent
    // of 1/3 give 900. Dividing by 2.0 keeps the half pixel of an odd height, and a height of zero
    // yields an aspect ratio of 0 instead of a division by zero.
    const GlobalPaintParamsUBO global{
        {static_cast<float>(patternSize.width), static_cast<float>(patternSize.height)},
        {1.0f / parameters.pixelsToGLUnits[0], 1.0f / parameters.pixelsToGLUnits[1]},
        {static_cast<float>(staticData_->backendSize.width),
         static_cast<float>(staticData_->backendSize.height)},
        static_cast<float>((viewport.height / 2.0) / std::tan(state.getFieldOfView() / 2.0)),
        treeParameters.symbolFadeChange,
        viewport.height != 0 ? static_cast<float>(viewport.width) / static_cast<float>(viewport.height)
                             : 0.0f,
        pixelRatio_,
        static_cast<float>(util::snapToInteger(std::log2(state.getScale()))),
        0.0f,
    };
    // Slot 0 is the binding point the shaders read, and it has to be filled before the main pass
    // binds the global buffers.
    context.mutableGlobalUniformBuffers().createOrUpdate(0, &global, sizeof(global), context, false);

    const std::size_t groupCount = layerGroups.size();
    if (treeParameters.has3D) {
        staticData_->backendSize = renderable.getSize();
        {
            const gfx::DebugGroup<gfx::CommandEncoder> group(*parameters.encoder, "common-3d");
            parameters.pass = RenderPass::Pass3D;
        }
        const gfx::DebugGroup<gfx::CommandEncoder> group(*parameters.encoder, "drawables-3d");
        // Counts down, so three groups get 2, 1 and 0. It is signed because it drops to -1 after
        // the last group, where an unsigned counter would wrap.
        std::int64_t layer = static_cast<std::int64_t>(groupCount) - 1;
        for (const auto& [index, layerGroup] : layerGroups) {
            parameters.currentLayer = static_cast<std::uint32_t>(std::max<std::int64_t>(layer, 0));
            layerGroup->render(parameters);
            --layer;
        }
    }

    // Drawn before the main pass opens, so that layers in that pass can use the results.
    for (const auto& target : orchestrator_.getRenderTargets()) {
        target->render(parameters);
    }

    {
        // Stays empty for a shared context, so that what its other user has drawn is not wiped.
        // The overdraw inspector comes first and starts from opaque black in every mode.
        std::optional<Color> clearColor;
        if ((treeParameters.debugOptions & PaintParameters::overdrawInspectorOption) != 0) {
            clearColor = Color(0, 0, 0, 1);
        } else if (backend_.getContextMode() != gfx::ContextMode::Shared) {
            clearColor = treeParameters.backgroundColor;
        }
        parameters.renderPass = parameters.encoder->createRenderPass(
            "main buffer", gfx::RenderPassDescriptor{renderable, clearColor, 1.0f, 0});
        context.bindGlobalUniformBuffers(*parameters.renderPass);

        {
            const gfx::DebugGroup<gfx::RenderPass> group(*parameters.renderPass, "drawables-opaque");
            parameters.pass = RenderPass::Opaque;
            parameters.depthRangeSize = depthRangeSize(groupCount);
            // Walks the groups from the top down, so the depth test can reject covered fragments
            // below. The top group gets 0 and the bottom one the highest number, the same numbers
            // the translucent pass gives them.
            std::uint32_t layer = 0;
            for (auto it = layerGroups.rbegin(); it != layerGroups.rend(); ++it) {
                parameters.currentLayer = layer++;
                it->second->render(parameters);
            }
        }
        {
            const gfx::DebugGroup<gfx::RenderPass> group(*parameters.renderPass, "drawables-translucent");
            parameters.pass = RenderPass::Translucent;
            parameters.depthRangeSize = depthRangeSize(groupCount);
            // Goes from the bottom up, because blending needs what lies below to be there already.
            std::int64_t layer = static_cast<std::int64_t>(groupCount) - 1;
            for (const auto& [index, layerGroup] : layerGroups) {
                parameters.currentLayer = static_cast<std::uint32_t>(std::max<std::int64_t>(layer, 0));
                layerGroup->render(parameters);
                --layer;
            }
            const auto items = tree.getLayerRenderItems();
            // Layers that draw themselves are numbered by item and not by group, so the depth
            // range is worked out again from their own count.
            parameters.depthRangeSize = depthRangeSize(items.size());
            for (std::size_t k = 0; k < items.size(); ++k) {
                parameters.currentLayer = static_cast<std::uint32_t>(items.size() - 1 - k);
                if (items[k].get().hasRenderPass(RenderPass::Translucent)) {
                    items[k].get().render(parameters);
                }
            }
        }
        {
            const gfx::DebugGroup<gfx::RenderPass> group(*parameters.renderPass, "debug");
            // Comes after all layers, so debug drawing ends up on top; it still runs with the
            // translucent pass value and the last depth range.
            std::uint32_t layer = 0;
            for (const auto& [index, debugGroup] : orchestrator_.getDebugLayerGroups()) {
                parameters.currentLayer = layer++;
                debugGroup->render(parameters);
            }
        }
        // Runs while the render pass is still open and its global buffers are bound.
        for (const auto& [index, layerGroup] : layerGroups) {
            layerGroup->postRender(parameters);
        }
        context.unbindGlobalUniformBuffers(*parameters.renderPass);
        // The pass has to end before the encoder presents.
        parameters.renderPass.reset();
    }

    const double presentStart = steadySeconds();
    parameters.encoder->present(renderable);
    const double presentEnd = steadySeconds();
    parameters.encoder.reset();
    gfx::RenderingStats& stats = context.renderingStats();
    // Rendering time covers the present call alone; encoding time is the rest since the tree was
    // started. A start at 10.000, a present of 0.004 and an end at 10.020 give 0.016 of encoding.
    stats.renderingTime = presentEnd - presentStart;
    context.endFrame();
    stats.encodingTime = steadySeconds() - tree.getStartTime() - stats.renderingTime;

    const auto mode =
        treeParameters.loaded ? RendererObserver::RenderMode::Full : RendererObserver::RenderMode::Partial;
    observer_->onDidFinishRenderingFrame(mode, treeParameters.needsRepaint, treeParameters.placementChanged,
                                         stats);

    // A frame that is not loaded falls back to Partial even after Full, so the observer hears of a
    // finished map again each time loading completes, but not on further full frames.
    if (!treeParameters.loaded) {
        frameState_ = FrameState::Partial;
    } else if (frameState_ != FrameState::Full) {
        frameState_ = FrameState::Full;
        observer_->onDidFinishRenderingMap();
    }
    // Raised last, so everything within the frame saw the old count.
    ++frameCount_;
}

} // namespace vlr
