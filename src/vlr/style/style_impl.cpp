/*
 * Loads style documents and keeps the sources, layers, images and light that result. A document
 * arrives from loadJSON or from the answer to loadURL, and parse checks it in full before it
 * replaces anything; it then adds sources, layers and light and starts the sprite sheets. This
 * object observes all of these, so their changes and answers come back here, update the lists and
 * pass on to the outer observer. The style is loaded only when the document, every sprite entry
 * and every source are done. Image lists are copied before a change, never edited in place.
 */
#include <vlr/style/style_impl.hpp>

#include <vlr/storage/file_source.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/local_urls.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <stdexcept>

namespace vlr::style {

namespace {

// The key in spriteLoaded_ for a sheet that has no Sprite of its own.
const std::string defaultSpriteID = "default";

// The reference may point into the argument, so it must not be kept longer than the sprite.
const std::string& spriteKey(const std::optional<Sprite>& sprite) {
    return sprite ? sprite->id : defaultSpriteID;
}

} // namespace

Style::Impl::Impl(std::shared_ptr<FileSource> fileSource_, SchedulerHandle scheduler, float pixelRatio,
                  ParserFactory parserFactory, std::unique_ptr<SpriteLoader> spriteLoader)
    : fileSource(std::move(fileSource_))
    , light(std::make_unique<Light>())
    , parserFactory_(parserFactory ? std::move(parserFactory)
                                   : ParserFactory([] { return std::make_unique<StyleDocumentParser>(); }))
    , spriteLoader_(spriteLoader ? std::move(spriteLoader)
                                 : std::make_unique<SpriteLoader>(std::move(scheduler), pixelRatio)) {
    // Connected before anything can be loaded, so that no sprite answer or light change is missed.
    spriteLoader_->setObserver(this);
    light->setObserver(this);
}

Style::Impl::~Impl() {
    // No answer of the style request reaches a half-destroyed style.
    styleRequest_.reset();
}

void Style::Impl::setObserver(Observer* observer) {
    // Never null, so the rest of the code calls it without a check.
    observer_ = observer ? observer : &nullObserver_;
}

void Style::Impl::loadURL(const std::string& url_) {
    if (!fileSource) {
        observer_->onStyleError(std::make_exception_ptr(
            util::StyleLoadException("Unable to find resource provider for style url.")));
        return;
    }
    // An error of the previous style must not be read as one of the new load.
    lastError = nullptr;
    observer_->onStyleLoading();
    // Lets the coming answer pass the check in onStyleResponse even if the present style was
    // edited: mutated is true, but loaded is false, so the new document is parsed.
    loaded = false;
    url = url_;
    // The new request is made before the old one is dropped, which cancels it.
    auto request = fileSource->request(Resource::style(url),
                                       [this](const Response& response) { onStyleResponse(response); });
    styleRequest_ = std::move(request);
}

void Style::Impl::onStyleResponse(const Response& response) {
    // A request can answer more than once. Once a document is loaded and then edited, a further
    // answer would wipe out the edits, so it is dropped, errors included. Edits made while the
    // document is still loading do not hold it back.
    if (mutated && loaded) {
        return;
    }
    if (response.error) {
        const std::string message = "loading style failed: " + response.error->message;
        Log::Error(Event::Setup, message);
        observer_->onStyleError(std::make_exception_ptr(util::StyleLoadException(message)));
        observer_->onResourceError(std::make_exception_ptr(std::runtime_error(response.error->message)));
        return;
    }
    // Such an answer carries no new document, so the present style stays.
    if (response.notModified || response.noContent || !response.data) {
        return;
    }
    parse(*response.data);
}

void Style::Impl::loadJSON(const std::string& text) {
    // A request still out for an earlier URL must not replace this document when it answers.
    styleRequest_.reset();
    lastError = nullptr;
    observer_->onStyleLoading();
    // Cleared before the parse, which judges local URLs by where the document came from; a URL
    // left from an earlier load would be taken for this text's origin.
    url.clear();
    parse(text);
}

void Style::Impl::parse(const std::string& text) {
    // Each document gets a parser of its own, because the sources and layers are moved out of it
    // below.
    std::unique_ptr<StyleDocumentParser> parser = parserFactory_();
    // This check and the one for local URLs return before anything is replaced, so a refused
    // document leaves the present sources, layers and images in place.
    if (std::exception_ptr error = parser->parse(text)) {
        const std::string message = "Failed to parse style: " + util::toString(error);
        Log::Error(Event::ParseStyle, message);
        observer_->onStyleError(std::make_exception_ptr(util::StyleParseException(message)));
        observer_->onResourceError(error);
        return;
    }

    // A style from the network must not make the engine read this machine's files.
    if (isNetworkURL(url)) {
        if (auto local = findLocalURL(text)) {
            const std::string message = "Refusing the local URL " + *local + " of a style loaded from " + url;
            Log::Error(Event::ParseStyle, message);
            observer_->onStyleError(std::make_exception_ptr(util::StyleLoadException(message)));
            observer_->onResourceError(std::make_exception_ptr(std::runtime_error(message)));
            return;
        }
    }

    // Edits belonged to the document being replaced. The style counts as not loaded until
    // everything below is in place, also for observers called along the way.
    mutated = false;
    loaded = false;
    json = text;

    // Emptied before the new objects are added; otherwise an id used by both documents would be
    // refused as a duplicate.
    sources.clear();
    layers.clear();
    images_ = std::make_shared<const ImageList>();

    transitionOptions = parser->transition;

    // One refused object (a duplicate id, a layer its source cannot draw) must not cost the rest
    // of the document, nor escape into the file source's callback.
    for (auto& source : parser->sources) {
        // Copied first, since the source has been moved away by the time the message is written.
        const std::string id = source->getID();
        try {
            addSource(std::move(source));
        } catch (const std::exception& e) {
            Log::Error(Event::ParseStyle, "Skipping source " + id + ": " + e.what());
        }
    }
    // Layers follow the sources so that addLayer can find the source of each and check its type.
    // Each is appended, which keeps the document's order.
    for (auto& layer : parser->layers) {
        const std::string id = layer->getID();
        try {
            addLayer(std::move(layer), std::nullopt);
        } catch (const std::exception& e) {
            Log::Error(Event::ParseStyle, "Skipping layer " + id + ": " + e.what());
        }
    }

    name = parser->name;
    defaultCamera.center = parser->latLng;
    defaultCamera.zoom = parser->zoom;
    defaultCamera.bearing = parser->bearing;
    defaultCamera.pitch = parser->pitch;

    light = std::make_unique<Light>(parser->light->impl);
    // The new light has no link to this object yet, so the observer is set again and the change is
    // announced by hand.
    light->setObserver(this);
    onLightChanged(*light);

    if (!fileSource) {
        // The entry must exist as false for the style to wait for the sheet. Without a file source
        // the error is reported at once, and since it names no sprite, the entry stays false and
        // so does isLoaded.
        spriteLoaded_[defaultSpriteID] = false;
        onSpriteError(std::nullopt, std::make_exception_ptr(std::runtime_error(
                                        "Unable to find resource provider for sprite url.")));
    } else if (parser->sprites.empty()) {
        spriteLoaded_[defaultSpriteID] = false;
        spriteLoader_->load(std::nullopt, *fileSource);
    } else {
        for (const auto& sprite : parser->sprites) {
            // Set before load, so that an answer given within the call would not be overwritten.
            spriteLoaded_[sprite.id] = false;
            spriteLoader_->load(sprite, *fileSource);
        }
    }

    glyphURL = parser->glyphURL;
    fontFaces = parser->fontFaces;

    // Says that the document is in place; isLoaded may still be false while sprites or sources are
    // on their way.
    loaded = true;
    observer_->onStyleLoaded();
}

bool Style::Impl::isSpritesLoaded() const {
    // The test below is true for an empty map, which would report sprites as loaded before any
    // document has named them.
    if (spriteLoaded_.empty()) {
        return false;
    }
    return std::all_of(spriteLoaded_.begin(), spriteLoaded_.end(),
                       [](const auto& entry) { return entry.second; });
}

bool Style::Impl::isLoaded() const {
    // Sources are looked at last; a style without sources passes that test.
    if (!loaded || !isSpritesLoaded()) {
        return false;
    }
    return std::all_of(sources.wrappers.begin(), sources.wrappers.end(),
                       [](const std::unique_ptr<Source>& source) { return source->isLoaded(); });
}

// Sprites

void Style::Impl::onSpriteLoaded(std::optional<Sprite> sprite, std::vector<Immutable<Image::Impl>> incoming) {
    // The present list may be shared with a frame snapshot, so the changes go into a copy that
    // replaces it at the end.
    auto copy = std::make_shared<ImageList>(*images_);
    auto byID = [](const Immutable<Image::Impl>& image, const std::string& id) { return image->id < id; };
    std::vector<Immutable<Image::Impl>> added;
    for (auto& image : incoming) {
        auto found = std::lower_bound(copy->begin(), copy->end(), image->id, byID);
        // A known id is replaced where it stands. New images are set aside, because appending them
        // now would break the order the binary search needs. With a and c in the list and c and b
        // coming in, c is replaced, b is appended after the loop, and the sort gives a, b, c.
        if (found != copy->end() && (*found)->id == image->id) {
            *found = std::move(image);
        } else {
            added.push_back(std::move(image));
        }
    }
    copy->insert(copy->end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::sort(copy->begin(), copy->end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    images_ = std::move(copy);
    // Set before the observers are called, so that they find isLoaded up to date.
    spriteLoaded_[spriteKey(sprite)] = true;
    observer_->onUpdate();
    observer_->onSpriteLoaded(sprite);
}

void Style::Impl::onSpriteError(std::optional<Sprite> sprite, std::exception_ptr error) {
    lastError = error;
    Log::Error(Event::Style, "Failed to load sprite: " + util::toString(error));
    observer_->onResourceError(error);
    // A named sprite that failed counts as done, so the style can still finish loading.
    spriteLoaded_[spriteKey(sprite)] = sprite.has_value();
    observer_->onUpdate();
    observer_->onSpriteError(sprite, error);
}

void Style::Impl::onSpriteRequested(const std::optional<Sprite>& sprite) {
    observer_->onSpriteRequested(sprite);
}

// Sources

void Style::Impl::onSourceLoaded(Source& source) {
    // The list takes over the source's new state first, because an observer may read the style as
    // soon as it is called.
    sources.update(source);
    observer_->onSourceLoaded(source);
    observer_->onUpdate();
}

void Style::Impl::onSourceChanged(Source& source) {
    sources.update(source);
    observer_->onSourceChanged(source);
    observer_->onUpdate();
}

void Style::Impl::onSourceError(Source& source, std::exception_ptr error) {
    // Kept until the next load begins or another error replaces it.
    lastError = error;
    Log::Error(Event::Style, "Failed to load source " + source.getID() + ": " + util::toString(error));
    observer_->onSourceError(source, error);
    observer_->onResourceError(error);
}

void Style::Impl::onSourceDescriptionChanged(Source& source) {
    sources.update(source);
    observer_->onSourceDescriptionChanged(source);
    // This is how a new URL takes effect on a source already in the style: its setURL clears the
    // loaded flag and reports here, and the load starts again at once.
    if (!source.isLoaded() && fileSource) {
        source.startLoading(*fileSource);
    }
}

void Style::Impl::onLayerChanged(Layer& layer) {
    layers.update(layer);
    observer_->onUpdate();
}

void Style::Impl::onLightChanged(const Light&) {
    observer_->onUpdate();
}

// Editing

void Style::Impl::addSource(std::unique_ptr<Source> source) {
    const std::string id = source->getID();
    // Checked before the source is connected to this object; a refused source is destroyed with
    // the argument.
    if (sources.contains(id)) {
        throw std::runtime_error("Source " + id + " already exists");
    }
    source->setObserver(this);
    // Inserted and observed before loading starts, because a source with an inline tile set calls
    // onSourceLoaded from within startLoading, and that updates its entry in the list.
    Source* added = sources.insert(std::move(source), sources.size());
    if (fileSource) {
        added->startLoading(*fileSource);
    }
}

std::unique_ptr<Source> Style::Impl::removeSource(const std::string& id) {
    // A layer would be left without its source, so the removal is refused. The caller gets null
    // here as for an unknown id; only the warning tells them apart.
    for (const auto& layer : layers.wrappers) {
        if (layer->getSourceID() == id) {
            Log::Warning(Event::General, "Source '" + id + "' is in use, cannot remove");
            return nullptr;
        }
    }
    const std::size_t position = sources.index(id);
    // The index of an unknown id is the size of the list.
    if (position == sources.size()) {
        return nullptr;
    }
    std::unique_ptr<Source> removed = sources.remove(position);
    // The caller now owns the source and may keep it longer than the style, so it must no longer
    // report here.
    removed->setObserver(&SourceObserver::null());
    return removed;
}

Layer* Style::Impl::addLayer(std::unique_ptr<Layer> layer, const std::optional<std::string>& beforeLayerID) {
    const std::string id = layer->getID();
    // A layer whose source is not found passes, so a layer can be added before its source; the
    // types are then not compared.
    if (const Source* source = sources.get(layer->getSourceID());
        source && !source->acceptsLayerType(*layer->getTypeInfo())) {
        throw std::runtime_error("Layer '" + id + "' is not compatible with source '" + layer->getSourceID() +
                                 "'");
    }
    if (layers.contains(id)) {
        throw std::runtime_error("Layer " + id + " already exists");
    }
    layer->setObserver(this);
    // An unknown id yields the size, so the layer goes to the end: with three layers it is
    // inserted at position 3, as if no id had been given.
    const std::size_t position = beforeLayerID ? layers.index(*beforeLayerID) : layers.size();
    Layer* added = layers.insert(std::move(layer), position);
    observer_->onUpdate();
    return added;
}

std::unique_ptr<Layer> Style::Impl::removeLayer(const std::string& id) {
    const std::size_t position = layers.index(id);
    if (position == layers.size()) {
        return nullptr;
    }
    std::unique_ptr<Layer> removed = layers.remove(position);
    // Later changes to the removed layer must not reach this style's list.
    removed->setObserver(&LayerObserver::null());
    observer_->onUpdate();
    return removed;
}

void Style::Impl::addImage(std::unique_ptr<Image> image) {
    auto copy = std::make_shared<ImageList>(*images_);
    const std::string& id = image->baseImpl->id;
    // Finds the entry with this id or the place where it belongs, so the list stays sorted without
    // a new sort: b goes between a and c at position 1. An image with the same id is replaced.
    auto found = std::lower_bound(
        copy->begin(), copy->end(), id,
        [](const Immutable<Image::Impl>& entry, const std::string& key) { return entry->id < key; });
    if (found != copy->end() && (*found)->id == id) {
        *found = image->baseImpl;
    } else {
        copy->insert(found, image->baseImpl);
    }
    images_ = std::move(copy);
    observer_->onUpdate();
}

void Style::Impl::removeImage(const std::string& id) {
    auto found = std::find_if(images_->begin(), images_->end(),
                              [&](const Immutable<Image::Impl>& image) { return image->id == id; });
    if (found == images_->end()) {
        Log::Warning(Event::General, "Image '" + id + "' is not present in style, cannot remove");
        return;
    }
    // The iterator belongs to the old list, so its distance from the start is carried over to the
    // copy; an image found at position 2 is erased at position 2.
    auto copy = std::make_shared<ImageList>(*images_);
    copy->erase(copy->begin() + (found - images_->begin()));
    images_ = std::move(copy);
}

std::optional<Immutable<Image::Impl>> Style::Impl::getImage(const std::string& id) const {
    auto found = std::find_if(images_->begin(), images_->end(),
                              [&](const Immutable<Image::Impl>& image) { return image->id == id; });
    if (found == images_->end()) {
        return std::nullopt;
    }
    // The handle shares the immutable image, so it stays valid after the image is removed or
    // replaced.
    return *found;
}

} // namespace vlr::style
