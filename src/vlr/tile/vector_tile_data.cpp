#include <vlr/tile/vector_tile_data.hpp>

#include <vlr/geometry/polygon_rings.hpp>

#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#include <protozero/varint.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace vlr {

namespace {

// A packed sequence of unsigned 32-bit varints, each decoded once.
class PackedVarints {
public:
    explicit PackedVarints(protozero::data_view view)
        : position_(view.data())
        , end_(view.data() + view.size()) {}

    bool done() const { return position_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - position_); }
    // Deltas of one and two bytes are the common case of a geometry stream.
    std::uint32_t next() {
        const auto* p = reinterpret_cast<const unsigned char*>(position_);
        if (position_ != end_ && p[0] < 0x80) {
            ++position_;
            return p[0];
        }
        if (end_ - position_ >= 2 && p[1] < 0x80) {
            position_ += 2;
            return (p[0] & 0x7fU) | (static_cast<std::uint32_t>(p[1]) << 7);
        }
        // Only a copy's address goes to the general decoder, so that the position itself can
        // stay in a register from varint to varint.
        const char* position = position_;
        const auto value = static_cast<std::uint32_t>(protozero::decode_varint(&position, end_));
        position_ = position;
        return value;
    }

private:
    const char* position_;
    const char* end_;
};

std::int32_t zigzag(std::uint32_t v) {
    return static_cast<std::int32_t>((v >> 1) ^ -(v & 1));
}

// A value message of one field alone, as encoders write them, read without a field walk; null when
// the message is another kind.
std::optional<VectorTileValue> decodeSingleField(protozero::data_view message) {
    if (message.size() < 2) {
        return std::nullopt;
    }
    const char* data = message.data() + 1;
    const char* const end = message.data() + message.size();
    const auto tag = static_cast<unsigned char>(message.data()[0]);
    switch (tag) {
    case 0x0a: // 1, a text of fewer than 128 bytes
        if (static_cast<unsigned char>(*data) == message.size() - 2) {
            return VectorTileValue(std::string_view(data + 1, message.size() - 2));
        }
        return std::nullopt;
    case 0x15: // 2, a float
    case 0x19: // 3, a double
        if constexpr (std::endian::native == std::endian::little) {
            if (tag == 0x15 && message.size() == 5) {
                float number = 0;
                std::memcpy(&number, data, sizeof number);
                return VectorTileValue(static_cast<double>(number));
            }
            if (tag == 0x19 && message.size() == 9) {
                double number = 0;
                std::memcpy(&number, data, sizeof number);
                return VectorTileValue(number);
            }
        }
        return std::nullopt;
    case 0x20: // 4, 5, 6, 7: varints
    case 0x28:
    case 0x30:
    case 0x38: {
        const bool flag = *data != 0;
        const std::uint64_t number = protozero::decode_varint(&data, end);
        if (data != end) {
            return std::nullopt;
        }
        switch (tag) {
        case 0x20:
            return VectorTileValue(static_cast<std::int64_t>(number));
        case 0x28:
            return VectorTileValue(number);
        case 0x30:
            return VectorTileValue(protozero::decode_zigzag64(number));
        default:
            return VectorTileValue(flag);
        }
    }
    default:
        return std::nullopt;
    }
}

// Each field read replaces the last.
VectorTileValue decodeFields(protozero::data_view message) {
    VectorTileValue value;
    protozero::pbf_reader reader(message);
    while (reader.next()) {
        switch (reader.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited): {
            const protozero::data_view text = reader.get_view();
            value.emplace<std::string_view>(text.data(), text.size());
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
    return value;
}

// Out of line where the pairs are read: inlined there, it measured slower.
VectorTileValue decodeValue(protozero::data_view message) {
    if (auto single = decodeSingleField(message)) {
        return *single;
    }
    return decodeFields(message);
}

[[noreturn]] void outsideRange() {
    throw std::runtime_error("paths outside valid range of coordinate_type");
}

// The extent divides 8192, so the factor is a power of two: the scaled coordinates are integers,
// rounding is a no-op, and integer arithmetic gives what float arithmetic does (it is exact for
// every coordinate in range, and one beyond it fails both ways).
class WholeFactor {
public:
    explicit WholeFactor(std::uint32_t factor)
        : factor_(factor)
        , half_(32768 / factor) {}

    GeometryCoordinate operator()(std::int64_t x, std::int64_t y) const {
        // The cursors in range lie in [-half, half), offset by half below 2 * half, a power of
        // two, so one comparison checks both; it also keeps the products far from overflow.
        if ((static_cast<std::uint64_t>(x + half_) | static_cast<std::uint64_t>(y + half_)) >=
            static_cast<std::uint64_t>(2 * half_)) {
            outsideRange();
        }
        return GeometryCoordinate(static_cast<std::int16_t>(x * factor_),
                                  static_cast<std::int16_t>(y * factor_));
    }

private:
    std::int64_t factor_;
    std::int64_t half_;
};

struct FractionalScale {
    float scale;

    GeometryCoordinate operator()(std::int64_t cursorX, std::int64_t cursorY) const {
        const float x = std::round(static_cast<float>(cursorX) * scale);
        const float y = std::round(static_cast<float>(cursorY) * scale);
        // Written so that NaN fails too.
        if (!(x >= -32768.0f && x <= 32767.0f && y >= -32768.0f && y <= 32767.0f)) {
            outsideRange();
        }
        return GeometryCoordinate(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
};

// Decodes the command stream of a feature of the raw type into lines, reusing the storage of the
// rings they hold; what they held is replaced. Inlined into its one caller: out of line, its loop
// compiles to more instructions a point.
template <class Scale>
[[gnu::always_inline]] inline void decodeCommands(protozero::data_view geometry, std::uint8_t type,
                                                  const Scale& scale, GeometryCollection& lines) {
    constexpr std::size_t kMaxReserve = 65536;
    const std::size_t extra = type == 2 ? 1 : type == 3 ? 2 : 0;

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
    PackedVarints stream(geometry);
    const auto point = [&]() {
        const std::int32_t dx = zigzag(stream.next());
        if (stream.done()) {
            throw protozero::end_of_buffer_exception();
        }
        const std::int32_t dy = zigzag(stream.next());
        cursorX += dx;
        cursorY += dy;
        return scale(cursorX, cursorY);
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
            // A point takes two bytes at least, which bounds the run by what the stream holds;
            // the points are then written without a capacity check each.
            const std::size_t size = line->size();
            const std::size_t most = std::min<std::size_t>(remaining, (stream.left() + 1) / 2);
            if (type != 1 && first) {
                line->reserve(size + most + extra);
                first = false;
            }
            line->resize(size + most);
            GeometryCoordinate* const begin = line->data();
            GeometryCoordinate* out = begin + size;
            GeometryCoordinate* const stop = out + most;
            try {
                while (out != stop && !stream.done()) {
                    *out++ = point();
                }
            } catch (...) {
                line->resize(static_cast<std::size_t>(out - begin));
                throw;
            }
            line->resize(static_cast<std::size_t>(out - begin));
            continue;
        }
        // A point feature has a ring for each point of its move-tos, other features a ring from
        // each move-to on.
        if (type == 1 && first) {
            lines.reserve(reserve);
            line = &lines[used - 1];
            first = false;
        }
        for (; remaining > 0 && !stream.done(); --remaining) {
            if (!line->empty()) {
                startRing();
                line = &lines[used - 1];
                if (type != 1) {
                    first = true;
                }
            }
            const GeometryCoordinate start = point();
            // The line-to after a ring's move-to gives the ring's size: taken here, the ring is
            // allocated once, with the capacity the line-to would reserve, rather than for its
            // first point and again for the rest.
            if (type != 1 && first && remaining == 1 && line->capacity() == 0) {
                PackedVarints ahead = stream;
                if (!ahead.done()) {
                    const std::uint32_t next = ahead.next();
                    if ((next & 7) == 2 && (next >> 3) != 0 && !ahead.done()) {
                        line->reserve(1 + std::min<std::size_t>(next >> 3, (ahead.left() + 1) / 2) + extra);
                        first = false;
                    }
                }
            }
            line->push_back(start);
        }
    }
    lines.resize(used);
}

// The fields of a feature message; each field read replaces the last.
struct FeatureFields {
    std::uint64_t id = 0;
    bool hasID = false;
    std::uint8_t type = 0;
    protozero::data_view tags;
    protozero::data_view geometry;
};

// A varint of up to nine bytes, which every decoder reads alike; false, with the position
// unmoved, for a longer one or one cut off.
[[gnu::always_inline]] inline bool shortVarint(const unsigned char*& position, const unsigned char* end,
                                               std::uint64_t& value) {
    const unsigned char* p = position;
    std::uint64_t result = 0;
    for (unsigned shift = 0; shift < 63; shift += 7) {
        if (p == end) {
            return false;
        }
        const unsigned char byte = *p++;
        result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) {
            position = p;
            value = result;
            return true;
        }
    }
    return false;
}

// The fields in the keys encoders write, read without the general field walk; false where
// anything else comes, which the field walk then reads, and refuses, as it would.
[[gnu::always_inline]] inline bool readPlainFeature(protozero::data_view message, FeatureFields& fields) {
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    const auto* const end = p + message.size();
    while (p != end) {
        const unsigned char key = *p++;
        std::uint64_t number = 0;
        if (!shortVarint(p, end, number)) {
            return false;
        }
        switch (key) {
        case 0x08: // 1, the identifier
            fields.id = number;
            fields.hasID = true;
            break;
        case 0x18: // 3, the type
            fields.type = static_cast<std::uint8_t>(number);
            break;
        case 0x12: // 2 and 4, the tags and the geometry
        case 0x22:
            if (number > static_cast<std::uint64_t>(end - p) || number > 0xffffffffU) {
                return false;
            }
            (key == 0x12 ? fields.tags : fields.geometry) =
                protozero::data_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(number));
            p += number;
            break;
        default:
            return false;
        }
    }
    return true;
}

[[gnu::always_inline]] inline FeatureFields readFeature(protozero::data_view message) {
    FeatureFields fields;
    if (readPlainFeature(message, fields)) {
        return fields;
    }
    fields = {};
    protozero::pbf_reader reader(message);
    while (reader.next()) {
        switch (reader.tag_and_type()) {
        case protozero::tag_and_type(1, protozero::pbf_wire_type::varint):
            fields.id = reader.get_uint64();
            fields.hasID = true;
            break;
        case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
            fields.tags = reader.get_view();
            break;
        case protozero::tag_and_type(3, protozero::pbf_wire_type::varint):
            fields.type = static_cast<std::uint8_t>(reader.get_uint32());
            break;
        case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
            fields.geometry = reader.get_view();
            break;
        default:
            reader.skip();
        }
    }
    return fields;
}

// Sets each key of the layer against the first of its text: a few keys against those before
// them, more through the order of their texts, which the look-ups then search.
void indexKeys(VectorTileData::Table& table, VectorTileData::LayerEntry& layer) {
    const std::size_t count = layer.keys;
    const auto text = [&table, &layer](std::uint32_t i) {
        const VectorTileData::Span key = table.keys[layer.firstKey + i];
        return std::string_view(layer.message + key.offset, key.size);
    };
    auto& firstKeys = table.firstKeys;
    const std::size_t base = firstKeys.size();
    if (count <= 16) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t first = i;
            for (std::uint32_t j = 0; j < i; ++j) {
                if (text(j) == text(i)) {
                    first = j;
                    break;
                }
            }
            firstKeys.push_back(first);
        }
        return;
    }
    // Equal texts sort together, each run led by its first index. Lengths first, which tell most
    // keys apart.
    firstKeys.resize(base + count);
    auto& order = table.keyOrder;
    layer.firstOrder = order.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        order.push_back(i);
    }
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(layer.firstOrder);
    std::sort(begin, order.end(), [&text](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = text(a);
        const std::string_view y = text(b);
        if (x.size() != y.size()) {
            return x.size() < y.size();
        }
        const int bytes = x.compare(y);
        return bytes < 0 || (bytes == 0 && a < b);
    });
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t key = begin[static_cast<std::ptrdiff_t>(i)];
        const std::uint32_t previous = i == 0 ? 0 : begin[static_cast<std::ptrdiff_t>(i - 1)];
        const bool leads = i == 0 || text(key) != text(previous);
        firstKeys[base + key] = leads ? key : firstKeys[base + previous];
    }
}

// Walks every layer of the tile once, for its name, its fields and where its features, keys and
// values lie.
void walkLayers(VectorTileData::Table& table) {
    using LayerEntry = VectorTileData::LayerEntry;
    using Span = VectorTileData::Span;
    // A large tile's tables grow from a start near their counts rather than from the few the table
    // holds itself: a feature takes some dozens of bytes, a value some.
    table.features.reserve(table.data->size() / 64);
    table.values.reserve(table.data->size() / 32);
    protozero::pbf_reader tile(*table.data);
    while (tile.next(3, protozero::pbf_wire_type::length_delimited)) {
        const protozero::data_view message = tile.get_view();
        const char* const start = message.data();
        // An absent field's view points nowhere: it lies at the start.
        const auto span = [start](protozero::data_view view) {
            return view.empty() ? Span{}
                                : Span{static_cast<std::uint32_t>(view.data() - start),
                                       static_cast<std::uint32_t>(view.size())};
        };
        LayerEntry layer;
        layer.message = start;
        layer.firstFeature = table.features.size();
        layer.firstKey = table.keys.size();
        layer.firstValue = table.values.size();
        bool hasName = false;
        const auto* position = reinterpret_cast<const unsigned char*>(start);
        const auto* const end = position + message.size();
        while (position != end) {
            // Features, keys and values, the fields of a layer but a few, are read inline; any
            // other field, or one of theirs in another form, through the general walk, which
            // reads it, and refuses it, as it would among the rest.
            const unsigned char key = *position;
            if (key == 0x12 || key == 0x1a || key == 0x22) {
                const unsigned char* data = position + 1;
                std::uint64_t length = 0;
                if (shortVarint(data, end, length) && length <= static_cast<std::uint64_t>(end - data) &&
                    length <= 0xffffffffU) {
                    const Span field{static_cast<std::uint32_t>(reinterpret_cast<const char*>(data) - start),
                                     static_cast<std::uint32_t>(length)};
                    if (key == 0x12) {
                        table.features.push_back(field);
                    } else if (key == 0x1a) {
                        table.keys.push_back(field);
                    } else {
                        table.values.push_back(field);
                    }
                    position = data + length;
                    continue;
                }
            }
            protozero::pbf_reader fields(protozero::data_view(reinterpret_cast<const char*>(position),
                                                              static_cast<std::size_t>(end - position)));
            fields.next();
            switch (fields.tag_and_type()) {
            case protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited): {
                const protozero::data_view view = fields.get_view();
                layer.name = std::string_view(view.data(), view.size());
                hasName = true;
                break;
            }
            case protozero::tag_and_type(2, protozero::pbf_wire_type::length_delimited):
                table.features.push_back(span(fields.get_view()));
                break;
            case protozero::tag_and_type(3, protozero::pbf_wire_type::length_delimited):
                table.keys.push_back(span(fields.get_view()));
                break;
            case protozero::tag_and_type(4, protozero::pbf_wire_type::length_delimited):
                table.values.push_back(span(fields.get_view()));
                break;
            case protozero::tag_and_type(5, protozero::pbf_wire_type::varint):
                layer.extent = fields.get_uint32();
                layer.hasExtent = true;
                break;
            case protozero::tag_and_type(15, protozero::pbf_wire_type::varint):
                layer.version = fields.get_uint32();
                layer.hasVersion = true;
                break;
            default:
                fields.skip();
            }
            position = reinterpret_cast<const unsigned char*>(fields.data().data());
        }
        if (!hasName) {
            throw std::runtime_error("Layer missing name");
        }
        layer.features = table.features.size() - layer.firstFeature;
        layer.keys = table.keys.size() - layer.firstKey;
        layer.values = table.values.size() - layer.firstValue;
        indexKeys(table, layer);
        table.layers.push_back(layer);
    }
    // By name, and among layers of one name in the tile's order, so that the first stays: their
    // names lie in the tile in that order.
    auto& layers = table.layers;
    std::sort(layers.begin(), layers.end(), [](const LayerEntry& a, const LayerEntry& b) {
        return a.name < b.name || (a.name == b.name && a.name.data() < b.name.data());
    });
    layers.erase(std::unique(layers.begin(), layers.end(),
                             [](const LayerEntry& a, const LayerEntry& b) { return a.name == b.name; }),
                 layers.end());
}

} // namespace

namespace {

// Builds the value where it lives.
void assign(Value& out, const VectorTileValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string_view>) {
                out.emplace<std::string>(v);
            } else {
                out.emplace<T>(v);
            }
        },
        value);
}

} // namespace

Value toValue(const VectorTileValue& value) {
    Value out;
    assign(out, value);
    return out;
}

VectorTileData::VectorTileData(std::shared_ptr<const std::string> data)
    : data_(std::move(data)) {}

std::unique_ptr<GeometryTileData> VectorTileData::clone() const {
    return std::make_unique<VectorTileData>(table_ ? table_->data : data_);
}

std::unique_ptr<GeometryTileLayer> VectorTileData::getLayer(const std::string& name) const {
    return getVectorTileLayer(name);
}

std::unique_ptr<VectorTileLayer> VectorTileData::getVectorTileLayer(std::string_view name) const {
    if (!table_) {
        auto table = std::make_shared<Table>();
        // The table holds the bytes from now on, and the layers hold the table; a tile that fails
        // keeps them, and the next call starts again.
        table->data = std::move(data_);
        try {
            walkLayers(*table);
        } catch (...) {
            data_ = std::move(table->data);
            throw;
        }
        table_ = std::move(table);
    }
    const auto found =
        std::lower_bound(table_->layers.begin(), table_->layers.end(), name,
                         [](const LayerEntry& layer, std::string_view n) { return layer.name < n; });
    if (found == table_->layers.end() || found->name != name) {
        return nullptr;
    }
    return std::make_unique<VectorTileLayer>(table_, *found);
}

VectorTileLayer::VectorTileLayer(std::shared_ptr<const VectorTileData::Table> table,
                                 const VectorTileData::LayerEntry& layer)
    : table_(std::move(table))
    , name_(layer.name)
    , message_(layer.message)
    , version_(layer.version)
    , extent_(layer.extent) {
    // The table takes every layer with a name; the rest is checked when the layer is asked for.
    if (!layer.hasExtent || !layer.hasVersion) {
        std::string message = "missing required field:";
        if (!layer.hasVersion) {
            message += " version ";
        }
        if (!layer.hasExtent) {
            message += " extent ";
        }
        throw std::runtime_error(message);
    }
    // Scaling by 8192 / 0 would turn every coordinate into NaN.
    if (extent_ == 0) {
        throw std::runtime_error("layer extent must not be 0");
    }
    const VectorTileData::Table& tables = *table_;
    features_ = std::span(tables.features).subspan(layer.firstFeature, layer.features);
    keys_ = std::span(tables.keys).subspan(layer.firstKey, layer.keys);
    values_ = std::span(tables.values).subspan(layer.firstValue, layer.values);
    firstKeys_ = std::span(tables.firstKeys).subspan(layer.firstKey, layer.keys);
    if (layer.keys > 16) {
        keyOrder_ = std::span(tables.keyOrder).subspan(layer.firstOrder, layer.keys);
    }
}

std::unique_ptr<GeometryTileFeature> VectorTileLayer::getFeature(std::size_t index) const {
    if (index >= features_.size()) {
        throw std::out_of_range("feature index out of range");
    }
    return std::make_unique<VectorTileFeature>(view(features_[index]), *this);
}

VectorTileFeature VectorTileLayer::featureAt(std::size_t index) const {
    if (index >= features_.size()) {
        throw std::out_of_range("feature index out of range");
    }
    return VectorTileFeature(view(features_[index]), *this);
}

std::string_view VectorTileLayer::key(std::size_t index) const {
    if (index >= keys_.size()) {
        throw std::out_of_range("key index out of range");
    }
    return text(index);
}

VectorTileValue VectorTileLayer::value(std::size_t index) const {
    if (index >= values_.size()) {
        throw std::out_of_range("value index out of range");
    }
    return decodeValue(view(values_[index]));
}

std::uint32_t VectorTileLayer::firstKeyOf(std::string_view wanted) const {
    const auto count = static_cast<std::uint32_t>(keys_.size());
    if (count <= 16) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (text(i) == wanted) {
                return i;
            }
        }
        return count;
    }
    // Among equal texts the smallest index sorts first.
    const auto found = std::lower_bound(keyOrder_.begin(), keyOrder_.end(), wanted,
                                        [this](std::uint32_t i, std::string_view t) {
                                            const std::string_view x = text(i);
                                            return x.size() != t.size() ? x.size() < t.size() : x < t;
                                        });
    return found != keyOrder_.end() && text(*found) == wanted ? *found : count;
}

template <class Seen, class Visit>
void VectorTileLayer::visitPairs(protozero::data_view tags, Seen&& seen, Visit&& visit) const {
    const std::size_t count = keys_.size();
    PackedVarints walk(tags);
    while (!walk.done()) {
        const std::uint32_t keyIndex = walk.next();
        if (walk.done()) {
            throw std::runtime_error("uneven number of feature tag ids");
        }
        const std::uint32_t valueIndex = walk.next();
        if (keyIndex >= count) {
            throw std::out_of_range("feature referenced out of range key");
        }
        if (valueIndex >= values_.size()) {
            throw std::out_of_range("feature referenced out of range value");
        }
        if (seen(firstKeys_[keyIndex])) {
            continue;
        }
        visit(text(keyIndex), decodeValue(view(values_[valueIndex])));
    }
}

template <class Visit> void VectorTileLayer::visitProperties(protozero::data_view tags, Visit&& visit) const {
    if (tags.empty()) {
        return;
    }
    const std::size_t count = keys_.size();
    if (count <= 64) {
        // The texts met so far, by their first indices, in a register.
        std::uint64_t met = 0;
        visitPairs(
            tags,
            [&met](std::uint32_t first) {
                const std::uint64_t bit = std::uint64_t{1} << first;
                const bool was = (met & bit) != 0;
                met |= bit;
                return was;
            },
            visit);
        return;
    }
    if (met_.size() != count) {
        met_.assign(count, 0);
        visits_ = 0;
    }
    if (++visits_ == 0) {
        std::fill(met_.begin(), met_.end(), 0);
        visits_ = 1;
    }
    visitPairs(
        tags,
        [this](std::uint32_t first) {
            std::uint32_t& met = met_[first];
            const bool was = met == visits_;
            met = visits_;
            return was;
        },
        visit);
}

VectorTileFeature::VectorTileFeature(protozero::data_view feature, const VectorTileLayer& layer)
    : layer_(&layer) {
    const FeatureFields fields = readFeature(feature);
    id_ = fields.id;
    hasID_ = fields.hasID;
    type_ = fields.type;
    tags_ = fields.tags;
    geometry_ = fields.geometry;
}

FeatureType VectorTileFeature::getType() const {
    return type_ < 4 ? static_cast<FeatureType>(type_) : FeatureType::Unknown;
}

std::optional<Value> VectorTileFeature::getValue(const std::string& key) const {
    // The key's text is looked up once; the pairs then compare first indices of texts.
    const std::uint32_t wanted = layer_->firstKeyOf(key);
    const std::size_t count = layer_->keys_.size();
    PackedVarints tags(tags_);
    while (!tags.done()) {
        const std::uint32_t keyIndex = tags.next();
        if (tags.done()) {
            throw std::runtime_error("uneven number of feature tag ids");
        }
        const std::uint32_t valueIndex = tags.next();
        if (valueIndex >= layer_->values_.size()) {
            throw std::runtime_error("feature referenced out of range value");
        }
        if (keyIndex >= count) {
            throw std::out_of_range("key index out of range");
        }
        if (layer_->firstKeys_[keyIndex] != wanted) {
            continue;
        }
        const VectorTileValue value = decodeValue(layer_->view(layer_->values_[valueIndex]));
        if (std::holds_alternative<NullValue>(value)) {
            return std::nullopt;
        }
        std::optional<Value> out(std::in_place);
        assign(*out, value);
        return out;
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
        layer_->visitProperties(tags_, [&properties](std::string_view key, const VectorTileValue& value) {
            // Each text comes once, so every entry is new.
            assign(properties.try_emplace(std::string(key)).first->second, value);
        });
        propertiesCache_ = std::move(properties);
    }
    return *propertiesCache_;
}

const std::vector<VectorTileProperty>&
VectorTileFeature::readProperties(std::vector<VectorTileProperty>& buffer) const {
    // Each pair takes two bytes at least, so that many slots take every property, written
    // without a capacity check each; slots the last feature left are written over, not made anew.
    if (buffer.size() < tags_.size() / 2) {
        buffer.resize(tags_.size() / 2);
    }
    VectorTileProperty* out = buffer.data();
    try {
        layer_->visitProperties(tags_, [&out](std::string_view key, const VectorTileValue& value) {
            *out++ = {key, value};
        });
    } catch (...) {
        buffer.clear();
        throw;
    }
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
    return buffer;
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

void VectorTileFeature::decodeGeometries(GeometryCollection& lines) const {
    const std::uint32_t extent = layer_->extent_;
    if (8192 % extent == 0) {
        decodeCommands(geometry_, type_, WholeFactor(8192 / extent), lines);
    } else {
        decodeCommands(geometry_, type_, FractionalScale{8192.0f / static_cast<float>(extent)}, lines);
    }
    if (layer_->version_ <= 1 && type_ == 3) {
        lines = normalizePolygonRings(lines);
    }
}

} // namespace vlr
