#pragma once

#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/sprite/image_request.hpp>
#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph_dependencies.hpp>

#include <memory>
#include <set>
#include <string>

namespace vlr {

// What the tile worker hands to a new layout: the group's bucket parameters,
// the parse's image and glyph needs to add to, the image ids the style holds
// and the glyph manager's font faces. The parse owns the referenced ones; the
// layout keeps none of the references.
struct LayoutParameters {
    const BucketParameters& bucketParameters;
    ImageDependencies& imageDependencies;
    const std::set<std::string>& availableImages;
    // Null for layouts that need no glyphs.
    GlyphDependencies* glyphDependencies = nullptr;
    std::shared_ptr<const FontFaces> fontFaces = nullptr;
};

} // namespace vlr
