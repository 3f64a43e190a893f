/*
 * Defines the property values, identifiers and records that describe map features. A value is a
 * variant that can hold arrays and maps of further values, so properties nest to any depth, and
 * comparing features compares whole trees.
 */
#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vlr {

// Stands first in the variants below, which makes null their default state.
struct NullValue {
    friend constexpr bool operator==(NullValue, NullValue) { return true; }
};

// Declared ahead because the variant names containers of Value before the class is complete.
class Value;

using ValueBase = std::variant<NullValue, bool, std::uint64_t, std::int64_t, double, std::string,
                               std::vector<Value>, std::unordered_map<std::string, Value>>;

// A feature property value. A default-constructed value is null.
class Value : public ValueBase {
public:
    using ValueBase::ValueBase;
    using ValueBase::operator=;

    Value() = default;

    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    // Throws std::bad_variant_access if another type is held, while getIf returns null. Signed and
    // unsigned integers are distinct types here, so they must be asked for exactly.
    template <class T> const T& get() const { return std::get<T>(*this); }
    template <class T> T& get() { return std::get<T>(*this); }
    template <class T> const T* getIf() const { return std::get_if<T>(this); }
    template <class T> T* getIf() { return std::get_if<T>(this); }

    friend bool operator==(const Value& a, const Value& b) {
        // The casts select the variant's comparison; without them this operator would call itself.
        return static_cast<const ValueBase&>(a) == static_cast<const ValueBase&>(b);
    }
};

using ValueArray = std::vector<Value>;
using PropertyMap = std::unordered_map<std::string, Value>;

using FeatureIdentifier = std::variant<NullValue, std::uint64_t, std::int64_t, double, std::string>;

struct GeoJSONFeature {
    Geometry geometry;
    PropertyMap properties;
    FeatureIdentifier id;

    friend bool operator==(const GeoJSONFeature&, const GeoJSONFeature&) = default;
};

// A queried or converted feature; the source, source layer and state are
// filled in by whoever knows them.
struct Feature {
    Geometry geometry;
    PropertyMap properties;
    FeatureIdentifier id;
    std::string source;
    std::string sourceLayer;
    PropertyMap state;

    friend bool operator==(const Feature&, const Feature&) = default;
};

} // namespace vlr
