#pragma once

#include <span>

namespace vlr {

class Value;

// Space around a box, in the order top, right, bottom, left.
struct Padding {
    constexpr Padding() = default;
    constexpr explicit Padding(float all)
        : top(all)
        , right(all)
        , bottom(all)
        , left(all) {}
    constexpr Padding(float top_, float right_, float bottom_, float left_)
        : top(top_)
        , right(right_)
        , bottom(bottom_)
        , left(left_) {}
    // One to four values in the CSS manner; throws std::invalid_argument for any other count.
    explicit Padding(std::span<const float> values);

    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;

    // [top, right, bottom, left]
    Value serialize() const;

    friend bool operator==(const Padding&, const Padding&) = default;
};

} // namespace vlr
