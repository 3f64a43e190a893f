/*
 * Builds array types, prints types and decides whether one type may stand in for another.
 * Printing, equality and the subtype test all recurse through the item type of arrays, so nested
 * arrays are handled to their full depth. The mismatch message is built from the printed names,
 * and only after the subtype test has failed.
 */
#include <vlr/style/expression/type.hpp>

#include <array>
#include <type_traits>

namespace vlr::style::expression {

namespace type {

namespace {

std::shared_ptr<const expression::ValueType> sharedItemType(expression::ValueType&& itemType) {
    return std::visit(
        [&](const auto& item) -> std::shared_ptr<const expression::ValueType> {
            using Item = std::decay_t<decltype(item)>;
            // An array item carries its own item type and length, so it needs an object of its
            // own. The other alternatives have no state, and each instantiation of this lambda
            // keeps one static instance for its type.
            if constexpr (std::is_same_v<Item, Array>) {
                return std::make_shared<const expression::ValueType>(std::move(itemType));
            } else {
                static const auto shared = std::make_shared<const expression::ValueType>(Item{});
                return shared;
            }
        },
        itemType);
}

} // namespace

Array::Array(expression::ValueType itemType, std::optional<std::uint64_t> N)
    : itemType_(sharedItemType(std::move(itemType)))
    , N_(N) {}

Array::Array(const Array& other) = default;

Array& Array::operator=(const Array& other) = default;

Array::~Array() = default;

bool Array::operator==(const Array& other) const {
    // Item types are compared by value, not by pointer. An unset length differs from a set one, so
    // array<number> and array<number, 3> are unequal.
    return *itemType_ == *other.itemType_ && N_ == other.N_;
}

} // namespace type

namespace {

struct Namer {
    std::string operator()(const type::NullType&) const { return "null"; }
    std::string operator()(const type::NumberType&) const { return "number"; }
    std::string operator()(const type::BooleanType&) const { return "boolean"; }
    std::string operator()(const type::StringType&) const { return "string"; }
    std::string operator()(const type::ColorType&) const { return "color"; }
    std::string operator()(const type::PaddingType&) const { return "padding"; }
    std::string operator()(const type::VariableAnchorOffsetCollectionType&) const {
        return "variableAnchorOffsetCollection";
    }
    std::string operator()(const type::ObjectType&) const { return "object"; }
    std::string operator()(const type::ValueType&) const { return "value"; }
    std::string operator()(const type::CollatorType&) const { return "collator"; }
    std::string operator()(const type::FormattedType&) const { return "formatted"; }
    std::string operator()(const type::ErrorType&) const { return "error"; }
    std::string operator()(const type::ImageType&) const { return "resolvedImage"; }
    std::string operator()(const type::Array& array) const {
        // A length is printed even for untyped items: "array<value, 2>" with a length, but plain
        // "array" without one.
        if (array.N()) {
            return "array<" + toString(array.itemType()) + ", " + std::to_string(*array.N()) + ">";
        }
        if (isType<type::ValueType>(array.itemType())) {
            return "array";
        }
        return "array<" + toString(array.itemType()) + ">";
    }
};

std::string mismatchText(const ValueType& expected, const ValueType& actual) {
    return "Expected " + toString(expected) + " but found " + toString(actual) + " instead.";
}

} // namespace

std::string toString(const ValueType& type) {
    return std::visit(Namer{}, type);
}

bool isSubtype(const ValueType& expected, const ValueType& actual) {
    // An error type fits everywhere, so it never produces a mismatch message.
    if (isType<type::ErrorType>(actual)) {
        return true;
    }
    if (const auto* expectedArray = std::get_if<type::Array>(&expected)) {
        const auto* actualArray = std::get_if<type::Array>(&actual);
        if (!actualArray) {
            return false;
        }
        // An empty array has the type array<value, 0>, which would fail against array<string> by
        // item type. Skipping the item test lets it through, while the length test below still
        // rejects it for array<string, 3>.
        const bool emptyUntyped =
            actualArray->N() && *actualArray->N() == 0 && isType<type::ValueType>(actualArray->itemType());
        if (!emptyUntyped && !isSubtype(expectedArray->itemType(), actualArray->itemType())) {
            return false;
        }
        // An expected type without a length takes arrays of any length; one with a length rejects
        // an actual type whose length is unknown.
        return !expectedArray->N() || expectedArray->N() == actualArray->N();
    }
    if (isType<type::ValueType>(expected)) {
        if (isType<type::ValueType>(actual)) {
            return true;
        }
        // The array member recurses into this same test, so array<array<number>> fits value too.
        // Collators and variable anchor offset collections are not listed and therefore do not
        // fit.
        static const std::array<ValueType, 10> members = {
            type::Null,  type::Boolean, type::Number,    type::String, type::Object,
            type::Color, type::Padding, type::Formatted, type::Image,  type::Array(type::Value)};
        for (const auto& member : members) {
            if (isSubtype(member, actual)) {
                return true;
            }
        }
        return false;
    }
    return expected == actual;
}

std::optional<std::string> subtypeMismatch(const ValueType& expected, const ValueType& actual) {
    if (isSubtype(expected, actual)) {
        return std::nullopt;
    }
    return mismatchText(expected, actual);
}

} // namespace vlr::style::expression
