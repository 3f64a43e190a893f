#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vlr::style::expression {

namespace type {

struct NullType {
    bool operator==(const NullType&) const = default;
};
struct NumberType {
    bool operator==(const NumberType&) const = default;
};
struct BooleanType {
    bool operator==(const BooleanType&) const = default;
};
struct StringType {
    bool operator==(const StringType&) const = default;
};
struct ColorType {
    bool operator==(const ColorType&) const = default;
};
struct PaddingType {
    bool operator==(const PaddingType&) const = default;
};
struct VariableAnchorOffsetCollectionType {
    bool operator==(const VariableAnchorOffsetCollectionType&) const = default;
};
struct ObjectType {
    bool operator==(const ObjectType&) const = default;
};
struct ValueType {
    bool operator==(const ValueType&) const = default;
};
struct CollatorType {
    bool operator==(const CollatorType&) const = default;
};
struct FormattedType {
    bool operator==(const FormattedType&) const = default;
};
struct ErrorType {
    bool operator==(const ErrorType&) const = default;
};
struct ImageType {
    bool operator==(const ImageType&) const = default;
};

struct Array;

} // namespace type

// The static type of an expression and the computed type of a value.
using ValueType = std::variant<type::NullType, type::NumberType, type::BooleanType, type::StringType,
                               type::ColorType, type::PaddingType, type::VariableAnchorOffsetCollectionType,
                               type::ObjectType, type::ValueType, type::Array, type::CollatorType,
                               type::FormattedType, type::ErrorType, type::ImageType>;

namespace type {

// The item type never changes once made, so copies share it and array types stay plain values;
// a plain item type is one shared instance, and making or copying such an array allocates nothing.
// There is deliberately no move: a moved-from array would have no item type to print or compare.
struct Array {
    explicit Array(expression::ValueType itemType, std::optional<std::uint64_t> N = std::nullopt);
    Array(const Array& other);
    Array& operator=(const Array& other);
    ~Array();

    // Beware: Array(anotherArray) copies; wrap an array item type in a ValueType first.
    const expression::ValueType& itemType() const { return *itemType_; }
    const std::optional<std::uint64_t>& N() const { return N_; }

    bool operator==(const Array& other) const;

private:
    std::shared_ptr<const expression::ValueType> itemType_;
    std::optional<std::uint64_t> N_;
};

inline constexpr NullType Null{};
inline constexpr NumberType Number{};
inline constexpr BooleanType Boolean{};
inline constexpr StringType String{};
inline constexpr ColorType Color{};
inline constexpr PaddingType Padding{};
inline constexpr VariableAnchorOffsetCollectionType VariableAnchorOffsetCollection{};
inline constexpr ObjectType Object{};
inline constexpr type::ValueType Value{};
inline constexpr CollatorType Collator{};
inline constexpr FormattedType Formatted{};
inline constexpr ErrorType Error{};
inline constexpr ImageType Image{};

} // namespace type

std::string toString(const ValueType& type);

// Whether a value of type `actual` may stand where `expected` is required.
bool isSubtype(const ValueType& expected, const ValueType& actual);
// Absent when isSubtype holds, else the message saying so.
std::optional<std::string> subtypeMismatch(const ValueType& expected, const ValueType& actual);

template <class T> bool isType(const ValueType& type) {
    return std::holds_alternative<T>(type);
}

} // namespace vlr::style::expression
