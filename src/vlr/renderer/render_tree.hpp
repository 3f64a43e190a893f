/*
 * Describes one frame for the renderer: its settings, the layers to draw in style order and the
 * tree that gives access to both. The tree owns the settings and hands them out as const. Layer
 * items own nothing and pass each call on to their layer.
 */
#pragma once

#include <vlr/map/mode.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/render_light.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/color.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

class LineAtlas;
class PatternAtlas;

// What one frame is drawn with, built by the orchestrator.
class RenderTreeParameters {
public:
    // Takes what is known at the outset; the other fields keep their defaults until the builder of
    // the tree sets them.
    RenderTreeParameters(const TransformState& state, MapMode mode_, std::uint32_t debugOptions_,
                         TimePoint timePoint_, const EvaluatedLight& light_)
        : transformParams(state)
        , mode(mode_)
        , debugOptions(debugOptions_)
        , timePoint(timePoint_)
        , light(light_) {}

    TransformParameters transformParams;
    MapMode mode;
    std::uint32_t debugOptions;
    TimePoint timePoint;
    EvaluatedLight light;
    // Makes the renderer run its 3D pass ahead of the main one.
    bool has3D = false;
    std::uint32_t opaquePassCutoff = 0;
    // Transparent unless a plain background layer gives its colour.
    Color backgroundColor{0, 0, 0, 0};
    float symbolFadeChange = 0;
    // The renderer only reports this to its observer and schedules nothing itself.
    bool needsRepaint = false;
    // Decides whether the frame is reported as full or partial.
    bool loaded = false;
    bool placementChanged = false;
};

// A layer that draws this frame, at its position in the style.
class LayerRenderItem final : public RenderItem {
public:
    LayerRenderItem(RenderLayer& layer_, RenderSource* source_, std::uint32_t index_)
        : layer(layer_)
        , source(source_)
        , index(index_) {}

    // Elements of a std::set are const, so these calls must be const too; the reference wrapper
    // still gives access to a mutable layer.
    void upload(gfx::UploadPass& pass) const override { layer.get().upload(pass); }
    void render(PaintParameters& parameters) const override { layer.get().render(parameters); }
    bool hasRenderPass(RenderPass pass) const override { return layer.get().hasRenderPass(pass); }
    const std::string& getName() const override { return layer.get().getID(); }

    // Only the index counts, so the set treats two items with the same index as one and drops the
    // second.
    friend bool operator<(const LayerRenderItem& a, const LayerRenderItem& b) { return a.index < b.index; }

    std::reference_wrapper<RenderLayer> layer;
    RenderSource* source;
    std::uint32_t index;
};

using LayerRenderItems = std::set<LayerRenderItem>;

// Everything one frame draws. Lives for one frame; refers into the orchestrator, which outlives it.
class RenderTree {
public:
    RenderTree(const RenderTree&) = delete;
    RenderTree& operator=(const RenderTree&) = delete;
    virtual ~RenderTree() = default;

    // Called once per frame, before the renderer asks for any items.
    virtual void prepare() {}
    virtual const LayerRenderItems& getLayerRenderItemMap() const = 0;
    virtual std::vector<std::reference_wrapper<const RenderItem>> getLayerRenderItems() const = 0;
    virtual std::vector<std::reference_wrapper<const RenderItem>> getSourceRenderItems() const = 0;
    // May be null, and the renderer checks for that; the pattern atlas is a reference and is
    // always there.
    virtual LineAtlas* getLineAtlas() const = 0;
    virtual PatternAtlas& getPatternAtlas() const = 0;

    const RenderTreeParameters& getParameters() const { return *parameters_; }
    // Steady-clock seconds.
    double getStartTime() const { return startTime_; }

protected:
    // The parameters must not be null, since getParameters dereferences them without a test.
    RenderTree(std::unique_ptr<RenderTreeParameters> parameters, double startTime)
        : parameters_(std::move(parameters))
        , startTime_(startTime) {}

    std::unique_ptr<RenderTreeParameters> parameters_;
    // Has to come from the steady clock, because the renderer subtracts it from a later reading of
    // that clock to get the encoding time.
    double startTime_;
};

} // namespace vlr
