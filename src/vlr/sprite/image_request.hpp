#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>

namespace vlr {

// How a layout uses an image: 0 as an icon, anything else as a pattern.
enum class ImageType : std::uint8_t {
    Icon = 0,
    Pattern = 1,
};

// The images a tile's layouts need, by id.
using ImageDependencies = boost::unordered_flat_map<std::string, ImageType>;

// One request of a tile; the correlation id comes back with the answer.
struct ImageRequest {
    ImageDependencies dependencies;
    std::uint64_t correlationID = 0;
};

} // namespace vlr
