#pragma once

#include <vlr/util/feature.hpp>
#include <vlr/util/geojson.hpp>

#include <rapidjson/fwd.h>

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vlr::style::conversion {

// The text of a failed conversion. One instance travels through a whole
// conversion; the last failing step's message is the one that stays.
struct ConversionError {
    std::string message;
};

// A read-only, type-erased JSON-like value: a table of operations and the
// backing's handle (a pointer into a parsed JSON document, or a Qt variant).
// It never owns a JSON document: the document must outlive every value made
// from it.
class GenericValue {
public:
    struct Storage {
        alignas(8) std::byte bytes[32];
    };

    using MemberFunction =
        std::function<std::optional<ConversionError>(const std::string& name, const GenericValue& value)>;

    // One constant table per backing; the slot order is fixed.
    struct Ops {
        void (*move)(Storage&& source, Storage& destination);
        void (*destroy)(Storage&);
        bool (*isUndefined)(const Storage&);
        bool (*isArray)(const Storage&);
        std::size_t (*arrayLength)(const Storage&);
        GenericValue (*arrayMember)(const Storage&, std::size_t index);
        bool (*isObject)(const Storage&);
        std::optional<GenericValue> (*objectMember)(const Storage&, const char* name);
        std::optional<ConversionError> (*eachMember)(const Storage&, const MemberFunction&);
        std::optional<bool> (*toBool)(const Storage&);
        std::optional<float> (*toNumber)(const Storage&);
        std::optional<double> (*toDouble)(const Storage&);
        std::optional<std::string> (*toString)(const Storage&);
        // The backing's own UTF-8 text of a string, valid as long as the backing; null in a table
        // whose backing holds its text in another form.
        std::optional<std::string_view> (*toStringView)(const Storage&);
        std::optional<Value> (*toValue)(const Storage&);
        std::optional<GeoJSON> (*toGeoJSON)(const Storage&, ConversionError&);
    };

    // Wraps a handle of the backing that ops belongs to.
    template <class Handle>
    GenericValue(const Ops& ops, Handle&& handle)
        : ops_(&ops) {
        using Stored = std::decay_t<Handle>;
        static_assert(sizeof(Stored) <= sizeof(Storage) && alignof(Stored) <= alignof(Storage));
        ::new (static_cast<void*>(storage_.bytes)) Stored(std::forward<Handle>(handle));
    }

    // A JSON-backed value; json must outlive it and every value taken from it.
    explicit GenericValue(const rapidjson::Value& json);

    GenericValue(GenericValue&& other) noexcept
        : ops_(other.ops_) {
        ops_->move(std::move(other.storage_), storage_);
    }
    GenericValue& operator=(GenericValue&& other) noexcept {
        if (this != &other) {
            ops_->destroy(storage_);
            ops_ = other.ops_;
            ops_->move(std::move(other.storage_), storage_);
        }
        return *this;
    }
    GenericValue(const GenericValue&) = delete;
    GenericValue& operator=(const GenericValue&) = delete;
    ~GenericValue() { ops_->destroy(storage_); }

    const Ops& ops() const { return *ops_; }
    const Storage& storage() const { return storage_; }

    // The handle of a value made with the table it belongs to.
    template <class Handle> static const Handle& handle(const Storage& storage) {
        return *std::launder(reinterpret_cast<const Handle*>(storage.bytes));
    }
    template <class Handle> static Handle& handle(Storage& storage) {
        return *std::launder(reinterpret_cast<Handle*>(storage.bytes));
    }

private:
    const Ops* ops_;
    Storage storage_;
};

// The table behind values made from parsed JSON.
extern const GenericValue::Ops JSONValueOps;

// The parsed JSON a value of that table stands for; null for a value of another backing.
const rapidjson::Value* jsonOf(const GenericValue& value);

inline bool isUndefined(const GenericValue& v) {
    return v.ops().isUndefined(v.storage());
}
inline bool isArray(const GenericValue& v) {
    return v.ops().isArray(v.storage());
}
// Call only on arrays.
inline std::size_t arrayLength(const GenericValue& v) {
    return v.ops().arrayLength(v.storage());
}
// The index must be below arrayLength.
inline GenericValue arrayMember(const GenericValue& v, std::size_t index) {
    return v.ops().arrayMember(v.storage(), index);
}
inline bool isObject(const GenericValue& v) {
    return v.ops().isObject(v.storage());
}
inline std::optional<GenericValue> objectMember(const GenericValue& v, const char* name) {
    return v.ops().objectMember(v.storage(), name);
}
// A member that is there and not null: converters read a null member as an absent one.
inline std::optional<GenericValue> presentMember(const GenericValue& v, const char* name) {
    std::optional<GenericValue> member = objectMember(v, name);
    if (member && isUndefined(*member)) {
        return std::nullopt;
    }
    return member;
}
// Visits the members in the value's own order; stops at the first error the
// function returns and hands it back.
inline std::optional<ConversionError> eachMember(const GenericValue& v,
                                                 const GenericValue::MemberFunction& fn) {
    return v.ops().eachMember(v.storage(), fn);
}
inline std::optional<bool> toBool(const GenericValue& v) {
    return v.ops().toBool(v.storage());
}
inline std::optional<float> toNumber(const GenericValue& v) {
    return v.ops().toNumber(v.storage());
}
inline std::optional<double> toDouble(const GenericValue& v) {
    return v.ops().toDouble(v.storage());
}
inline std::optional<std::string> toString(const GenericValue& v) {
    return v.ops().toString(v.storage());
}
// The text of a string without a copy where the backing can lend it; else the copy is kept in scratch.
inline std::optional<std::string_view> toStringView(const GenericValue& v, std::string& scratch) {
    if (v.ops().toStringView) {
        return v.ops().toStringView(v.storage());
    }
    std::optional<std::string> text = toString(v);
    if (!text) {
        return std::nullopt;
    }
    scratch = std::move(*text);
    return std::string_view(scratch);
}
inline std::optional<Value> toValue(const GenericValue& v) {
    return v.ops().toValue(v.storage());
}
// On failure the reader's message goes into error.
inline std::optional<GeoJSON> toGeoJSON(const GenericValue& v, ConversionError& error) {
    return v.ops().toGeoJSON(v.storage(), error);
}

// The kind name used in messages: "null", "array", "object", "string",
// "boolean" or "number".
std::string typeNameOf(const GenericValue& value);

// Reads GeoJSON text; a syntax error or invalid GeoJSON fills error.
std::optional<GeoJSON> parseGeoJSON(const std::string& text, ConversionError& error);

// Converters never throw: they answer nothing and set error.message.
template <class T, class Enable = void> struct Converter;

template <class T, class... Args>
std::optional<T> convert(const GenericValue& value, ConversionError& error, Args&&... args) {
    return Converter<T>()(value, error, std::forward<Args>(args)...);
}

} // namespace vlr::style::conversion
