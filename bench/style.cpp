// Building a 250-layer style in memory and taking the renderer's snapshot of it, then one layer
// edit followed by a snapshot, beside a hand-written copy-on-write list of the same layers.
#include <vlr/actor/scheduler.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/light.hpp>
#include <vlr/style/properties.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;

namespace {

// The edits address layer 125, by id in the style and by index in the hand-kept list, so this
// count must stay above 125.
constexpr int layerCount = 250;

const LayerTypeInfo benchInfo{"bench",
                              LayerTypeInfo::Source::Required,
                              LayerTypeInfo::Pass3D::NotRequired,
                              LayerTypeInfo::Layout::Required,
                              LayerTypeInfo::FadingTiles::NotRequired,
                              LayerTypeInfo::CrossTileIndex::NotRequired,
                              LayerTypeInfo::TileKind::Geometry};

// The four properties mix data-driven and plain ones over a float, a colour and an array, so that
// copying the paint record costs something.
struct Width : DataDrivenPaintProperty<float> {
    static float defaultValue() { return 1.0f; }
};
struct Opacity : PaintProperty<float> {
    static float defaultValue() { return 1.0f; }
};
struct Tint : DataDrivenPaintProperty<Color> {
    static Color defaultValue() { return {0, 0, 0, 1}; }
};
struct Offset : PaintProperty<std::array<float, 2>> {
    static std::array<float, 2> defaultValue() { return {0, 0}; }
};
using BenchPaint = PaintProperties<Width, Opacity, Tint, Offset>;

// A layer implementation the size of a typical line or fill one: base fields and a paint record.
class BenchImpl final : public Layer::Impl {
public:
    BenchImpl(std::string id, std::string source)
        : Layer::Impl(std::move(id), std::move(source)) {}
    // Both ways of editing go through this copy: copyBaseImpl() for the style, editByHand() for
    // the baseline. Each edit therefore pays for the base fields and the whole paint record.
    BenchImpl(const BenchImpl&) = default;
    bool hasLayoutDifference(const Layer::Impl&) const override { return false; }
    void stringifyLayout(expression::JSONWriter&) const override {}
    // Every BenchImpl hands out the address of the one static benchInfo.
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &benchInfo; }
    BenchPaint::Transitionable paint;
};

class BenchLayer final : public Layer {
public:
    BenchLayer(std::string id, std::string source)
        : Layer(std::make_shared<const BenchImpl>(std::move(id), std::move(source))) {}
    StyleProperty getProperty(const std::string&) const override { return {}; }
    std::unique_ptr<Layer> cloneWithId(const std::string&) const override { return nullptr; }

protected:
    // Gives back a mutable copy, leaving the implementation that earlier snapshots hold untouched.
    // The cast relies on baseImpl being the BenchImpl made in the constructor.
    std::shared_ptr<Impl> copyBaseImpl() const override {
        return std::make_shared<BenchImpl>(static_cast<const BenchImpl&>(*baseImpl));
    }
    std::optional<conversion::ConversionError> setPropertyInternal(const std::string&,
                                                                   const conversion::GenericValue&) override {
        return conversion::ConversionError{"layer doesn't support this property"};
    }
};

// What the map hands the renderer each frame.
struct Snapshot {
    Immutable<std::vector<Immutable<style::Image::Impl>>> images;
    Immutable<std::vector<Immutable<Source::Impl>>> sources;
    Immutable<std::vector<Immutable<Layer::Impl>>> layers;
    Immutable<Light::Impl> light;
};

// Collects handles to the four lists without copying their elements. The Snapshot keeps its lists
// alive by itself, which lets a caller hold it across later edits of the style.
Snapshot snapshotOf(const Style& style) {
    const auto& impl = style.impl();
    return {impl.getImageImpls(), impl.getSourceImpls(), impl.getLayerImpls(), impl.getLightImpl()};
}

std::unique_ptr<Style> buildStyle() {
    // There is no file source: the layers are added directly, and the source "streets" that they
    // name is never added.
    auto style = std::make_unique<Style>(nullptr, SchedulerHandle(util::noIdentity, nullptr), 1.0f);
    for (int i = 0; i < layerCount; ++i) {
        style->addLayer(std::make_unique<BenchLayer>("layer-" + std::to_string(i), "streets"));
    }
    return style;
}

using ImplList = std::vector<Immutable<Layer::Impl>>;

// The baseline: the same implementations in a hand-kept shared list.
Immutable<ImplList> buildByHand() {
    auto list = std::make_shared<ImplList>();
    for (int i = 0; i < layerCount; ++i) {
        // Ids and source match those of buildStyle(), in the same order, since agree() compares
        // the two lists index by index.
        list->push_back(std::make_shared<const BenchImpl>("layer-" + std::to_string(i), "streets"));
    }
    return list;
}

Immutable<ImplList> editByHand(const Immutable<ImplList>& list, std::size_t index, float zoom) {
    // Copies the handles, not the layers: of 250 entries one is replaced below and the other 249
    // stay shared with the old list.
    auto copy = std::make_shared<ImplList>(*list);
    auto layer = std::make_shared<BenchImpl>(static_cast<const BenchImpl&>(*(*copy)[index]));
    // The zoom is set while the copy is still mutable; once stored in the list it is reachable
    // only as an immutable implementation.
    layer->minZoom = zoom;
    (*copy)[index] = std::move(layer);
    return copy;
}

void BuildStyleAndSnapshot(benchmark::State& state) {
    for (auto _ : state) {
        // The style and its snapshot are made and destroyed within the iteration, so their
        // teardown is timed as well.
        auto style = buildStyle();
        Snapshot snapshot = snapshotOf(*style);
        benchmark::DoNotOptimize(snapshot);
    }
    // Counting layers rather than builds makes the reported rate one per layer.
    state.SetItemsProcessed(state.iterations() * layerCount);
}

void BuildByHandAndSnapshot(benchmark::State& state) {
    for (auto _ : state) {
        auto list = buildByHand();
        Immutable<ImplList> snapshot = list;
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetItemsProcessed(state.iterations() * layerCount);
}

void EditLayerAndSnapshot(benchmark::State& state) {
    auto style = buildStyle();
    // Looked up once, outside the timed loop, so that finding a layer by id is not part of the
    // edit's cost.
    Layer* layer = style->getLayer("layer-125");
    float zoom = 0.0f;
    // The renderer holds the last frame's snapshot while the next edit is made.
    Snapshot rendered = snapshotOf(*style);
    for (auto _ : state) {
        // The zoom rises by one each time (1, 2, 3), so the setter is given a value other than the
        // layer's current one.
        layer->setMinZoom(zoom += 1.0f);
        // The old snapshot is let go only here, after the edit, so during the edit the layer list
        // is still shared with it.
        rendered = snapshotOf(*style);
        benchmark::DoNotOptimize(rendered);
    }
}

void EditByHandAndSnapshot(benchmark::State& state) {
    auto list = buildByHand();
    float zoom = 0.0f;
    Immutable<ImplList> rendered = list;
    for (auto _ : state) {
        // While this runs, rendered still holds the previous list, as in EditLayerAndSnapshot().
        // That list is freed only by the assignment that follows.
        list = editByHand(list, 125, zoom += 1.0f);
        rendered = list;
        benchmark::DoNotOptimize(rendered);
    }
}

BENCHMARK(BuildStyleAndSnapshot)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BuildByHandAndSnapshot)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(EditLayerAndSnapshot)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(EditByHandAndSnapshot)->Repetitions(5)->ReportAggregatesOnly(true);

// Both ways must give the same list, and an edit must share every untouched layer.
bool agree() {
    auto style = buildStyle();
    const Snapshot before = snapshotOf(*style);
    const auto byHand = buildByHand();
    if (before.layers->size() != byHand->size()) {
        return false;
    }
    for (std::size_t i = 0; i < byHand->size(); ++i) {
        if ((*before.layers)[i]->id != (*byHand)[i]->id) {
            return false;
        }
    }
    // The edit must come after the first snapshot is taken, because the last check of this
    // function asks whether that snapshot stayed as it was.
    style->getLayer("layer-125")->setMinZoom(7.0f);
    const Snapshot after = snapshotOf(*style);
    const auto editedByHand = editByHand(byHand, 125, 7.0f);
    for (std::size_t i = 0; i < after.layers->size(); ++i) {
        const bool edited = i == 125;
        // Layer 125 must have a new handle and all others the old one. At 125, an unchanged handle
        // gives true == true and fails; at 3, a changed handle gives false == false and fails too.
        if (((*after.layers)[i] == (*before.layers)[i]) == edited ||
            (*after.layers)[i]->minZoom != (*editedByHand)[i]->minZoom) {
            return false;
        }
    }
    // The snapshot from before the edit must not show the new zoom, or the edit was made in place.
    return (*before.layers)[125]->minZoom != 7.0f;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before any timing: if the two ways disagree, the program ends with status 1 and
    // measures nothing.
    if (!agree()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
