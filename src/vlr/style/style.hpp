#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/immutable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {
class FileSource;
class SpriteLoader;
struct CameraOptions;
} // namespace vlr

namespace vlr::style {

class Layer;
class Light;
class Observer;
class Source;
class StyleDocumentParser;

// The style the map shows: sources, ordered layers, images and light, loaded from a URL or JSON
// and edited one object at a time. Every change publishes fresh immutable lists, so a frame
// snapshot taken earlier never sees it. Map thread; owned by the engine map.
class Style {
public:
    class Impl;
    using ParserFactory = std::function<std::unique_ptr<StyleDocumentParser>()>;

    // The parser factory and the sprite loader default to the engine's own.
    Style(std::shared_ptr<FileSource> fileSource, SchedulerHandle scheduler, float pixelRatio,
          ParserFactory parserFactory = {}, std::unique_ptr<SpriteLoader> spriteLoader = nullptr);
    ~Style();

    void loadJSON(const std::string& json);
    void loadURL(const std::string& url);

    std::string getJSON() const;
    std::string getURL() const;
    std::string getName() const;
    CameraOptions getDefaultCamera() const;
    TransitionOptions getTransitionOptions() const;
    void setTransitionOptions(const TransitionOptions& options);
    bool isLoaded() const;
    std::exception_ptr getLastError() const;

    // The non-const accessors mark the style as changed: a late answer then no longer replaces it.
    std::vector<Source*> getSources();
    Source* getSource(const std::string& id);
    void addSource(std::unique_ptr<Source> source);
    std::unique_ptr<Source> removeSource(const std::string& id);

    std::vector<Layer*> getLayers();
    Layer* getLayer(const std::string& id);
    Layer* addLayer(std::unique_ptr<Layer> layer,
                    const std::optional<std::string>& beforeLayerID = std::nullopt);
    std::unique_ptr<Layer> removeLayer(const std::string& id);

    std::optional<Immutable<Image::Impl>> getImage(const std::string& id) const;
    void addImage(std::unique_ptr<Image> image);
    void removeImage(const std::string& id);

    void setObserver(Observer* observer);

    // What a frame snapshot takes.
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr::style
