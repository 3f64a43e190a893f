/*
 * Keeps four corners and a decoded picture in an immutable state object, and replaces that object
 * whole whenever either changes. A URL set on the source is requested by startLoading, and the
 * answer is decoded in onResponse, which publishes the new state and then tells the observer. The
 * request and the loaded flag together decide whether a load may start.
 */
#include <vlr/style/sources/image_source.hpp>

#include <vlr/platform/image.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/source_observer.hpp>

#include <stdexcept>

namespace vlr::style {

ImageSource::Impl::Impl(std::string id_, const std::array<LatLng, 4>& coordinates_)
    : Source::Impl(SourceType::Image, std::move(id_))
    , coordinates(coordinates_) {}

ImageSource::Impl::Impl(const Impl& other, const std::array<LatLng, 4>& coordinates_)
    : Source::Impl(other)
    , coordinates(coordinates_)
    , image(other.image) {}

ImageSource::Impl::Impl(const Impl& other, std::shared_ptr<const PremultipliedImage> image_)
    : Source::Impl(other)
    , coordinates(other.coordinates)
    , image(std::move(image_)) {}

ImageSource::ImageSource(std::string id, const std::array<LatLng, 4>& coordinates)
    : Source(makeImmutable<Impl>(std::move(id), coordinates)) {}

ImageSource::~ImageSource() {
    // Done before any member is destroyed, so a weak pointer cannot lead to a half-destroyed
    // source.
    weakFactory_.invalidateWeakPtrs();
}

const ImageSource::Impl& ImageSource::impl() const {
    return static_cast<const Impl&>(*baseImpl);
}

std::array<LatLng, 4> ImageSource::getCoordinates() const {
    return impl().coordinates;
}

void ImageSource::setCoordinates(const std::array<LatLng, 4>& coordinates) {
    // A fresh object rather than an edit in place, so whoever still holds the old state keeps
    // seeing the old corners.
    baseImpl = makeImmutable<Impl>(impl(), coordinates);
    observer->onSourceChanged(*this);
}

void ImageSource::setURL(const std::string& url) {
    url_ = url;
    // Nothing has been started yet, so the next startLoading simply picks up the new URL.
    if (!loaded && !request_) {
        return;
    }
    loaded = false;
    // A request left here would make startLoading return early, and its answer would bring the old
    // URL's picture.
    request_.reset();
    observer->onSourceDescriptionChanged(*this);
}

bool ImageSource::acceptsLayerType(const LayerTypeInfo& typeInfo) const {
    return typeInfo.tileKind == LayerTypeInfo::TileKind::Raster;
}

void ImageSource::startLoading(FileSource& fileSource) {
    // With nothing to fetch the source counts as loaded at once, without a call to the observer.
    if (!url_) {
        loaded = true;
        return;
    }
    if (request_ || loaded) {
        return;
    }
    // Destroying the request cancels it, so no answer reaches a destroyed source.
    request_ = fileSource.request(Resource::image(*url_),
                                  [this](const Response& response) { onResponse(response); });
}

void ImageSource::onResponse(const Response& response) {
    const std::string* data = loadedData(response, "unexpectedly empty image url");
    if (!data) {
        return;
    }
    try {
        // A decoding failure throws before the state is replaced, so an earlier picture stays in
        // place.
        auto image = std::make_shared<const PremultipliedImage>(platform::decodeImage(*data));
        baseImpl = makeImmutable<Impl>(impl(), std::move(image));
    } catch (...) {
        observer->onSourceError(*this, std::current_exception());
    }
    // Loaded even without a picture, so that one bad picture does not hold up the style.
    loaded = true;
    observer->onSourceLoaded(*this);
}

} // namespace vlr::style
