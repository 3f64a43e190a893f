#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vlr {

class Value;

// An RGBA colour with components in [0, 1]; r, g and b are premultiplied by a.
class Color {
public:
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_)
        : r(r_)
        , g(g_)
        , b(b_)
        , a(a_) {}

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    // A CSS colour text; nothing when it names no colour.
    static std::optional<Color> parse(std::string_view text);

    // Straight (not premultiplied) R, G, B in 0-255 and A rounded to two decimals.
    std::array<double, 4> toArray() const;
    // "rgba(R,G,B,A)" from toArray.
    std::string stringify() const;
    // {"r", "g", "b", "a"} with the stored, premultiplied components.
    Value toObject() const;
    // ["rgba", R, G, B, A] from toArray.
    Value serialize() const;

    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace vlr
