#include <vlr/tile/vector_tile_data.hpp>

#include <vlr/geometry/polygon_rings.hpp>

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/varint.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vlr {

namespace {

// A packed sequence of unsigned 32-bit varints, each decoded once.
class PackedVarints {
public:
    explicit PackedVarints(protozero::data_view view)
        : position_(view.data())
        , end_(view.data() + view.size()) {}

    bool done() const { return position_ == end_; }
    std::uint32_t next() { return static_cast<std::uint32_t>(protozero::decode_varint(&position_, end_)); }

private:
    const char* position_;
    const char* end_;
};

std::int32_t zigzag(std::uint32_t v) {
    return static_cast<std::int32_t>((v >> 1) ^ -(v & 1));
}

// Decodes into value, which must be null: each field read replaces the last in place, so that a
// value of one field (all but a few) is built once, where it lives.
void decodeValue(protozero::data_view message, Value& value) {
    protozero::pbf_reader reader(message);
    while (reader.next()) {
        switch (reader.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited): {
            const protozero::data_view text = reader.get_view();
            value.emplace<std::string>(text.data(), text.size());
            break;
        }
        case protozero::tag_and_type(2, protozero::pbf_wire_type::fixed32):
            value.emplace<double>(reader.get_float());
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::fixed64):
            value.emplace<double>(reader.get_double());
            break;
        case protozero::tag_and_type(4, protozero::pbf_wire_type::varint):
            value.emplace<std::int64_t>(reader.get_int64());
            break;
        case protozero::tag_and_type(5, protozero::pbf_wire_type::varint):
            value.emplace<std::uint64_t>(reader.get_uint64());
            break;
        case protozero::tag_and_type(6, protozero::pbf_wire_type::varint):
            value.emplace<std::int64_t>(reader.get_sint64());
            break;
        case protozero::tag_and_type(7, protozero::pbf_wire_type::varint):
            value.emplace<bool>(reader.get_bool());
            break;
        default:
            reader.skip();
        }
    }
}

} // namespace

VectorTileData::VectorTileData(std::shared_ptr<const std::string> data)
    : data_(std::move(data)) {}

std::unique_ptr<GeometryTileData> VectorTileData::clone() const {
    return std::make_unique<VectorTileData>(data_);
}

std::unique_ptr<GeometryTileLayer> VectorTileData::getLayer(const std::string& name) const {
    if (!parsed_) {
        std::map<std::string_view, LayerExtent, std::less<>> layers;
        protozero::pbf_reader tile(*data_);
        while (tile.next(3, protozero::pbf_wire_type::length_delimited)) {
            LayerExtent layer{tile.get_view()};
            protozero::pbf_reader fields(layer.message);
            std::optional<std::string_view> layerName;
            while (fields.next()) {
                switch (fields.tag_and_type()) {
                case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited): {
                    const protozero::data_view view = fields.get_view();
                    layerName.emplace(view.data(), view.size());
                    continue;
                }
                case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
                    ++layer.features;
                    break;
                case protozero::tag_and_type(3, protozero::pbf_wire_type::length_delimited):
                    ++layer.keys;
                    break;
                case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
                    ++layer.values;
                    break;
                default:
                    break;
                }
                fields.skip();
            }
            if (!layerName) {
                throw std::runtime_error("Layer missing name");
            }
            layers.try_emplace(*layerName, layer);
        }
        layers_ = std::move(layers);
        parsed_ = true;
    }
    const auto found = layers_.find(std::string_view(name));
    if (found == layers_.end()) {
        return nullptr;
    }
    return std::make_unique<VectorTileLayer>(data_, found->second);
}

VectorTileLayer::VectorTileLayer(std::shared_ptr<const std::string> data,
                                 const VectorTileData::LayerExtent& layer)
    : data_(std::move(data)) {
    bool hasName = false;
    bool hasExtent = false;
    bool hasVersion = false;
    features_.reserve(layer.features);
    keys_.reserve(layer.keys);
    values_.reserve(layer.values);
    protozero::pbf_reader reader(layer.message);
    while (reader.next()) {
        switch (reader.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited):
            name_ = reader.get_string();
            hasName = true;
            break;
        case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
            features_.push_back(reader.get_view());
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::length_delimited): {
            const protozero::data_view key = reader.get_view();
            keys_.emplace_back(key.data(), key.size());
            break;
        }
        case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
            values_.push_back(reader.get_view());
            break;
        case protozero::tag_and_type(5, protozero::pbf_wire_type::varint):
            extent_ = reader.get_uint32();
            hasExtent = true;
            break;
        case protozero::tag_and_type(15, protozero::pbf_wire_type::varint):
            version_ = reader.get_uint32();
            hasVersion = true;
            break;
        default:
            reader.skip();
        }
    }
    if (!hasName || !hasExtent || !hasVersion) {
        std::string message = "missing required field:";
        if (!hasVersion) {
            message += " version ";
        }
        if (!hasExtent) {
            message += " extent ";
        }
        if (!hasName) {
            message += " name";
        }
        throw std::runtime_error(message);
    }
    // Scaling by 8192 / 0 would turn every coordinate into NaN.
    if (extent_ == 0) {
        throw std::runtime_error("layer extent must not be 0");
    }
}

std::unique_ptr<GeometryTileFeature> VectorTileLayer::getFeature(std::size_t index) const {
    return std::make_unique<VectorTileFeature>(features_.at(index), *this);
}

VectorTileFeature::VectorTileFeature(protozero::data_view feature, const VectorTileLayer& layer)
    : layer_(layer)
    , identifier_(NullValue{}) {
    protozero::pbf_reader reader(feature);
    while (reader.next()) {
        switch (reader.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::varint):
            identifier_ = reader.get_uint64();
            break;
        case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
            tags_ = reader.get_view();
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::varint):
            type_ = static_cast<std::uint8_t>(reader.get_uint32());
            break;
        case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
            geometry_ = reader.get_view();
            break;
        default:
            reader.skip();
        }
    }
}

FeatureType VectorTileFeature::getType() const {
    return type_ < 4 ? static_cast<FeatureType>(type_) : FeatureType::Unknown;
}

std::optional<Value> VectorTileFeature::getValue(const std::string& key) const {
    PackedVarints tags(tags_);
    while (!tags.done()) {
        const std::uint32_t keyIndex = tags.next();
        if (tags.done()) {
            throw std::runtime_error("uneven number of feature tag ids");
        }
        const std::uint32_t valueIndex = tags.next();
        if (valueIndex >= layer_.values_.size()) {
            throw std::runtime_error("feature referenced out of range value");
        }
        if (layer_.keys_.at(keyIndex) == key) {
            Value value;
            decodeValue(layer_.values_[valueIndex], value);
            if (value.is<NullValue>()) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
}

const PropertyMap& VectorTileFeature::getProperties() const {
    if (!propertiesCache_) {
        PropertyMap properties;
        if (!tags_.empty()) {
            properties.reserve(static_cast<std::size_t>(
                std::count_if(tags_.data(), tags_.data() + tags_.size(),
                              [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }) /
                2));
        }
        PackedVarints tags(tags_);
        while (!tags.done()) {
            const std::uint32_t keyIndex = tags.next();
            if (tags.done()) {
                throw std::runtime_error("uneven number of feature tag ids");
            }
            const std::uint32_t valueIndex = tags.next();
            const std::string_view key = layer_.keys_.at(keyIndex);
            const protozero::data_view value = layer_.values_.at(valueIndex);
            const auto [entry, added] = properties.try_emplace(std::string(key));
            if (added) {
                decodeValue(value, entry->second);
            }
        }
        propertiesCache_ = std::move(properties);
    }
    return *propertiesCache_;
}

const GeometryCollection& VectorTileFeature::getGeometries() const {
    if (!geometryCache_) {
        GeometryCollection lines;
        decodeGeometries(lines);
        geometryCache_ = std::move(lines);
    }
    return *geometryCache_;
}

const GeometryCollection& VectorTileFeature::readGeometries(GeometryCollection& buffer) const {
    if (geometryCache_) {
        return *geometryCache_;
    }
    decodeGeometries(buffer);
    return buffer;
}

// Decodes into lines, reusing the storage of the rings it holds; what it held is replaced.
void VectorTileFeature::decodeGeometries(GeometryCollection& lines) const {
    constexpr std::size_t kMaxReserve = 65536;
    const std::size_t extra = type_ == 2 ? 1 : type_ == 3 ? 2 : 0;
    // Where the extent divides 8192 the scaled coordinates are integers and rounding is a no-op,
    // so integer arithmetic gives what float arithmetic does (it is exact for every coordinate in
    // range, and one beyond it fails both ways).
    const bool integral = 8192 % layer_.extent_ == 0;
    const std::int64_t factor = integral ? 8192 / layer_.extent_ : 1;
    const float scale = 8192.0f / static_cast<float>(layer_.extent_);

    // The rings in use; a stored ring beyond them is cleared before reuse.
    std::size_t used = 1;
    if (lines.empty()) {
        lines.emplace_back();
    } else {
        lines.front().clear();
    }
    const auto startRing = [&lines, &used]() {
        if (used == lines.size()) {
            lines.emplace_back();
        } else {
            lines[used].clear();
        }
        ++used;
    };

    bool first = true;
    std::int64_t cursorX = 0;
    std::int64_t cursorY = 0;
    PackedVarints stream(geometry_);
    const auto point = [&]() {
        const std::int32_t dx = zigzag(stream.next());
        if (stream.done()) {
            throw protozero::end_of_buffer_exception();
        }
        const std::int32_t dy = zigzag(stream.next());
        cursorX += dx;
        cursorY += dy;
        // Offset by 32768, every coordinate in range is below 65536 unsigned.
        const auto outside = [](std::int64_t x, std::int64_t y) {
            return (static_cast<std::uint64_t>(x + 32768) | static_cast<std::uint64_t>(y + 32768)) > 65535;
        };
        if (integral) {
            // The cursor bound keeps the products far from overflow.
            const std::int64_t x = cursorX * factor;
            const std::int64_t y = cursorY * factor;
            if (outside(cursorX, cursorY) || outside(x, y)) {
                throw std::runtime_error("paths outside valid range of coordinate_type");
            }
            return GeometryCoordinate(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        }
        const float x = std::round(static_cast<float>(cursorX) * scale);
        const float y = std::round(static_cast<float>(cursorY) * scale);
        // Written so that NaN fails too.
        if (!(x >= -32768.0f && x <= 32767.0f && y >= -32768.0f && y <= 32767.0f)) {
            throw std::runtime_error("paths outside valid range of coordinate_type");
        }
        return GeometryCoordinate(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    };

    while (!stream.done()) {
        const std::uint32_t c = stream.next();
        const std::uint32_t command = c & 7;
        std::uint32_t remaining = c >> 3;
        GeometryCoordinates* line = &lines[used - 1];
        if (command == 7) {
            if (!line->empty()) {
                line->push_back(line->front());
            }
            continue;
        }
        if (command != 1 && command != 2) {
            throw std::runtime_error("unknown command");
        }
        // A count beyond the points present ends quietly, before a new ring starts.
        if (remaining == 0 || stream.done()) {
            continue;
        }
        const std::size_t reserve = std::min<std::size_t>(remaining, kMaxReserve);
        if (command == 2) {
            if (type_ != 1 && first) {
                line->reserve(line->size() + reserve + extra);
                first = false;
            }
            for (; remaining > 0 && !stream.done(); --remaining) {
                line->push_back(point());
            }
            continue;
        }
        // A point feature has a ring for each point of its move-tos, other features a ring from
        // each move-to on.
        if (type_ == 1 && first) {
            lines.reserve(reserve);
            line = &lines[used - 1];
            first = false;
        }
        for (; remaining > 0 && !stream.done(); --remaining) {
            if (!line->empty()) {
                startRing();
                line = &lines[used - 1];
                if (type_ != 1) {
                    first = true;
                }
            }
            line->push_back(point());
        }
    }
    lines.resize(used);
    if (layer_.version_ <= 1 && type_ == 3) {
        lines = normalizePolygonRings(lines);
    }
}

} // namespace vlr
