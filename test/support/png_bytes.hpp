#pragma once

#include <vlr/util/size.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vlr::test {

// A PNG of the RGBA pixels (straight alpha, top row first) as Qt writes it.
std::string encodePNG(Size size, const std::vector<std::uint8_t>& rgba);

// A PNG whose header declares the size while its image data is a few bytes of nothing: readers
// that trust the header before decoding see the size; decoding it fails.
std::string pngHeaderOnly(Size declared);

} // namespace vlr::test
