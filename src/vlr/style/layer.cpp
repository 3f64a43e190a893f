/*
 * Holds the part of a style layer common to its types: reading and changing the base properties,
 * routing properties by name, and writing the layer back as a value. A setter first returns if the
 * value is unchanged; otherwise it takes a writable implementation, changes it and passes it to
 * install(), which makes it current and may notify the observer. Properties set by name are
 * converted before a setter runs, so a failed conversion leaves the layer as it was.
 */
#include <vlr/style/layer.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/filter.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>
#include <string>
#include <string_view>

namespace vlr::style {

// One shared observer whose callback does nothing. It gives a layer without a real observer
// something to call, so install() needs no null test.
LayerObserver& LayerObserver::null() {
    static LayerObserver observer;
    return observer;
}

// installed_ stays null here, so the first change copies the implementation passed in, even if
// nothing else holds it.
Layer::Layer(Immutable<Impl> impl)
    : baseImpl(std::move(impl))
    , observer_(&LayerObserver::null()) {}

// Weak pointers are cut off before the peer's release function runs, so that function cannot reach
// the dying layer through one. The derived part is already destroyed at this point.
Layer::~Layer() {
    weakFactory_.invalidateWeakPtrs();
    if (peer_) {
        releasePeer_(peer_);
    }
}

std::string Layer::getID() const {
    return baseImpl->id;
}

std::string Layer::getSourceID() const {
    return baseImpl->source;
}

const std::string& Layer::getSourceLayer() const {
    return baseImpl->sourceLayer;
}

const Filter& Layer::getFilter() const {
    return baseImpl->filter;
}

VisibilityType Layer::getVisibility() const {
    return baseImpl->visibility;
}

float Layer::getMinZoom() const {
    return baseImpl->minZoom;
}

float Layer::getMaxZoom() const {
    return baseImpl->maxZoom;
}

const LayerTypeInfo* Layer::getTypeInfo() const noexcept {
    return baseImpl->getTypeInfo();
}

// During parsing, the first property makes a copy and later ones reuse it, as the use count is
// still 1. Once a style list or snapshot also holds it, the count is 2 and the next change copies
// again.
std::shared_ptr<Layer::Impl> Layer::writableBaseImpl() const {
    if (ownsBaseImpl()) {
        // Casting const away is allowed because the object came from copyBaseImpl() as a mutable
        // one. The ownership test must come first, since this handle itself raises the use count.
        auto impl = std::const_pointer_cast<Impl>(baseImpl);
        // The coming change may alter what the key was made from, so a cached key must not outlive
        // it.
        impl->layoutKey.reset();
        return impl;
    }
    return copyBaseImpl();
}

void Layer::install(std::shared_ptr<Impl> impl, bool notify) {
    // The address is taken before the move, which leaves impl empty. The observer is called last,
    // so it reads the new values through the layer.
    installed_ = impl.get();
    baseImpl = std::move(impl);
    if (notify) {
        observer_->onLayerChanged(*this);
    }
}

// Installs without notifying the observer, as does a change of "source" by name.
void Layer::setSourceLayer(const std::string& sourceLayer) {
    if (sourceLayer == baseImpl->sourceLayer) {
        return;
    }
    auto copy = writableBaseImpl();
    copy->sourceLayer = sourceLayer;
    install(std::move(copy), false);
}

void Layer::setFilter(Filter filter) {
    // Compares expression objects, not text: parsing the same filter again gives another object,
    // so it is installed and the observer is told.
    if (sameFilterExpression(filter, baseImpl->filter)) {
        return;
    }
    auto copy = writableBaseImpl();
    copy->filter = std::move(filter);
    install(std::move(copy), true);
}

void Layer::setVisibility(VisibilityType visibility) {
    if (visibility == baseImpl->visibility) {
        return;
    }
    auto copy = writableBaseImpl();
    copy->visibility = visibility;
    install(std::move(copy), true);
}

// The comparison is exact. The default of minus infinity equals itself, so setting an unbounded
// layer to unbounded again does nothing.
void Layer::setMinZoom(float zoom) {
    if (zoom == baseImpl->minZoom) {
        return;
    }
    auto copy = writableBaseImpl();
    copy->minZoom = zoom;
    install(std::move(copy), true);
}

void Layer::setMaxZoom(float zoom) {
    if (zoom == baseImpl->maxZoom) {
        return;
    }
    auto copy = writableBaseImpl();
    copy->maxZoom = zoom;
    install(std::move(copy), true);
}

void Layer::setObserver(LayerObserver* observer) {
    observer_ = observer ? observer : &LayerObserver::null();
}

// The previous peer is released before the new one is stored; a null peer just detaches it. A null
// release function becomes an empty one, so later calls need no test.
void Layer::setPeer(void* peer, void (*release)(void*)) {
    if (peer_) {
        releasePeer_(peer_);
    }
    peer_ = peer;
    releasePeer_ = release ? release : [](void*) {};
}

std::optional<conversion::ConversionError> Layer::setProperty(const std::string& name,
                                                              const conversion::GenericValue& value) {
    // No type's table holds these names: asking it first would only make its refusal. Compared as
    // views, so that a name of another length is told apart without a call.
    const std::string_view key = name;
    if (key == "filter" || key == "source" || key == "source-layer" || key == "minzoom" || key == "maxzoom" ||
        key == "visibility") {
        return setBaseProperty(name, value);
    }
    return setPropertyInternal(name, value);
}

// Expects one of the six base names: whatever is not matched earlier is handled as "visibility".
std::optional<conversion::ConversionError> Layer::setBaseProperty(const std::string& name,
                                                                  const conversion::GenericValue& value) {
    conversion::ConversionError error;
    const bool takesSource = getTypeInfo()->source == LayerTypeInfo::Source::Required;
    if (name == "filter") {
        auto filter = conversion::convert<Filter>(value, error);
        if (!filter) {
            return error;
        }
        setFilter(std::move(*filter));
        return std::nullopt;
    }
    if (name == "source" || name == "source-layer") {
        auto text = conversion::convert<std::string>(value, error);
        if (!text) {
            return error;
        }
        // The value is converted before this test, so a non-string is an error for every layer
        // type. A string on a type that requires no source only logs a warning, and the caller
        // gets success.
        if (!takesSource) {
            Log::Warning(Event::General, "'" + name + "' property cannot be set tothe layer " + baseImpl->id);
            return std::nullopt;
        }
        if (name == "source-layer") {
            setSourceLayer(*text);
        } else if (*text != baseImpl->source) {
            auto copy = writableBaseImpl();
            copy->source = std::move(*text);
            install(std::move(copy), false);
        }
        return std::nullopt;
    }
    if (name == "minzoom" || name == "maxzoom") {
        const std::optional<float> zoom = conversion::toNumber(value);
        if (!zoom) {
            return conversion::ConversionError{"value must be a number"};
        }
        if (name == "minzoom") {
            setMinZoom(*zoom);
        } else {
            setMaxZoom(*zoom);
        }
        return std::nullopt;
    }
    // "visibility"
    if (conversion::isUndefined(value)) {
        setVisibility(VisibilityType::Visible);
        return std::nullopt;
    }
    auto visibility = conversion::convert<VisibilityType>(value, error);
    if (!visibility) {
        return error;
    }
    setVisibility(*visibility);
    return std::nullopt;
}

// Fields still at their defaults are left out. A layer with minZoom 5 and no upper limit gets
// "minzoom" 5 and no "maxzoom".
Value Layer::serialize() const {
    PropertyMap result;
    result.emplace("id", baseImpl->id);
    result.emplace("type", std::string(getTypeInfo()->type));
    if (!baseImpl->source.empty()) {
        result.emplace("source", baseImpl->source);
    }
    if (!baseImpl->sourceLayer.empty()) {
        result.emplace("source-layer", baseImpl->sourceLayer);
    }
    const Filter& filter = baseImpl->filter;
    // The optional can hold a null pointer, so both it and the pointer are tested; a legacy form
    // alone is enough to write the filter.
    if (filter.legacyFilter || (filter.expression && *filter.expression)) {
        result.emplace("filter", filter.serialize());
    }
    if (baseImpl->minZoom != -std::numeric_limits<float>::infinity()) {
        result.emplace("minzoom", static_cast<double>(baseImpl->minZoom));
    }
    if (baseImpl->maxZoom != std::numeric_limits<float>::infinity()) {
        result.emplace("maxzoom", static_cast<double>(baseImpl->maxZoom));
    }
    if (baseImpl->visibility == VisibilityType::None) {
        result.emplace("layout", PropertyMap{{"visibility", std::string("none")}});
    }
    return result;
}

} // namespace vlr::style
