#pragma once

#include <vlr/style/properties.hpp>

#include <array>
#include <string>
#include <tuple>
#include <vector>

// A layer type states its properties once, as lists of
//     X(Name, "style-name", Kind<ValueType>, default)
// in the alphabetical order of their names. From a list follow the property structs, the paint
// and layout records, the name table (through the records) and the named accessors of the layer
// class. Value types with commas are named by aliases (FloatPair, FloatQuad, FontStack).

namespace vlr::style {

using FloatPair = std::array<float, 2>;
using FloatQuad = std::array<float, 4>;
using DoubleTriple = std::array<double, 3>;
using StringList = std::vector<std::string>;

// A property whose constant strings turn "{name}" tokens into expressions over the feature.
template <class Kind> struct WithTokens : Kind { static constexpr bool ConvertTokens = true; };

} // namespace vlr::style

namespace vlr::style::detail {

struct EndOfProperties {};

template <template <class...> class Record, class Done, class... Rest> struct MakeRecord;
template <template <class...> class Record, class... Done>
struct MakeRecord<Record, std::tuple<Done...>, EndOfProperties> {
    using type = Record<Done...>;
};
template <template <class...> class Record, class... Done, class Next, class... Rest>
struct MakeRecord<Record, std::tuple<Done...>, Next, Rest...>
    : MakeRecord<Record, std::tuple<Done..., Next>, Rest...> {};

} // namespace vlr::style::detail

#define VLR_STYLE_PROPERTY_STRUCT(Name, key, Kind, defaultValue_)                                            \
    struct Name : Kind {                                                                                     \
        static constexpr const char* name = key;                                                             \
        static Kind::Type defaultValue() { return defaultValue_; }                                           \
    };

#define VLR_STYLE_PROPERTY_TYPE(Name, ...) Name,

// Declares the property structs of a list and `Record` as the record of all of them.
#define VLR_STYLE_PROPERTY_RECORD(Record, Kind, LIST)                                                        \
    LIST(VLR_STYLE_PROPERTY_STRUCT)                                                                          \
    using Record = ::vlr::style::detail::MakeRecord<                                                         \
        Kind, std::tuple<>, LIST(VLR_STYLE_PROPERTY_TYPE)::vlr::style::detail::EndOfProperties>::type;

#define VLR_STYLE_PAINT_ACCESSORS(Name, ...)                                                                 \
    const Name::Value& get##Name() const {                                                                   \
        return getPaint<Name>();                                                                             \
    }                                                                                                        \
    void set##Name(const Name::Value& value) {                                                               \
        setPaint<Name>(value);                                                                               \
    }                                                                                                        \
    const TransitionOptions& get##Name##Transition() const {                                                 \
        return getPaintTransition<Name>();                                                                   \
    }                                                                                                        \
    void set##Name##Transition(const TransitionOptions& options) {                                           \
        setPaintTransition<Name>(options);                                                                   \
    }

#define VLR_STYLE_LAYOUT_ACCESSORS(Name, ...)                                                                \
    const Name::Value& get##Name() const {                                                                   \
        return getLayout<Name>();                                                                            \
    }                                                                                                        \
    void set##Name(const Name::Value& value) {                                                               \
        setLayout<Name>(value);                                                                              \
    }
