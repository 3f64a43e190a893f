#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/filter.hpp>
#include <vlr/style/style_property.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {
struct LayerTypeInfo;
} // namespace vlr

namespace vlr::style {

class LayerObserver;
// Declared at namespace scope, so that headers below the style layer can name
// a layer's implementation without including this one.
class LayerImpl;

// A style layer: a mutable handle on the map's thread around its immutable implementation. Every
// change copies the implementation, changes the copy and installs it, so an implementation held
// by the render side or a frame snapshot never changes. Map thread only; owned by the style.
class Layer {
public:
    using Impl = LayerImpl;

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    std::string getID() const;
    std::string getSourceID() const;
    const std::string& getSourceLayer() const;
    const Filter& getFilter() const;
    VisibilityType getVisibility() const;
    float getMinZoom() const;
    float getMaxZoom() const;
    const LayerTypeInfo* getTypeInfo() const noexcept;

    void setSourceLayer(const std::string& sourceLayer);
    void setFilter(Filter filter);
    void setVisibility(VisibilityType visibility);
    void setMinZoom(float zoom);
    void setMaxZoom(float zoom);

    // Any property by its style name, the base names ("filter", "source", "source-layer",
    // "minzoom", "maxzoom", "visibility") included. Never throws; a refused value changes nothing.
    std::optional<conversion::ConversionError> setProperty(const std::string& name,
                                                           const conversion::GenericValue& value);

    // A property of the type's table; the base names read back as undefined.
    virtual StyleProperty getProperty(const std::string& name) const = 0;
    virtual Value serialize() const;
    // A layer of the same type with another id and every paint property unset.
    virtual std::unique_ptr<Layer> cloneWithId(const std::string& id) const = 0;

    void setObserver(LayerObserver* observer);
    util::WeakPtr<Layer> makeWeakPtr() { return weakFactory_.makeWeakPtr(); }

    // An object attached from outside the style model, released with the layer.
    void setPeer(void* peer, void (*release)(void*));
    void* getPeer() const { return peer_; }

    // The current implementation; the style's lists and frame snapshots hold it.
    Immutable<Impl> baseImpl;

protected:
    explicit Layer(Immutable<Impl> impl);

    // A new, mutable copy of the current implementation, of the concrete type.
    virtual std::shared_ptr<Impl> copyBaseImpl() const = 0;
    // Sets a property of the type's table; "layer doesn't support this property" for other names.
    virtual std::optional<conversion::ConversionError>
    setPropertyInternal(const std::string& name, const conversion::GenericValue& value) = 0;

    // Installs a changed copy and tells the observer.
    void install(std::shared_ptr<Impl> impl, bool notify);
    // The implementation to change: the current one itself when it is a copy this layer installed
    // and nothing else holds (a layer being parsed takes many properties), else a new copy.
    std::shared_ptr<Impl> writableBaseImpl() const;
    // Whether the current implementation is such a copy.
    bool ownsBaseImpl() const {
        return baseImpl && baseImpl.get() == installed_ && baseImpl.use_count() == 1;
    }

    LayerObserver* observer_;
    // What install() last installed, made mutable by this layer's copies.
    const Impl* installed_ = nullptr;

private:
    std::optional<conversion::ConversionError> setBaseProperty(const std::string& name,
                                                               const conversion::GenericValue& value);

    void* peer_ = nullptr;
    void (*releasePeer_)(void*) = [](void*) {};
    util::WeakPtrFactory<Layer> weakFactory_{this};
};

} // namespace vlr::style
