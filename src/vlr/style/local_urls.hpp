#pragma once

#include <optional>
#include <string>

namespace vlr::style {

// Whether a style from this URL came over the network (http or https).
bool isNetworkURL(const std::string& url);

// The first URL of the style document (a source's url, tiles or data, an image source's url,
// a sprite, the glyphs) that reads this machine's files: "file://", "mbtiles://" or
// "pmtiles://file://". None for a document without one or one that does not parse.
std::optional<std::string> findLocalURL(const std::string& styleJSON);

} // namespace vlr::style
