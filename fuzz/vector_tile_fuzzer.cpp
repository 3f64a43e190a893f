// Reads arbitrary bytes as a vector tile and does with it what a tile worker
// does for a style of a fill, a line and a circle layer over each of its
// layers: reads every feature's type, identifier, properties and geometry
// (polygons of version-1 layers repaired), filters the features, fills the
// buckets with their data-driven paint and the feature index. Nothing may
// crash, hang or read out of bounds; what the reader refuses, it refuses with
// an exception, which the worker reports as the tile's error.
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include <protozero/pbf_reader.hpp>
#include <rapidjson/document.h>

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vlr;

constexpr float zoom = 4;

// Data-driven paint and filters read the features' properties, as styles do.
std::unique_ptr<style::Layer> layerOf(const char* json) {
    rapidjson::Document document;
    document.Parse(json);
    style::conversion::ConversionError error;
    auto layer = style::conversion::convert<std::unique_ptr<style::Layer>>(
        style::conversion::GenericValue(document), error);
    if (!layer || !*layer) {
        __builtin_trap();
    }
    return std::move(*layer);
}

struct Style {
    Style() {
        // Buckets warn of the geometry they leave out: many lines per input, none of them news.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const EvaluationParameters parameters(zoom);
        const auto fillLayer = layerOf(R"({"id": "fill", "type": "fill", "source": "s", "source-layer": "any",
            "filter": ["!=", ["get", "hidden"], true],
            "paint": {"fill-color": ["to-color", ["get", "colour"], "red"],
                      "fill-opacity": ["interpolate", ["linear"], ["zoom"], 0, 0.5, 8, ["number", ["get", "o"], 1]]}})");
        const auto& fillStyle = static_cast<const style::FillLayer&>(*fillLayer);
        fill = std::make_shared<const EvaluatedFillLayer>(
            std::static_pointer_cast<const style::FillLayerImpl>(fillStyle.baseImpl),
            fillStyle.impl().paint.untransitioned().evaluate(parameters), CrossfadeParameters{});

        const auto lineLayer = layerOf(R"({"id": "line", "type": "line", "source": "s", "source-layer": "any",
            "layout": {"line-join": "round", "line-cap": "round"},
            "paint": {"line-width": ["number", ["get", "width"], 2], "line-gap-width": ["%", ["to-number", ["id"], 0], 3],
                      "line-color": ["match", ["get", "kind"], "a", "blue", "green"]}})");
        const auto& lineStyle = static_cast<const style::LineLayer&>(*lineLayer);
        auto linePaint = lineStyle.impl().paint.untransitioned();
        line = std::make_shared<const EvaluatedLineLayer>(
            std::static_pointer_cast<const style::LineLayerImpl>(lineStyle.baseImpl),
            style::evaluate(linePaint, parameters), CrossfadeParameters{});

        const auto circleLayer =
            layerOf(R"({"id": "circle", "type": "circle", "source": "s", "source-layer": "any",
            "filter": ["any", ["==", ["geometry-type"], "Point"], ["has", "name"]],
            "paint": {"circle-radius": ["+", 2, ["number", ["get", "scalerank"], 1]],
                      "circle-color": ["to-color", ["get", "colour"], "black"]}})");
        const auto& circleStyle = static_cast<const style::CircleLayer&>(*circleLayer);
        circle = std::make_shared<const EvaluatedCircleLayer>(
            std::static_pointer_cast<const style::CircleLayerImpl>(circleStyle.baseImpl),
            circleStyle.impl().paint.untransitioned().evaluate(parameters));
    }

    Immutable<EvaluatedLayer> fill;
    Immutable<EvaluatedLayer> line;
    Immutable<EvaluatedLayer> circle;
};

// The layer names, read as the tile lists them; what does not read ends the list.
std::vector<std::string> layerNames(const std::string& bytes) {
    std::set<std::string> names;
    try {
        protozero::pbf_reader tile(bytes);
        while (tile.next(3) && names.size() < 8) {
            protozero::pbf_reader layer = tile.get_message();
            while (layer.next(1)) {
                names.insert(layer.get_string());
            }
        }
    } catch (const std::exception&) {
    }
    return {names.begin(), names.end()};
}

void readEveryFeature(const GeometryTileLayer& layer) {
    volatile std::size_t sink = 0;
    for (std::size_t i = 0; i < layer.featureCount(); ++i) {
        try {
            const auto feature = layer.getFeature(i);
            sink = sink + static_cast<std::size_t>(feature->getType()) + feature->getID().index();
            for (const auto& [key, value] : feature->getProperties()) {
                sink = sink + value.index() + (feature->getValue(key) ? 1 : 0);
            }
            for (const auto& ring : feature->getGeometries()) {
                sink = sink + ring.size();
            }
        } catch (const std::exception&) {
        }
    }
}

// The tile worker's parse for one tile, for the three layers over each source layer.
void buildBuckets(const VectorTileData& data, const std::vector<std::string>& names, const Style& style) {
    const CanonicalTileID id(3, 2, 5);
    FeatureIndex index(data.clone());
    LayerRenderDataMap renderData;
    ImageDependencies images;
    const std::set<std::string> available;
    for (const std::string& name : names) {
        for (const Immutable<EvaluatedLayer>& layer : {style.fill, style.line, style.circle}) {
            const style::LayerImpl& leader = *layer->layerImpl;
            const LayerTypeInfo* typeInfo = leader.getTypeInfo();
            const BucketParameters parameters{OverscaledTileID(id.z, 0, id), MapMode::Continuous, 1.0f,
                                              typeInfo};
            // Null when another field of the layer names it otherwise.
            std::unique_ptr<GeometryTileLayer> sourceLayer = data.getLayer(name);
            if (!sourceLayer) {
                continue;
            }
            index.setBucketLayerIDs(leader.id, {leader.id});
            const LayerFactory::LayerGroup group{layer};
            if (typeInfo->layout == LayerTypeInfo::Layout::NotRequired) {
                std::shared_ptr<Bucket> bucket = LayerManager::get().createBucket(parameters, group);
                for (std::size_t i = 0; bucket && i < sourceLayer->featureCount(); ++i) {
                    const auto feature = sourceLayer->getFeature(i);
                    style::expression::EvaluationContext context;
                    context.zoom = zoom;
                    context.feature = feature.get();
                    context.canonical = &id;
                    if (!leader.filter(context)) {
                        continue;
                    }
                    const GeometryCollection& geometry = feature->getGeometries();
                    bucket->addFeature(*feature, geometry, {}, {}, i, id);
                    index.insert(geometry, i, name, leader.id);
                }
                continue;
            }
            const LayoutParameters layoutParameters{parameters, images, available};
            std::unique_ptr<Layout> layout =
                LayerManager::get().createLayout(layoutParameters, std::move(sourceLayer), group);
            if (layout) {
                layout->createBucket({}, index, renderData, true, false, id);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const Style style;
    auto tile = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes), size);
    const std::vector<std::string> names = layerNames(*tile);
    VectorTileData data(tile);
    for (const std::string& name : names) {
        try {
            if (const auto layer = data.getLayer(name)) {
                readEveryFeature(*layer);
            }
        } catch (const std::exception&) {
            // A broken layer fails the whole tile for the worker; the other layers still read.
        }
    }
    try {
        buildBuckets(data, names, style);
    } catch (const std::exception&) {
        // The tile's error.
    }
    return 0;
}
