#pragma once

#include <vlr/style/expression/value.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace vlr::style::expression {

// The first position of each null, boolean, number and string element of an
// array, for searching a constant array in constant time. Answers exactly as
// a linear search by value equality would: NaN is never found, -0 and 0 are
// the same number, and elements of other kinds (arrays, objects, colours...)
// equal no needle of these four kinds.
class ValueLookup {
public:
    explicit ValueLookup(const ValueArray& elements);

    // The smallest position holding an element equal to the needle, or
    // nothing. Needles of other kinds are never found.
    std::optional<std::size_t> find(const Value& needle) const;

private:
    boost::unordered_flat_map<std::string, std::size_t> strings_;
    boost::unordered_flat_map<double, std::size_t> numbers_;
    std::optional<std::size_t> null_;
    std::optional<std::size_t> true_;
    std::optional<std::size_t> false_;
};

} // namespace vlr::style::expression
