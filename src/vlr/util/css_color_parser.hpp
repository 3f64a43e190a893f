#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vlr::util {

// A colour as CSS writes it: straight (not premultiplied) bytes and an alpha in [0, 1].
struct CSSColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    float a = 1.0f;

    friend bool operator==(const CSSColor&, const CSSColor&) = default;
};

// Reads a CSS colour: a colour keyword, "transparent", #rgb, #rrggbb, or one of rgb(), rgba(), hsl()
// and hsla(). Spaces are ignored and the text is case-insensitive. Independent of the process locale.
std::optional<CSSColor> parseCSSColor(std::string_view text);

} // namespace vlr::util
