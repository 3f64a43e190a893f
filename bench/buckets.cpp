// Decoding plus bucket building per tile, for every tile of the demo archive,
// with a fill and a line layer over "countries" and a circle layer over
// "places", laid out as the tile worker does it (layout, buckets, feature
// index); beside the bare decode of the same tiles (every feature's geometry
// and properties read). Per zoom the mean over its tiles, and the heaviest
// tile (the most decoded vertices) alone.
//
// The floor of both is a bare protozero walk over every layer of the tile
// that visits the fields the reader visits and decodes the same varints,
// zigzags and values; the reader's full decode reads every layer, feature,
// point and property, once through the forms that allocate nothing per
// feature and once through the interface's feature objects and property
// maps. All are checked against each other on every tile before timing, and
// the ratios printed at the end. The floor and the full decode also run in
// short rounds one after the other, whose ratios a shared machine's load
// moves far less than it moves two benchmarks run apart.
//
// The symbol side: decoding plus the symbol buckets of labels with the demo
// font (the names of the places and of the countries at points, and the
// countries' names along their borders), beside decoding plus the fill and
// line buckets alone, so that the symbol share can be set against the fill
// and line share: (symbols - decode) / (fill and line - decode).
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/circle_layer_factory.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/fill_layer_factory.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/line_layer_factory.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/layers/symbol_layer_factory.hpp>
#include <vlr/text/glyph_range.hpp>
#include <vlr/text/glyph_range_format.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/tile_worker.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include "demo_archive.hpp"
#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>
#include <protozero/pbf_reader.hpp>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace vlr;

using Tile = bench::DemoTile;

std::vector<Tile> tiles;

// The style: defaults but for a data-driven fill colour and circle radius, so
// that the binders have work.
struct Style {
    Style() {
        fill.setSourceLayer("countries");
        setJSON(fill, "fill-color",
                R"(["match", ["get", "continent"], "Europe", "blue", "Asia", "red", "green"])");
        line.setSourceLayer("countries");
        circle.setSourceLayer("places");
        setJSON(circle, "circle-radius",
                R"(["interpolate", ["linear"], ["zoom"], 0, 2, 5, ["+", 2, ["get", "scalerank"]]])");
        for (style::SymbolLayer* labels : {&placeLabels, &countryLabels, &borderLabels}) {
            setJSON(*labels, "text-field", R"(["get", "name"])");
            setJSON(*labels, "text-font", R"(["DejaVu Sans"])");
        }
        placeLabels.setSourceLayer("places");
        countryLabels.setSourceLayer("countries");
        borderLabels.setSourceLayer("countries");
        setJSON(borderLabels, "symbol-placement", R"("line")");
        loadGlyphs();
    }

    // The demo font's ranges the archive's names need, in one atlas row.
    void loadGlyphs() {
        const FontStackHash font = FontStackHasher()({"DejaVu Sans"});
        std::uint16_t x = 0;
        for (std::uint16_t first = 0; first < 0x0600; first = static_cast<std::uint16_t>(first + 256)) {
            const auto last = static_cast<std::uint16_t>(first + 255);
            std::ifstream file(std::string(VELLORA_DEMO_FONTS) + "/" + std::to_string(first) + "-" +
                                   std::to_string(last) + ".pbf",
                               std::ios::binary);
            std::stringstream data;
            data << file.rdbuf();
            for (Glyph& glyph : parseGlyphRange({first, last, 0}, data.str())) {
                const auto w = static_cast<std::uint16_t>(glyph.metrics.width + 8);
                const auto h = static_cast<std::uint16_t>(glyph.metrics.height + 8);
                const GlyphID id = glyph.id;
                glyphPositions[font][id] = GlyphPosition{x, 0, w, h, glyph.metrics};
                glyphs[font][id] = std::make_shared<const Glyph>(std::move(glyph));
                x = static_cast<std::uint16_t>(x + w);
            }
        }
        if (glyphs.empty()) {
            throw std::runtime_error("no glyphs in " + std::string(VELLORA_DEMO_FONTS));
        }
    }

    static void setJSON(style::Layer& layer, const char* name, const char* json) {
        rapidjson::Document document;
        document.Parse(json);
        if (layer.setProperty(name, style::conversion::GenericValue(document))) {
            throw std::runtime_error(std::string("bad property ") + name);
        }
    }

    // The tile worker is handed its layers evaluated for the zoom, once for all its tiles: so are
    // the layouts here, outside the timing once the checks have run.
    template <class EvaluatedT, class LayerT>
    static Immutable<EvaluatedLayer> evaluated(const LayerT& layer, float zoom) {
        static std::map<std::pair<const LayerT*, float>, Immutable<EvaluatedLayer>> cache;
        auto found = cache.find({&layer, zoom});
        if (found == cache.end()) {
            found = cache.emplace(std::make_pair(&layer, zoom), evaluateAt<EvaluatedT>(layer, zoom)).first;
        }
        return found->second;
    }

    template <class EvaluatedT, class LayerT>
    static Immutable<EvaluatedLayer> evaluateAt(const LayerT& layer, float zoom) {
        auto impl = std::static_pointer_cast<const typename LayerT::Impl>(layer.baseImpl);
        auto transitioning = layer.impl().paint.untransitioned();
        const EvaluationParameters parameters(zoom);
        if constexpr (std::is_same_v<LayerT, style::LineLayer>) {
            return std::make_shared<const EvaluatedT>(impl, style::evaluate(transitioning, parameters),
                                                      CrossfadeParameters{});
        } else if constexpr (std::is_same_v<LayerT, style::CircleLayer> ||
                             std::is_same_v<LayerT, style::SymbolLayer>) {
            return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters));
        } else {
            return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters),
                                                      CrossfadeParameters{});
        }
    }

    style::FillLayer fill{"fill", "demo"};
    style::LineLayer line{"line", "demo"};
    style::CircleLayer circle{"circle", "demo"};
    style::SymbolLayer placeLabels{"place-labels", "demo"};
    style::SymbolLayer countryLabels{"country-labels", "demo"};
    style::SymbolLayer borderLabels{"border-labels", "demo"};
    FillLayerFactory fillFactory;
    LineLayerFactory lineFactory;
    CircleLayerFactory circleFactory;
    SymbolLayerFactory symbolFactory;
    GlyphMap glyphs;
    GlyphPositions glyphPositions;
};

Style* demoStyle = nullptr;

// What one pass gives: the features seen, by which both sides are checked
// against each other, and (decoding) the vertices read.
struct Outcome {
    std::size_t features = 0;
    std::size_t vertices = 0;
};

// What a full read of a tile finds, layer by layer.
struct Census {
    std::size_t layers = 0;
    std::size_t features = 0;
    // Points as encoded; closing a ring adds its first point again.
    std::size_t points = 0;
    std::size_t closes = 0;
    std::size_t properties = 0;
    // What the reads found, summed: the identifiers, the types and, property by property, the
    // key lengths and the number each value stands for (a text its length) in tag order, zero
    // where the read gives its properties in no fixed order. Sums, so that nothing read is lost
    // and the loops keep no barrier for the optimizer.
    std::uint64_t ids = 0;
    std::uint64_t types = 0;
    std::size_t keyBytes = 0;
    double values = 0;

    bool operator==(const Census&) const = default;
};

// The names of each tile's layers, found by a walk outside the timing.
std::vector<std::vector<std::string>> layerNames;

std::int32_t unzigzag(std::uint32_t v) {
    return static_cast<std::int32_t>((v >> 1) ^ -(v & 1));
}

// The last recognised field wins, as in the reader. Kept typed, as a reader gives it, so that
// both sides sum their values the same way.
VectorTileValue bareValue(protozero::data_view message) {
    VectorTileValue typed;
    protozero::pbf_reader value(message);
    while (value.next()) {
        switch (value.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited): {
            const protozero::data_view text = value.get_view();
            typed = std::string_view(text.data(), text.size());
            break;
        }
        case protozero::tag_and_type(2, protozero::pbf_wire_type::fixed32):
            typed = static_cast<double>(value.get_float());
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::fixed64):
            typed = value.get_double();
            break;
        case protozero::tag_and_type(4, protozero::pbf_wire_type::varint):
            typed = value.get_int64();
            break;
        case protozero::tag_and_type(5, protozero::pbf_wire_type::varint):
            typed = value.get_uint64();
            break;
        case protozero::tag_and_type(6, protozero::pbf_wire_type::varint):
            typed = value.get_sint64();
            break;
        case protozero::tag_and_type(7, protozero::pbf_wire_type::varint):
            typed = value.get_bool();
            break;
        default:
            value.skip();
        }
    }
    return typed;
}

// One sum for both sides: a data-dependent jump per property on each.
double numberOf(const VectorTileValue& value) {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string_view>) {
                return static_cast<double>(v.size());
            } else if constexpr (std::is_same_v<T, NullValue>) {
                return 0;
            } else {
                return static_cast<double>(v);
            }
        },
        value);
}

std::uint64_t idOf(const FeatureIdentifier& id) {
    const auto* number = std::get_if<std::uint64_t>(&id);
    return number ? *number : 0;
}

void bareFeature(protozero::data_view message, const std::vector<std::size_t>& keys,
                 const std::vector<VectorTileValue>& values, Census& census, std::int64_t& sink) {
    ++census.features;
    protozero::pbf_reader feature(message);
    while (feature.next()) {
        switch (feature.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::varint):
            census.ids += feature.get_uint64();
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::varint): {
            const std::uint32_t type = feature.get_uint32() & 0xff;
            census.types += type < 4 ? type : 0;
            break;
        }
        case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited): {
            const auto tags = feature.get_packed_uint32();
            for (auto it = tags.begin(); it != tags.end();) {
                const std::uint32_t key = *it++;
                if (it != tags.end()) {
                    census.keyBytes += key < keys.size() ? keys[key] : 0;
                    const std::uint32_t value = *it++;
                    census.values += value < values.size() ? numberOf(values[value]) : 0;
                    ++census.properties;
                }
            }
            break;
        }
        case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited): {
            const auto geometry = feature.get_packed_uint32();
            std::int64_t x = 0;
            std::int64_t y = 0;
            for (auto it = geometry.begin(); it != geometry.end();) {
                const std::uint32_t command = *it++;
                std::uint32_t count = command >> 3;
                if ((command & 7) == 7) {
                    ++census.closes;
                    continue;
                }
                for (; count > 0 && it != geometry.end(); --count) {
                    x += unzigzag(*it++);
                    if (it == geometry.end()) {
                        break;
                    }
                    y += unzigzag(*it++);
                    ++census.points;
                }
            }
            sink += x + y;
            break;
        }
        default:
            feature.skip();
        }
    }
}

// The floor: every field the reader reads, decoded into nothing but sums. A layer writes its
// values after its features, so the walk notes where the features lie, decodes each value once
// and then reads the features.
Census bareWalk(const std::string& bytes) {
    Census census;
    std::int64_t sink = 0;
    std::vector<protozero::data_view> features;
    std::vector<std::size_t> keys;
    std::vector<VectorTileValue> values;
    protozero::pbf_reader tile(bytes);
    while (tile.next(3, protozero::pbf_wire_type::length_delimited)) {
        ++census.layers;
        features.clear();
        keys.clear();
        values.clear();
        protozero::pbf_reader layer(tile.get_view());
        while (layer.next()) {
            switch (layer.tag_and_type()) {
            case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited):
                sink += static_cast<std::int64_t>(layer.get_view().size());
                break;
            case protozero::tag_and_type(3, protozero::pbf_wire_type::length_delimited):
                keys.push_back(layer.get_view().size());
                break;
            case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
                values.push_back(bareValue(layer.get_view()));
                break;
            case protozero::tag_and_type(5, protozero::pbf_wire_type::varint):
            case protozero::tag_and_type(15, protozero::pbf_wire_type::varint):
                sink += layer.get_uint32();
                break;
            case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
                features.push_back(layer.get_view());
                break;
            default:
                layer.skip();
            }
        }
        for (const protozero::data_view feature : features) {
            bareFeature(feature, keys, values, census, sink);
        }
    }
    benchmark::DoNotOptimize(sink);
    return census;
}

// The reader's full decode, through the forms that allocate nothing per feature: the features
// themselves, their properties as views into the tile, their rings, each kind in one buffer.
Census decodeAll(const Tile& tile, const std::vector<std::string>& names) {
    Census census;
    VectorTileData data(tile.bytes);
    GeometryCollection rings;
    std::vector<VectorTileProperty> properties;
    for (const std::string& name : names) {
        const auto layer = data.getVectorTileLayer(name);
        ++census.layers;
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            const VectorTileFeature feature = layer->featureAt(i);
            census.types += static_cast<std::uint64_t>(feature.getType());
            census.ids += idOf(feature.getID());
            for (const VectorTileProperty& property : feature.readProperties(properties)) {
                census.keyBytes += property.key.size();
                census.values += numberOf(property.value);
            }
            census.properties += properties.size();
            for (const auto& line : feature.readGeometries(rings)) {
                census.points += line.size();
            }
            ++census.features;
        }
    }
    return census;
}

// The same through the interface's forms: a feature object, a property map and a ring buffer.
Census decodeAllMaps(const Tile& tile, const std::vector<std::string>& names) {
    Census census;
    VectorTileData data(tile.bytes);
    GeometryCollection buffer;
    for (const std::string& name : names) {
        auto layer = data.getLayer(name);
        ++census.layers;
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            auto feature = layer->getFeature(i);
            census.types += static_cast<std::uint64_t>(feature->getType());
            census.ids += idOf(feature->getID());
            for (const auto& [key, value] : feature->getProperties()) {
                census.keyBytes += key.size();
            }
            census.properties += feature->getProperties().size();
            for (const auto& line : feature->readGeometries(buffer)) {
                census.points += line.size();
            }
            ++census.features;
        }
    }
    return census;
}

std::vector<std::string> namesOf(const std::string& bytes) {
    std::vector<std::string> names;
    protozero::pbf_reader tile(bytes);
    while (tile.next(3, protozero::pbf_wire_type::length_delimited)) {
        protozero::pbf_reader layer(tile.get_view());
        while (layer.next(1, protozero::pbf_wire_type::length_delimited)) {
            names.push_back(layer.get_string());
        }
    }
    return names;
}

Outcome decodeOnly(const Tile& tile) {
    Outcome outcome;
    VectorTileData data(tile.bytes);
    for (const char* name : {"countries", "places"}) {
        auto layer = data.getLayer(name);
        if (!layer) {
            continue;
        }
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            auto feature = layer->getFeature(i);
            benchmark::DoNotOptimize(feature->getProperties().size());
            for (const auto& line : feature->getGeometries()) {
                outcome.vertices += line.size();
            }
            ++outcome.features;
        }
    }
    return outcome;
}

// The layers of the demo's fill, line and, when asked, circle layers at a zoom, each a group of its
// own. The tile worker is handed its layers once for all its tiles: so is the parse here.
const TileWorker::Layers& layersAt(float zoom, bool withCircles) {
    static std::map<std::pair<float, bool>, TileWorker::Layers> cache;
    auto found = cache.find({zoom, withCircles});
    if (found == cache.end()) {
        TileWorker::Layers layers{Style::evaluated<EvaluatedFillLayer>(demoStyle->fill, zoom)};
        if (withCircles) {
            layers.push_back(Style::evaluated<EvaluatedCircleLayer>(demoStyle->circle, zoom));
        }
        // The line layer reads the countries again.
        layers.push_back(Style::evaluated<EvaluatedLineLayer>(demoStyle->line, zoom));
        found = cache.emplace(std::make_pair(zoom, withCircles), std::move(layers)).first;
    }
    return found->second;
}

// The features of the source layers the buckets read, which the checks set against the bare decode.
Outcome sourceFeatures(const Tile& tile, bool withCircles) {
    Outcome outcome;
    VectorTileData data(tile.bytes);
    for (const char* source : {"countries", "places"}) {
        if (source == std::string_view("places") && !withCircles) {
            continue;
        }
        if (auto sourceLayer = data.getLayer(source)) {
            outcome.features += sourceLayer->featureCount();
        }
    }
    return outcome;
}

// Decodes a tile and builds the buckets of layersAt()'s layers through the tile worker's parse and
// then its symbol phase (which builds the buckets of these layouts). Counts nothing: the checks
// count the source layers' features apart (sourceFeatures), outside the timing.
Outcome decodeAndBuildLayers(const Tile& tile, bool withCircles, LayerRenderDataMap& renderData) {
    auto data = std::make_unique<VectorTileData>(tile.bytes);
    const float zoom = tile.id.z;
    const OverscaledTileID id(tile.id.z, 0, tile.id);
    const std::set<std::string> available;
    FeatureIndex index(data->clone());
    const TileWorker::Layers& layers = layersAt(zoom, withCircles);

    const TileWorker::LayerParse parse{id, MapMode::Continuous, 1.0f, available, nullptr, true, false};
    const std::atomic<bool> obsolete{false};
    std::vector<std::unique_ptr<Layout>> layouts;
    GlyphDependencies glyphs;
    ImageDependencies images;
    TileWorker::parseLayers(parse, *data, layers, obsolete, index, renderData, layouts, glyphs, images);
    for (const auto& layout : layouts) {
        if (layout->hasInstances()) {
            layout->createBucket({}, index, renderData, true, false, tile.id);
        }
    }
    return {};
}

Outcome decodeAndBuild(const Tile& tile) {
    LayerRenderDataMap renderData;
    const Outcome outcome = decodeAndBuildLayers(tile, true, renderData);
    benchmark::DoNotOptimize(renderData);
    return outcome;
}

// The fill and line buckets of the countries alone.
Outcome decodeAndFillLine(const Tile& tile) {
    LayerRenderDataMap renderData;
    const Outcome outcome = decodeAndBuildLayers(tile, false, renderData);
    benchmark::DoNotOptimize(renderData);
    return outcome;
}

// The three label layers through the symbol phase: layout, shaping, instances, buckets.
Outcome layOutSymbols(const Tile& tile, LayerRenderDataMap& renderData) {
    Outcome outcome;
    auto data = std::make_unique<VectorTileData>(tile.bytes);
    const float zoom = tile.id.z;
    const BucketParameters parameters{OverscaledTileID(tile.id.z, 0, tile.id), MapMode::Continuous, 1.0f,
                                      &style::symbolLayerTypeInfo};
    ImageDependencies images;
    GlyphDependencies glyphDependencies;
    const std::set<std::string> available;
    const LayoutParameters layoutParameters{parameters, images, available, &glyphDependencies};
    FeatureIndex index(data->clone());
    const ImageMap icons;
    const ImagePositions iconPositions;
    for (const style::SymbolLayer* labels :
         {&demoStyle->placeLabels, &demoStyle->countryLabels, &demoStyle->borderLabels}) {
        auto source = data->getLayer(labels->getSourceLayer());
        if (!source) {
            continue;
        }
        if (labels == &demoStyle->placeLabels) {
            outcome.features += source->featureCount();
        }
        auto layout = demoStyle->symbolFactory.createLayout(
            layoutParameters, std::move(source), {Style::evaluated<EvaluatedSymbolLayer>(*labels, zoom)});
        if (layout->hasFeatures()) {
            layout->shapeFeatures(demoStyle->glyphs, demoStyle->glyphPositions, icons, iconPositions);
        }
        if (layout->hasInstances()) {
            layout->createBucket({}, index, renderData, true, false, tile.id);
        }
    }
    return outcome;
}

Outcome decodeAndSymbols(const Tile& tile) {
    LayerRenderDataMap renderData;
    const Outcome outcome = layOutSymbols(tile, renderData);
    benchmark::DoNotOptimize(renderData);
    return outcome;
}

// FNV-1a over what the symbol buckets hold, so that two builds of the layout can be shown to
// write the same bytes.
class Digest {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ = (value_ ^ p[i]) * 0x100000001b3ULL;
        }
    }
    template <class T> void add(const T& value) { bytes(&value, sizeof value); }
    template <class T> void all(const std::vector<T>& values) {
        add(values.size());
        bytes(values.data(), values.size() * sizeof(T));
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

void digestBuffer(Digest& digest, const SymbolBuffer& buffer) {
    digest.bytes(buffer.vertices.getRawData(), buffer.vertices.elements() * sizeof(SymbolLayoutVertex));
    digest.bytes(buffer.dynamicVertices.getRawData(),
                 buffer.dynamicVertices.elements() * sizeof(SymbolDynamicVertex));
    digest.bytes(buffer.triangles.data(), buffer.triangles.elements() * sizeof(std::uint16_t));
    for (const Segment& segment : buffer.segments) {
        digest.add(segment.vertexOffset);
        digest.add(segment.indexOffset);
        digest.add(segment.vertexLength);
        digest.add(segment.indexLength);
        digest.add(segment.sortKey);
    }
    for (const BucketSymbol& symbol : buffer.placedSymbols) {
        digest.add(symbol.anchorPoint);
        digest.add(symbol.segment);
        digest.add(symbol.lowerSize);
        digest.add(symbol.upperSize);
        digest.add(symbol.lineOffset);
        digest.add(symbol.writingMode);
        digest.all(symbol.line);
        digest.all(symbol.tileDistances);
        digest.all(symbol.glyphOffsets);
        digest.add(symbol.vertexStartIndex);
        digest.add(symbol.placedIconIndex.value_or(~std::size_t(0)));
    }
}

void digestCollision(Digest& digest, const CollisionGeometry& geometry) {
    digest.add(geometry.alongLine);
    digest.add(geometry.boxes.size());
    for (const CollisionBox& box : geometry.boxes) {
        digest.add(box.anchor);
        digest.add(box.x1);
        digest.add(box.y1);
        digest.add(box.x2);
        digest.add(box.y2);
        digest.add(box.signedDistanceFromAnchor);
    }
}

void digestSymbols(Digest& digest, const Tile& tile) {
    LayerRenderDataMap renderData;
    layOutSymbols(tile, renderData);
    for (const auto& [id, layer] : renderData) {
        const auto& bucket = static_cast<const SymbolBucket&>(*layer.bucket);
        digest.bytes(id.data(), id.size());
        digestBuffer(digest, bucket.text);
        digestBuffer(digest, bucket.icon);
        digestBuffer(digest, bucket.sdfIcon);
        for (const SymbolInstance& instance : bucket.instances) {
            digest.add(instance.anchor.point);
            digest.add(instance.anchor.angle);
            digest.add(instance.anchor.segment.value_or(~std::size_t(0)));
            digest.bytes(instance.key.data(), instance.key.size() * sizeof(char16_t));
            digest.add(instance.featureListIndex);
            digest.add(instance.sourceFeatureIndex);
            digest.add(instance.rightTextPlacedIndex.value_or(~std::size_t(0)));
            digest.add(instance.centerTextPlacedIndex.value_or(~std::size_t(0)));
            digest.add(instance.leftTextPlacedIndex.value_or(~std::size_t(0)));
            digestCollision(digest, instance.textCollision);
            digestCollision(digest, instance.iconCollision);
        }
    }
}

void digestSegments(Digest& digest, const SegmentVector& segments) {
    digest.add(segments.size());
    for (const Segment& segment : segments) {
        digest.add(segment.vertexOffset);
        digest.add(segment.indexOffset);
        digest.add(segment.vertexLength);
        digest.add(segment.indexLength);
        digest.add(segment.sortKey);
    }
}

void digestIndices(Digest& digest, const gfx::IndexVectorBase& indices) {
    digest.add(indices.elements());
    digest.bytes(indices.data(), indices.elements() * sizeof(std::uint16_t));
}

void digestVertices(Digest& digest, const gfx::VertexVectorBase& vertices) {
    digest.add(vertices.getRawSize());
    digest.add(vertices.getRawCount());
    digest.bytes(vertices.getRawData(), vertices.getRawSize() * vertices.getRawCount());
}

void digestBinders(Digest& digest, const std::map<std::string, PaintPropertyBinders>& binders) {
    for (const auto& [id, layer] : binders) {
        digest.bytes(id.data(), id.size());
        for (std::size_t i = 0; i < layer.size(); ++i) {
            if (auto attributes = layer[i].getSharedVertexVector()) {
                digestVertices(digest, *attributes);
            } else {
                digest.add(std::size_t{0});
            }
        }
    }
}

// Every vertex, index and segment of the fill, line and circle buckets of a tile, and the
// attributes their binders wrote.
void digestBuckets(Digest& digest, const Tile& tile) {
    LayerRenderDataMap renderData;
    decodeAndBuildLayers(tile, true, renderData);
    for (const auto& [id, layer] : renderData) {
        digest.bytes(id.data(), id.size());
        const Bucket* bucket = layer.bucket.get();
        if (const auto* fill = dynamic_cast<const FillBucket*>(bucket)) {
            digestVertices(digest, *fill->vertices);
            digestIndices(digest, *fill->triangles);
            digestSegments(digest, fill->triangleSegments);
            digestIndices(digest, *fill->lines);
            digestSegments(digest, fill->lineSegments);
            digestBinders(digest, fill->paintPropertyBinders);
        } else if (const auto* line = dynamic_cast<const LineBucket*>(bucket)) {
            digestVertices(digest, *line->vertices);
            digestIndices(digest, *line->triangles);
            digestSegments(digest, line->segments);
            digestBinders(digest, line->paintPropertyBinders);
        } else if (const auto* circle = dynamic_cast<const CircleBucket*>(bucket)) {
            digestVertices(digest, *circle->vertices);
            digestIndices(digest, *circle->triangles);
            digestSegments(digest, circle->segments);
            digestBinders(digest, circle->paintPropertyBinders);
        } else {
            throw std::runtime_error("an unexpected bucket in " + bench::tileName(tile.id));
        }
    }
}

// The places as the bare decode reads them, which the place labels must all have seen.
Outcome placeFeatures(const Tile& tile) {
    Outcome outcome;
    VectorTileData data(tile.bytes);
    if (auto places = data.getLayer("places")) {
        outcome.features += places->featureCount();
    }
    return outcome;
}

std::vector<const Tile*> tilesAt(int z) {
    std::vector<const Tile*> result;
    for (const auto& tile : tiles) {
        if (tile.id.z == z) {
            result.push_back(&tile);
        }
    }
    return result;
}

const Tile& heaviest() {
    const Tile* best = &tiles.front();
    for (const auto& tile : tiles) {
        if (tile.vertices > best->vertices) {
            best = &tile;
        }
    }
    return *best;
}

void perTile(benchmark::State& state, std::size_t count) {
    state.counters["tiles"] = static_cast<double>(count);
    state.counters["per_tile"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <Outcome (*Step)(const Tile&)>
void run(benchmark::State& state, const std::vector<const Tile*>& set) {
    for (auto _ : state) {
        for (const Tile* tile : set) {
            benchmark::DoNotOptimize(Step(*tile));
        }
    }
    perTile(state, set.size());
}

void BM_BareWalk(benchmark::State& state) {
    const auto set = tilesAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Tile* tile : set) {
            benchmark::DoNotOptimize(bareWalk(*tile->bytes));
        }
    }
    perTile(state, set.size());
}
// A full decode of each tile's layers, through one of the reader's forms.
template <Census (*Decode)(const Tile&, const std::vector<std::string>&)>
void decodeEveryLayer(benchmark::State& state) {
    const auto set = tilesAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Tile* tile : set) {
            benchmark::DoNotOptimize(
                Decode(*tile, layerNames[static_cast<std::size_t>(tile - tiles.data())]));
        }
    }
    perTile(state, set.size());
}
void BM_DecodeAll(benchmark::State& state) {
    decodeEveryLayer<decodeAll>(state);
}
void BM_DecodeAllMaps(benchmark::State& state) {
    decodeEveryLayer<decodeAllMaps>(state);
}
// The floor and the full decode in short rounds, one after the other, so that both meet the same
// load of a shared machine: each round's ratio, their median and spread as counters. Each round
// runs both on every tile of the zoom, and both must find the same on each.
void BM_DecodeAllPaired(benchmark::State& state) {
    const auto set = tilesAt(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        Census walked;
        Census decoded;
        const auto start = Clock::now();
        for (const Tile* tile : set) {
            const Census census = bareWalk(*tile->bytes);
            walked.features += census.features;
            walked.points += census.points + census.closes;
        }
        const auto middle = Clock::now();
        for (const Tile* tile : set) {
            const Census census = decodeAll(*tile, layerNames[static_cast<std::size_t>(tile - tiles.data())]);
            decoded.features += census.features;
            decoded.points += census.points;
        }
        const auto end = Clock::now();
        if (walked.features != decoded.features || walked.points != decoded.points) {
            state.SkipWithError("the reader and the bare walk disagree");
            break;
        }
        ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                         std::chrono::duration<double>(middle - start).count());
    }
    if (ratios.empty()) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_p10"] = ratios[ratios.size() / 10];
    state.counters["ratio_p90"] = ratios[ratios.size() * 9 / 10];
    perTile(state, set.size());
}
void BM_DecodeOnly(benchmark::State& state) {
    run<decodeOnly>(state, tilesAt(static_cast<int>(state.range(0))));
}
void BM_DecodeAndBuckets(benchmark::State& state) {
    run<decodeAndBuild>(state, tilesAt(static_cast<int>(state.range(0))));
}
void BM_HeaviestTileDecodeOnly(benchmark::State& state) {
    run<decodeOnly>(state, {&heaviest()});
    state.SetLabel(bench::tileName(heaviest().id));
}
void BM_HeaviestTileDecodeAndBuckets(benchmark::State& state) {
    run<decodeAndBuild>(state, {&heaviest()});
    state.SetLabel(bench::tileName(heaviest().id));
}

void BM_DecodeAndFillLineBuckets(benchmark::State& state) {
    run<decodeAndFillLine>(state, tilesAt(static_cast<int>(state.range(0))));
}
void BM_DecodeAndSymbolBuckets(benchmark::State& state) {
    run<decodeAndSymbols>(state, tilesAt(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_BareWalk)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAll)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAllMaps)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAllPaired)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOnly)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndFillLineBuckets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndSymbolBuckets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndBuckets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaviestTileDecodeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaviestTileDecodeAndBuckets)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    tiles = bench::readDemoArchive(VELLORA_DEMO_ARCHIVE);
    Style style;
    demoStyle = &style;
    // The layers of every zoom, as the worker holds them before its tiles arrive.
    for (const auto& tile : tiles) {
        layersAt(tile.id.z, false);
        layersAt(tile.id.z, true);
    }
    // Both sides must see the same features of every tile, and the full decode what the walk
    // finds.
    for (auto& tile : tiles) {
        layerNames.push_back(namesOf(*tile.bytes));
        Census walked = bareWalk(*tile.bytes);
        walked.points += walked.closes;
        walked.closes = 0;
        if (walked != decodeAll(tile, layerNames.back())) {
            throw std::runtime_error("the reader and the bare walk disagree on " + bench::tileName(tile.id));
        }
        walked.values = 0;
        if (walked != decodeAllMaps(tile, layerNames.back())) {
            throw std::runtime_error("the reader's maps and the bare walk disagree on " +
                                     bench::tileName(tile.id));
        }
        const Outcome bare = decodeOnly(tile);
        if (bare.features != sourceFeatures(tile, true).features) {
            throw std::runtime_error("decoding and bucket building disagree on " + bench::tileName(tile.id));
        }
        tile.vertices = bare.vertices;
        if (decodeAndSymbols(tile).features != placeFeatures(tile).features) {
            throw std::runtime_error("the symbol layouts missed the places of " + bench::tileName(tile.id));
        }
    }
    // Printed so that two builds of the symbol layout can be set side by side.
    Digest symbols;
    for (const auto& tile : tiles) {
        digestSymbols(symbols, tile);
    }
    std::printf("symbol buckets of every tile: digest %016llx\n",
                static_cast<unsigned long long>(symbols.value()));
    Digest buckets;
    for (const auto& tile : tiles) {
        digestBuckets(buckets, tile);
    }
    std::printf("fill, line and circle buckets of every tile: digest %016llx\n",
                static_cast<unsigned long long>(buckets.value()));
    std::vector<bench::RatioReporter::Pair> pairs;
    for (int z = 0; z <= 5; ++z) {
        const std::string zoom = std::to_string(z);
        pairs.push_back({"decode all z" + zoom, "BM_BareWalk/" + zoom, "BM_DecodeAll/" + zoom});
    }
    for (int z = 0; z <= 5; ++z) {
        const std::string zoom = std::to_string(z);
        pairs.push_back({"decode all, maps z" + zoom, "BM_BareWalk/" + zoom, "BM_DecodeAllMaps/" + zoom});
    }
    for (int z = 0; z <= 5; ++z) {
        const std::string zoom = std::to_string(z);
        pairs.push_back({"buckets z" + zoom, "BM_BareWalk/" + zoom, "BM_DecodeAndBuckets/" + zoom});
    }
    // The goal of the symbol layout: no more than the fill and line buckets of the same tiles.
    for (int z = 0; z <= 5; ++z) {
        const std::string zoom = std::to_string(z);
        pairs.push_back({"symbols over fill+line z" + zoom, "BM_DecodeAndFillLineBuckets/" + zoom,
                         "BM_DecodeAndSymbolBuckets/" + zoom});
    }
    return bench::runWithRatios(argc, argv, std::move(pairs));
}
