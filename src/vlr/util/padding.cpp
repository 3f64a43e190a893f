/*
 * Expands a list of one to four lengths into four sides and serializes all four, so a shorthand
 * comes back in its long form.
 */
#include <vlr/util/padding.hpp>

#include <vlr/util/feature.hpp>

#include <stdexcept>

namespace vlr {

Padding::Padding(std::span<const float> values) {
    switch (values.size()) {
    case 1:
        top = right = bottom = left = values[0];
        break;
    case 2:
        top = bottom = values[0];
        right = left = values[1];
        break;
    case 3:
        // {1, 2, 3} gives top 1, right and left 2, bottom 3.
        top = values[0];
        right = left = values[1];
        bottom = values[2];
        break;
    case 4:
        top = values[0];
        right = values[1];
        bottom = values[2];
        left = values[3];
        break;
    default:
        // An empty list ends here too.
        throw std::invalid_argument("Padding must have between 1 and 4 elements");
    }
}

Value Padding::serialize() const {
    return ValueArray{static_cast<double>(top), static_cast<double>(right), static_cast<double>(bottom),
                      static_cast<double>(left)};
}

} // namespace vlr
