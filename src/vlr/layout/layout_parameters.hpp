#pragma once

#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/sprite/image_request.hpp>

#include <set>
#include <string>

namespace vlr {

// What the tile worker hands to a new layout: the group's bucket parameters,
// the parse's image needs to add to, and the image ids the style holds. The
// parse owns all three; the layout keeps none of the references.
struct LayoutParameters {
    const BucketParameters& bucketParameters;
    ImageDependencies& imageDependencies;
    const std::set<std::string>& availableImages;
};

} // namespace vlr
