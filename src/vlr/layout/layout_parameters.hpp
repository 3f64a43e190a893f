#pragma once

#include <vlr/renderer/bucket_parameters.hpp>
#include <vlr/sprite/image_request.hpp>
#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph_dependencies.hpp>

#include <memory>
#include <set>
#include <string>

namespace vlr {

// What the tile worker hands to a new layout: it reads the first two and collects into the
// dependencies what the tile must fetch before the layout can finish.
struct LayoutParameters {
    const BucketParameters& bucketParameters;
    std::shared_ptr<const FontFaces> fontFaces;
    GlyphDependencies& glyphDependencies;
    ImageDependencies& imageDependencies;
    const std::set<std::string>& availableImages;
};

} // namespace vlr
