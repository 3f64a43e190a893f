// Reads arbitrary bytes as a vector tile and does with it what a tile worker
// does for a style of a fill, a line, a circle and a symbol layer over each of
// its layers: reads every feature's type, identifier, properties and geometry
// (polygons of version-1 layers repaired), filters the features, fills the
// buckets with their data-driven paint and the feature index, and lays out
// labels from a property with an icon along the lines, with their collision
// boxes, checks the symbol bucket and projects its labels for a camera. Nothing may
// crash, hang or read out of bounds; what the reader refuses, it refuses with
// an exception, which the worker reports as the tile's error.
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/layout/symbol_projection.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include <protozero/pbf_reader.hpp>
#include <rapidjson/document.h>

#include <QtGlobal>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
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

        const auto symbolLayer =
            layerOf(R"({"id": "symbol", "type": "symbol", "source": "s", "source-layer": "any",
            "layout": {"text-field": ["to-string", ["get", "name"]], "text-font": ["Test Sans"],
                       "text-size": ["number", ["get", "size"], 16], "icon-image": ["get", "icon"],
                       "icon-text-fit": "both", "symbol-placement": "line", "symbol-spacing": 60,
                       "text-max-angle": 90, "symbol-sort-key": ["number", ["get", "rank"], 0]},
            "paint": {"text-color": ["to-color", ["get", "colour"], "black"]}})");
        const auto& symbolStyle = static_cast<const style::SymbolLayer&>(*symbolLayer);
        symbol = std::make_shared<const EvaluatedSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(symbolStyle.baseImpl),
            symbolStyle.impl().paint.untransitioned().evaluate(parameters));

        // Every printable ASCII code unit and a few beyond, side by side in the atlas.
        const FontStackHash font = FontStackHasher()({"Test Sans"});
        std::uint16_t x = 0;
        for (GlyphID id = 0x20; id < 0x250; ++id) {
            auto glyph = std::make_shared<Glyph>();
            glyph->id = id;
            glyph->metrics = GlyphMetrics{12, 14, 1, -4, 13};
            glyphs[font][id] = std::move(glyph);
            glyphPositions[font][id] = GlyphPosition{x, 0, 20, 22, GlyphMetrics{12, 14, 1, -4, 13}};
            x = static_cast<std::uint16_t>(x + 20);
        }
        icons.emplace("shop",
                      std::make_shared<const style::Image::Impl>("shop", PremultipliedImage({12, 12}), 1.0f));
        icons.emplace("sdf", std::make_shared<const style::Image::Impl>("sdf", PremultipliedImage({16, 8}),
                                                                        2.0f, true));
        ImagePosition position;
        position.w = 14;
        position.h = 14;
        position.pixelRatio = 1;
        iconPositions.emplace("shop", position);
        position.w = 18;
        position.h = 10;
        position.pixelRatio = 2;
        iconPositions.emplace("sdf", position);
    }

    Immutable<EvaluatedLayer> fill;
    Immutable<EvaluatedLayer> line;
    Immutable<EvaluatedLayer> circle;
    Immutable<EvaluatedLayer> symbol;
    GlyphMap glyphs;
    GlyphPositions glyphPositions;
    ImageMap icons;
    ImagePositions iconPositions;
};

// What placement does with a symbol bucket every frame: the integrity checks, the angle sort and
// the labels projected along their lines.
void placeSymbols(SymbolBucket& bucket, const CanonicalTileID& id) {
    bucket.checkIntegrity(VLR_SOURCE_LOCATION);
    bucket.sortFeatures(0.5f);
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom({0, 0}, id.z);
    state.setBearing(2.0);
    mat4 projection;
    state.getProjMatrix(projection);
    mat4 tileMatrix;
    matrix::multiply(tileMatrix, projection, state.matrixFor(UnwrappedTileID(id.z, id.x, id.y)));
    SymbolProjection::reprojectLabelsAlongLines(bucket.text.dynamicVertices, bucket.text.placedSymbols,
                                                tileMatrix, true, true, true, OverscaledTileID(id.z, 0, id),
                                                *bucket.textSizeBinder, state);
    SymbolProjection::reprojectLabelsAlongLines(bucket.icon.dynamicVertices, bucket.icon.placedSymbols,
                                                tileMatrix, false, false, false,
                                                OverscaledTileID(id.z, 0, id), *bucket.iconSizeBinder, state);
    if (bucket.text.dynamicVertices.elements() != bucket.text.vertices.elements() ||
        bucket.icon.dynamicVertices.elements() != bucket.icon.vertices.elements()) {
        __builtin_trap();
    }
}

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

// Whether the call throws, and when it does not what it gave.
template <class F> std::optional<std::invoke_result_t<F>> unlessThrown(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Equality in which a NaN read twice is the same NaN.
bool sameProperties(const std::optional<PropertyMap>& a, const std::optional<PropertyMap>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    if (a->size() != b->size()) {
        return false;
    }
    for (const auto& [key, value] : *a) {
        const auto found = b->find(key);
        if (found == b->end() || found->second.index() != value.index()) {
            return false;
        }
        const double* x = value.getIf<double>();
        const double* y = found->second.getIf<double>();
        if (x ? std::bit_cast<std::uint64_t>(*x) != std::bit_cast<std::uint64_t>(*y)
              : value != found->second) {
            return false;
        }
    }
    return true;
}

// Reads every feature through the feature objects and their maps, and through the forms that
// allocate nothing per feature: both fail together or give the same.
void readEveryFeature(const VectorTileLayer& layer) {
    volatile std::size_t sink = 0;
    GeometryCollection rings;
    std::vector<VectorTileProperty> buffer;
    for (std::size_t i = 0; i < layer.featureCount(); ++i) {
        try {
            const auto feature = layer.getFeature(i);
            const VectorTileFeature read = layer.featureAt(i);
            sink = sink + static_cast<std::size_t>(feature->getType()) + feature->getID().index();
            if (read.getType() != feature->getType() || read.getID() != feature->getID()) {
                __builtin_trap();
            }
            const auto map = unlessThrown([&] { return feature->getProperties(); });
            const auto gathered = unlessThrown([&] {
                PropertyMap out;
                for (const VectorTileProperty& property : read.readProperties(buffer)) {
                    if (!out.emplace(std::string(property.key), toValue(property.value)).second) {
                        __builtin_trap();
                    }
                }
                return out;
            });
            if (!sameProperties(map, gathered)) {
                __builtin_trap();
            }
            for (const auto& [key, value] : map.value_or(PropertyMap())) {
                sink = sink + value.index() + (feature->getValue(key) ? 1 : 0);
            }
            const auto own = unlessThrown([&] { return feature->getGeometries(); });
            if (own != unlessThrown([&] { return read.readGeometries(rings); })) {
                __builtin_trap();
            }
            for (const auto& ring : own.value_or(GeometryCollection())) {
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
    GlyphDependencies glyphDependencies;
    const std::set<std::string> available{"shop", "sdf"};
    for (const std::string& name : names) {
        for (const Immutable<EvaluatedLayer>& layer : {style.fill, style.line, style.circle, style.symbol}) {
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
            const LayoutParameters layoutParameters{parameters, images, available, &glyphDependencies};
            std::unique_ptr<Layout> layout =
                LayerManager::get().createLayout(layoutParameters, std::move(sourceLayer), group);
            if (!layout) {
                continue;
            }
            if (layout->hasFeatures()) {
                layout->shapeFeatures(style.glyphs, style.glyphPositions, style.icons, style.iconPositions);
            }
            if (layout->hasInstances()) {
                layout->createBucket({}, index, renderData, true, true, id);
            }
            const auto found = renderData.find(leader.id);
            if (found != renderData.end() && layer == style.symbol) {
                placeSymbols(static_cast<SymbolBucket&>(*found->second.bucket), id);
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
            if (const auto layer = data.getVectorTileLayer(name)) {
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
