/*
 * Gives a variant of the three document kinds member accessors, so that callers can test the kind
 * before reading it.
 */
#pragma once

#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>

#include <variant>
#include <vector>

namespace vlr {

using FeatureCollection = std::vector<GeoJSONFeature>;

using GeoJSONBase = std::variant<Geometry, GeoJSONFeature, FeatureCollection>;

// A whole GeoJSON document: a bare geometry, one feature or a collection.
class GeoJSON : public GeoJSONBase {
public:
    using GeoJSONBase::GeoJSONBase;
    using GeoJSONBase::operator=;

    GeoJSON() = default;

    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    // Throws std::bad_variant_access when another alternative is held; getIf returns null instead.
    template <class T> const T& get() const { return std::get<T>(*this); }
    template <class T> const T* getIf() const { return std::get_if<T>(this); }

    friend bool operator==(const GeoJSON& a, const GeoJSON& b) {
        // The casts select the variant's own comparison; without them this operator would call
        // itself.
        return static_cast<const GeoJSONBase&>(a) == static_cast<const GeoJSONBase&>(b);
    }
};

} // namespace vlr
