#pragma once

#include <vlr/style/source.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/image.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace vlr {
class AsyncRequest;
class Response;
} // namespace vlr

namespace vlr::style {

// One picture placed between four corners on the map, drawn by raster layers. The picture is
// fetched and decoded on the map's thread.
class ImageSource final : public Source {
public:
    class Impl;

    // The corners in the order of the style's "coordinates".
    ImageSource(std::string id, const std::array<LatLng, 4>& coordinates);
    ~ImageSource() override;

    // Keeps the picture and the loaded state.
    void setCoordinates(const std::array<LatLng, 4>& coordinates);
    std::array<LatLng, 4> getCoordinates() const;

    // Loaded by the next startLoading; a source that is loaded or loading starts again.
    void setURL(const std::string& url);
    const std::optional<std::string>& getURL() const { return url_; }

    const Impl& impl() const;

    void startLoading(FileSource& fileSource) override;
    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

private:
    void onResponse(const Response& response);

    std::optional<std::string> url_;
    std::unique_ptr<AsyncRequest> request_;
    util::WeakPtrFactory<Source> weakFactory_{this};
};

class ImageSource::Impl final : public Source::Impl {
public:
    Impl(std::string id, const std::array<LatLng, 4>& coordinates_);
    Impl(const Impl& other, const std::array<LatLng, 4>& coordinates_);
    Impl(const Impl& other, std::shared_ptr<const PremultipliedImage> image_);

    std::optional<std::string> attribution() const override { return std::nullopt; }

    const std::array<LatLng, 4> coordinates;
    // Null until a picture has been decoded.
    const std::shared_ptr<const PremultipliedImage> image;
};

} // namespace vlr::style
