/*
 * Forwards the public interface to the implementation object, which does the loading and the
 * editing. What this layer adds is the mutated flag: editing calls, and lookups that hand out
 * modifiable objects, set it before they forward. Once a document is loaded, the implementation
 * reads the flag to decide whether a later answer may still replace it.
 */
#include <vlr/style/style.hpp>

#include <vlr/style/style_impl.hpp>

namespace vlr::style {

Style::Style(std::shared_ptr<FileSource> fileSource, SchedulerHandle scheduler, float pixelRatio,
             ParserFactory parserFactory, std::unique_ptr<SpriteLoader> spriteLoader)
    : impl_(std::make_unique<Impl>(std::move(fileSource), std::move(scheduler), pixelRatio,
                                   std::move(parserFactory), std::move(spriteLoader))) {}

Style::~Style() = default;

void Style::loadJSON(const std::string& json) {
    // Does not mark the style as changed; a document that is accepted clears the mark.
    impl_->loadJSON(json);
}

void Style::loadURL(const std::string& url) {
    impl_->loadURL(url);
}

std::string Style::getJSON() const {
    // The text of the last accepted document; later edits do not show in it.
    return impl_->json;
}

std::string Style::getURL() const {
    return impl_->url;
}

std::string Style::getName() const {
    return impl_->name;
}

CameraOptions Style::getDefaultCamera() const {
    return impl_->defaultCamera;
}

TransitionOptions Style::getTransitionOptions() const {
    return impl_->transitionOptions;
}

void Style::setTransitionOptions(const TransitionOptions& options) {
    impl_->mutated = true;
    impl_->transitionOptions = options;
}

bool Style::isLoaded() const {
    return impl_->isLoaded();
}

std::exception_ptr Style::getLastError() const {
    return impl_->lastError;
}

std::vector<Source*> Style::getSources() {
    // The caller may edit the sources through these pointers unseen by this class, so handing them
    // out already counts as a change.
    impl_->mutated = true;
    return impl_->sources.getAll();
}

Source* Style::getSource(const std::string& id) {
    impl_->mutated = true;
    return impl_->sources.get(id);
}

void Style::addSource(std::unique_ptr<Source> source) {
    impl_->mutated = true;
    impl_->addSource(std::move(source));
}

std::unique_ptr<Source> Style::removeSource(const std::string& id) {
    // Marked even when the id turns out to be unknown or the source is in use.
    impl_->mutated = true;
    return impl_->removeSource(id);
}

std::vector<Layer*> Style::getLayers() {
    impl_->mutated = true;
    return impl_->layers.getAll();
}

Layer* Style::getLayer(const std::string& id) {
    impl_->mutated = true;
    return impl_->layers.get(id);
}

Layer* Style::addLayer(std::unique_ptr<Layer> layer, const std::optional<std::string>& beforeLayerID) {
    // Set before the call, so the mark stays even when the layer is refused with an exception.
    impl_->mutated = true;
    return impl_->addLayer(std::move(layer), beforeLayerID);
}

std::unique_ptr<Layer> Style::removeLayer(const std::string& id) {
    impl_->mutated = true;
    return impl_->removeLayer(id);
}

std::optional<Immutable<Image::Impl>> Style::getImage(const std::string& id) const {
    // Gives out an immutable image, so nothing is marked.
    return impl_->getImage(id);
}

void Style::addImage(std::unique_ptr<Image> image) {
    impl_->mutated = true;
    impl_->addImage(std::move(image));
}

void Style::removeImage(const std::string& id) {
    impl_->mutated = true;
    impl_->removeImage(id);
}

void Style::setObserver(Observer* observer) {
    // Null takes the present observer away.
    impl_->setObserver(observer);
}

} // namespace vlr::style
