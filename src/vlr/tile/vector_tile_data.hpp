#pragma once

#include <vlr/tile/geometry_tile_data.hpp>

#include <boost/container/small_vector.hpp>
#include <protozero/data_view.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vlr {

class VectorTileLayer;

// A lazy reader of one encoded vector tile. Layers, features, values and
// geometry are views into the shared bytes, decoded when asked for; readers
// lock nothing, so each thread takes its own clone.
class VectorTileData final : public GeometryTileData {
public:
    explicit VectorTileData(std::shared_ptr<const std::string> data);

    std::unique_ptr<GeometryTileData> clone() const override;
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override;
    // The same layer, for a caller that reads it through its own forms.
    std::unique_ptr<VectorTileLayer> getVectorTileLayer(std::string_view name) const;

    // Where a field lies in its layer's message: a layer's length fits 32 bits, so both do.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    // What the one walk over a layer message finds: its features, keys and values are runs of
    // the table's, each in the layer's order.
    struct LayerEntry {
        std::string_view name;
        const char* message = nullptr;
        std::uint32_t version = 1;
        std::uint32_t extent = 4096;
        bool hasVersion = false;
        bool hasExtent = false;
        std::size_t firstFeature = 0;
        std::size_t features = 0;
        std::size_t firstKey = 0;
        std::size_t keys = 0;
        std::size_t firstValue = 0;
        std::size_t values = 0;
        // Where the layer's keys in the order of their texts start, beyond 16 keys.
        std::size_t firstOrder = 0;
    };

    // Every layer of the tile, found by one walk over it: immutable once built and shared by
    // every layer made from it, so that each look-up of a layer finds what the walk found. It
    // holds the tile's bytes; a small tile's tables fit in its own allocation.
    struct Table {
        std::shared_ptr<const std::string> data;
        // By name, the first layer of each name only.
        boost::container::small_vector<LayerEntry, 4> layers;
        boost::container::small_vector<Span, 8> features;
        boost::container::small_vector<Span, 8> keys;
        boost::container::small_vector<Span, 16> values;
        // For each key, the index in its layer of the first key of the same text.
        boost::container::small_vector<std::uint32_t, 8> firstKeys;
        // For each layer beyond 16 keys, its key indices in the order of their texts.
        std::vector<std::uint32_t> keyOrder;
    };

private:
    // Null once the table holds the bytes.
    mutable std::shared_ptr<const std::string> data_;
    // Null until the first getLayer builds it.
    mutable std::shared_ptr<const Table> table_;
};

// A property value as the tile holds it: a text is a view into the tile's bytes.
using VectorTileValue = std::variant<NullValue, bool, std::uint64_t, std::int64_t, double, std::string_view>;

Value toValue(const VectorTileValue& value);

// A property of a feature; the views are into the tile's bytes, which the layer holds.
struct VectorTileProperty {
    std::string_view key;
    VectorTileValue value;
};

class VectorTileFeature final : public GeometryTileFeature {
public:
    VectorTileFeature(protozero::data_view feature, const VectorTileLayer& layer);

    FeatureType getType() const override;
    std::optional<Value> getValue(const std::string& key) const override;
    const PropertyMap& getProperties() const override;
    FeatureIdentifier getID() const override {
        return hasID_ ? FeatureIdentifier(id_) : FeatureIdentifier(NullValue{});
    }
    const GeometryCollection& getGeometries() const override;
    const GeometryCollection& readGeometries(GeometryCollection& buffer) const override;

    // The properties the map holds, in tag order, decoded into the buffer, which keeps its storage
    // from feature to feature, and answered. Empty when the read fails.
    const std::vector<VectorTileProperty>& readProperties(std::vector<VectorTileProperty>& buffer) const;

private:
    void decodeGeometries(GeometryCollection& lines) const;

    // A pointer, so that a feature held in a list can be moved within it.
    const VectorTileLayer* layer_;
    // A tile's identifier is a number or absent; kept as one so that no feature copies a variant.
    std::uint64_t id_ = 0;
    bool hasID_ = false;
    std::uint8_t type_ = 0;
    protozero::data_view tags_;
    protozero::data_view geometry_;
    mutable std::optional<GeometryCollection> geometryCache_;
    mutable std::optional<PropertyMap> propertiesCache_;
};

// One layer of a tile. A feature reads the layer's tables: it must not outlive the layer, which
// is read by one thread at a time.
class VectorTileLayer final : public GeometryTileLayer {
public:
    VectorTileLayer(std::shared_ptr<const VectorTileData::Table> table,
                    const VectorTileData::LayerEntry& layer);

    std::size_t featureCount() const override { return features_.size(); }
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override;
    std::string getName() const override { return std::string(name_); }

    // The feature without an allocation of its own.
    VectorTileFeature featureAt(std::size_t index) const;
    // Views into the tile's bytes, which the layer holds; a value is decoded on each call.
    std::string_view key(std::size_t index) const;
    VectorTileValue value(std::size_t index) const;

private:
    friend class VectorTileFeature;

    // Calls visit(key, value) for the first pair of each key text in the tags, in their order.
    template <class Visit> void visitProperties(protozero::data_view tags, Visit&& visit) const;
    template <class Seen, class Visit>
    void visitPairs(protozero::data_view tags, Seen&& seen, Visit&& visit) const;
    // The first key index of the text, or the key count when no key has it.
    std::uint32_t firstKeyOf(std::string_view text) const;

    std::string_view text(std::size_t index) const {
        return std::string_view(message_ + keys_[index].offset, keys_[index].size);
    }
    protozero::data_view view(VectorTileData::Span span) const {
        return protozero::data_view(message_ + span.offset, span.size);
    }

    std::shared_ptr<const VectorTileData::Table> table_;
    std::string_view name_;
    const char* message_;
    std::uint32_t version_;
    std::uint32_t extent_;
    std::span<const VectorTileData::Span> features_;
    std::span<const VectorTileData::Span> keys_;
    std::span<const VectorTileData::Span> values_;
    std::span<const std::uint32_t> firstKeys_;
    std::span<const std::uint32_t> keyOrder_;
    // Beyond 64 keys, for each first index the last visit that met it, so that a visit passes
    // over later pairs of a text; filled on first use.
    mutable std::vector<std::uint32_t> met_;
    mutable std::uint32_t visits_ = 0;
};

} // namespace vlr
