/*
 * Lets GenericValue work on RapidJSON values by filling its table of operations, and adds a lookup
 * of several members at once and a GeoJSON text parser. The storage of a wrapped value is just a
 * pointer to the RapidJSON value, so the document has to outlive every wrapper and every string
 * view taken from it. Type mismatches mostly come back as empty optionals; exceptions from the
 * GeoJSON reader are turned into a ConversionError.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/conversion/geojson.hpp>
#include <vlr/style/conversion/present_members.hpp>
#include <vlr/util/string.hpp>

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>

namespace vlr::style::conversion {
namespace {

using Storage = GenericValue::Storage;

const rapidjson::Value& json(const Storage& storage) {
    return *GenericValue::handle<const rapidjson::Value*>(storage);
}

GenericValue wrap(const rapidjson::Value& value) {
    return GenericValue(value);
}

// Only the pointer is copied, into raw storage by placement new. It owns nothing, so the source
// needs no reset and destroyHandle has nothing to release.
void moveHandle(Storage&& source, Storage& destination) {
    ::new (static_cast<void*>(destination.bytes))
        const rapidjson::Value*(GenericValue::handle<const rapidjson::Value*>(source));
}

void destroyHandle(Storage&) {}

bool isUndefined(const Storage& s) {
    return json(s).IsNull();
}

bool isArray(const Storage& s) {
    return json(s).IsArray();
}

std::size_t arrayLength(const Storage& s) {
    return json(s).IsArray() ? json(s).Size() : 0;
}

// The caller has to make sure that this is an array and that index is below arrayLength, since
// RapidJSON merely asserts both.
GenericValue arrayMember(const Storage& s, std::size_t index) {
    return wrap(json(s)[static_cast<rapidjson::SizeType>(index)]);
}

bool isObject(const Storage& s) {
    return json(s).IsObject();
}

std::optional<GenericValue> objectMember(const Storage& s, const char* name) {
    const rapidjson::Value& value = json(s);
    if (!value.IsObject()) {
        return std::nullopt;
    }
    // The first member of that name. Lengths and first bytes tell most names apart before a
    // comparison of the whole name is called for.
    const std::size_t length = std::strlen(name);
    for (const auto& member : value.GetObject()) {
        const char* text = member.name.GetString();
        if (member.name.GetStringLength() == length && (length == 0 || text[0] == name[0]) &&
            std::memcmp(text, name, length) == 0) {
            return wrap(member.value);
        }
    }
    return std::nullopt;
}

std::optional<ConversionError> eachMember(const Storage& s, const GenericValue::MemberFunction& fn) {
    const rapidjson::Value& value = json(s);
    if (!value.IsObject()) {
        return std::nullopt;
    }
    // One buffer for every name: long property names would each allocate.
    std::string name;
    // The name passed to fn is overwritten on the next round, so fn must copy it to keep it. The
    // first error fn returns ends the walk.
    for (const auto& member : value.GetObject()) {
        name.assign(member.name.GetString(), member.name.GetStringLength());
        if (std::optional<ConversionError> error = fn(name, wrap(member.value))) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<bool> toBool(const Storage& s) {
    if (!json(s).IsBool()) {
        return std::nullopt;
    }
    return json(s).GetBool();
}

std::optional<float> toNumber(const Storage& s) {
    if (!json(s).IsNumber()) {
        return std::nullopt;
    }
    // 1e39 exceeds the largest float, about 3.4e38, and gives infinity. NaN fails the comparison
    // below and passes through the cast as NaN.
    const double number = json(s).GetDouble();
    // Narrowing a double beyond the float range is undefined; saturate the
    // way the hardware would.
    if (std::abs(number) > std::numeric_limits<float>::max()) {
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
}

std::optional<double> toDouble(const Storage& s) {
    if (!json(s).IsNumber()) {
        return std::nullopt;
    }
    return json(s).GetDouble();
}

std::optional<std::string> toString(const Storage& s) {
    if (!json(s).IsString()) {
        return std::nullopt;
    }
    return std::string(json(s).GetString(), json(s).GetStringLength());
}

// The view points into the document's memory, unlike the copy that toString makes.
std::optional<std::string_view> toStringView(const Storage& s) {
    if (!json(s).IsString()) {
        return std::nullopt;
    }
    return std::string_view(json(s).GetString(), json(s).GetStringLength());
}

// Null and false both give false, and arrays and objects give nothing. Testing unsigned before
// signed makes 5 unsigned, -5 signed and 5.0 a double, the same split the GeoJSON reader uses.
std::optional<Value> toValue(const Storage& s) {
    const rapidjson::Value& value = json(s);
    switch (value.GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType:
        return Value(false);
    case rapidjson::kTrueType:
        return Value(true);
    case rapidjson::kStringType:
        return Value(std::string(value.GetString(), value.GetStringLength()));
    case rapidjson::kNumberType:
        if (value.IsUint64()) {
            return Value(value.GetUint64());
        }
        if (value.IsInt64()) {
            return Value(value.GetInt64());
        }
        return Value(value.GetDouble());
    case rapidjson::kArrayType:
    case rapidjson::kObjectType:
        break;
    }
    return std::nullopt;
}

// The boundary between the two error styles: geojson::parse throws, and its message is handed on
// through error.
std::optional<GeoJSON> toGeoJSON(const Storage& s, ConversionError& error) {
    try {
        return geojson::parse(json(s));
    } catch (const std::exception& e) {
        error.message = e.what();
        return std::nullopt;
    }
}

} // namespace

// The entries are matched by position, so their order has to follow the fields of Ops. The table's
// address also serves as the mark by which jsonOf recognizes values backed by RapidJSON.
const GenericValue::Ops JSONValueOps = {
    moveHandle, destroyHandle, isUndefined, isArray,  arrayLength, arrayMember,  isObject, objectMember,
    eachMember, toBool,        toNumber,    toDouble, toString,    toStringView, toValue,  toGeoJSON,
};

GenericValue::GenericValue(const rapidjson::Value& value)
    : GenericValue(JSONValueOps, &value) {}

// Fills members[i] for names[i], so members must be at least as long and should start out empty,
// as slots without a match are not written. There may be at most 64 names, one per bit of seen.
// Values not backed by RapidJSON are looked up one name at a time.
void presentMembers(const GenericValue& v, std::span<const std::string_view> names,
                    std::span<std::optional<GenericValue>> members) {
    const rapidjson::Value* object = jsonOf(v);
    if (!object) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            members[i] = presentMember(v, std::string(names[i]).c_str());
        }
        return;
    }
    if (!object->IsObject()) {
        return;
    }
    // The lengths of the names sought pass over most other members with one test.
    std::uint64_t lengths = 0;
    // For the names id and type, bits 2 and 4 are set, so a member called properties, with length
    // 10, is skipped at once. Length 66 shares bit 2 with length 2, which is why the full length
    // is compared again below.
    for (const std::string_view name : names) {
        lengths |= std::uint64_t{1} << (name.size() & 63);
    }
    // Only the first member of a name counts, null or not.
    std::uint64_t seen = 0;
    for (const auto& member : object->GetObject()) {
        const std::size_t length = member.name.GetStringLength();
        if ((lengths >> (length & 63) & 1) == 0) {
            continue;
        }
        const char* text = member.name.GetString();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].size() == length && (length == 0 || names[i][0] == text[0]) &&
                std::memcmp(names[i].data(), text, length) == 0) {
                // The name is marked as seen before the null test, so {"buffer": null, "buffer":
                // 8} leaves the slot empty.
                if ((seen >> i & 1) == 0) {
                    seen |= std::uint64_t{1} << i;
                    if (!member.value.IsNull()) {
                        members[i].emplace(member.value);
                    }
                }
                break;
            }
        }
    }
}

const rapidjson::Value* jsonOf(const GenericValue& value) {
    return &value.ops() == &JSONValueOps ? &json(value.storage()) : nullptr;
}

std::optional<GeoJSON> parseGeoJSON(const std::string& text, ConversionError& error) {
    rapidjson::Document document;
    // Iterative, so that deeply nested text cannot exhaust the stack; the
    // encoding is checked, so that no invalid UTF-8 reaches feature
    // properties or error texts; coordinates read as their nearest double,
    // which the fast default misses by an ulp or two.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                   rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (document.HasParseError()) {
        error.message = util::formatJSONParseError(document);
        return std::nullopt;
    }
    // The document dies on return, which is fine because the GeoJSON model holds its own copies of
    // strings and numbers.
    return toGeoJSON(GenericValue(document), error);
}

} // namespace vlr::style::conversion
