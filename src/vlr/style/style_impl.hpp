/*
 * Holds the live state of one style: its sources, layers, light, images and style-wide options,
 * together with the requests that fill them. Text passes through a parser made by the stored
 * factory, while the sprite loader, sources, layers and light report back through the observer
 * interfaces this class implements. Those overrides are private, so they are reached through the
 * observer base types. Images, sources and layers are exposed as immutable lists.
 */
#pragma once

#include <vlr/map/camera.hpp>
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/style/collection.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/style/light.hpp>
#include <vlr/style/light_observer.hpp>
#include <vlr/style/observer.hpp>
#include <vlr/style/parser.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/source_observer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/immutable.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {
class AsyncRequest;
class Response;
} // namespace vlr

namespace vlr::style {

class Style::Impl : public SpriteLoaderObserver,
                    public SourceObserver,
                    public LayerObserver,
                    public LightObserver {
public:
    using ImageList = std::vector<Immutable<Image::Impl>>;

    Impl(std::shared_ptr<FileSource> fileSource, SchedulerHandle scheduler, float pixelRatio,
         ParserFactory parserFactory, std::unique_ptr<SpriteLoader> spriteLoader);
    // Defined out of line because styleRequest_ owns an AsyncRequest, which this header only
    // forward-declares; deleting it needs the complete type.
    ~Impl() override;

    void loadJSON(const std::string& json);
    void loadURL(const std::string& url);

    void addSource(std::unique_ptr<Source> source);
    std::unique_ptr<Source> removeSource(const std::string& id);
    // The layer is taken over by value, so the caller's pointer is empty afterwards; the raw
    // pointer returned carries no ownership.
    Layer* addLayer(std::unique_ptr<Layer> layer, const std::optional<std::string>& beforeLayerID);
    std::unique_ptr<Layer> removeLayer(const std::string& id);
    void addImage(std::unique_ptr<Image> image);
    void removeImage(const std::string& id);
    std::optional<Immutable<Image::Impl>> getImage(const std::string& id) const;

    void setObserver(Observer* observer);

    // Parsed, every sprite done and every source loaded.
    bool isLoaded() const;
    // At least one sprite requested and all of them done.
    bool isSpritesLoaded() const;

    // The reference is to the member itself and shows a new list once images_ is reassigned; copy
    // the Immutable to hold on to the present one.
    const Immutable<ImageList>& getImageImpls() const { return images_; }
    const Immutable<std::vector<Immutable<Source::Impl>>>& getSourceImpls() const { return sources.impls; }
    const Immutable<std::vector<Immutable<Layer::Impl>>>& getLayerImpls() const { return layers.impls; }
    // Dereferences light, so it must not be called while light is null.
    Immutable<Light::Impl> getLightImpl() const { return light->impl; }

    bool mutated = false;
    bool loaded = false;
    std::shared_ptr<FileSource> fileSource;
    std::string url;
    std::string json;
    std::string glyphURL;
    std::shared_ptr<FontFaces> fontFaces;
    Collection<Source, true> sources;
    Collection<Layer, false> layers;
    TransitionOptions transitionOptions;
    std::unique_ptr<Light> light;
    std::string name;
    CameraOptions defaultCamera;
    std::exception_ptr lastError;

private:
    void parse(const std::string& text);
    void onStyleResponse(const Response& response);

    // SpriteLoaderObserver
    void onSpriteLoaded(std::optional<Sprite> sprite, std::vector<Immutable<Image::Impl>> images) override;
    void onSpriteError(std::optional<Sprite> sprite, std::exception_ptr error) override;
    void onSpriteRequested(const std::optional<Sprite>& sprite) override;
    // SourceObserver
    void onSourceLoaded(Source& source) override;
    void onSourceChanged(Source& source) override;
    void onSourceError(Source& source, std::exception_ptr error) override;
    void onSourceDescriptionChanged(Source& source) override;
    // LayerObserver
    void onLayerChanged(Layer& layer) override;
    // LightObserver
    void onLightChanged(const Light& light) override;

    ParserFactory parserFactory_;
    // Declared after fileSource and therefore destroyed before this object gives up its share of
    // it.
    std::unique_ptr<AsyncRequest> styleRequest_;
    std::unique_ptr<SpriteLoader> spriteLoader_;
    // Starts as an empty list, not null, so getImageImpls can be read before any image is added.
    Immutable<ImageList> images_ = std::make_shared<const ImageList>();
    boost::unordered_flat_map<std::string, bool> spriteLoaded_;
    Observer nullObserver_;
    // Points at the member above until another observer is set, so a notification needs no null
    // check.
    Observer* observer_ = &nullObserver_;
};

} // namespace vlr::style
