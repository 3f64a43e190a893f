#pragma once

#include <vlr/style/image.hpp>
#include <vlr/util/immutable.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>

namespace vlr {

// Style images by id.
using ImageMap = boost::unordered_flat_map<std::string, Immutable<style::Image::Impl>>;
// Per image id, how many updates kept the image's size.
using ImageVersionMap = boost::unordered_flat_map<std::string, std::uint32_t>;

} // namespace vlr
