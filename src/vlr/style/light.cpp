/*
 * Keeps the light's properties in an immutable implementation that is replaced, never edited. Each
 * setter goes through change, which copies the current implementation, edits one property of the
 * copy, installs it and then calls the observer. Getters read the installed implementation.
 */
#include <vlr/style/light.hpp>

#include <vlr/style/light_impl.hpp>
#include <vlr/style/light_observer.hpp>

namespace vlr::style {

LightObserver& LightObserver::null() {
    // Created on first use and shared by all lights without an observer; its callback does
    // nothing.
    static LightObserver observer;
    return observer;
}

Light::Light()
    : Light(makeImmutable<Impl>()) {}

Light::Light(Immutable<Impl> impl_)
    : impl(std::move(impl_))
    , observer_(&LightObserver::null()) {}

Light::~Light() = default;

void Light::setObserver(LightObserver* observer) {
    // The pointer is never null, so change can call it unchecked. The observer is not owned: it
    // must outlive the light or be replaced first.
    observer_ = observer ? observer : &LightObserver::null();
}

template <class P, class Change> void Light::change(Change&& apply) {
    // Snapshots may still hold the old implementation, so the edit goes to a copy and they keep
    // their values.
    auto copy = std::make_shared<Impl>(*impl);
    apply(copy->properties.template get<P>());
    impl = std::move(copy);
    // Comes last so that an observer reading the light finds the new implementation.
    observer_->onLightChanged(*this);
}

// A property's value and transition are set separately: setting an intensity of 0.8 leaves its
// transition options as they were. Getters return what is stored, without filling in the default.
#define VLR_LIGHT_PROPERTY(Name, Property, Type)                                                             \
    PropertyValue<Type> Light::get##Name() const {                                                           \
        return impl->properties.get<Property>().value;                                                       \
    }                                                                                                        \
    void Light::set##Name(const PropertyValue<Type>& value) {                                                \
        change<Property>([&](auto& property) { property.value = value; });                                   \
    }                                                                                                        \
    TransitionOptions Light::get##Name##Transition() const {                                                 \
        return impl->properties.get<Property>().options;                                                     \
    }                                                                                                        \
    void Light::set##Name##Transition(const TransitionOptions& options) {                                    \
        change<Property>([&](auto& property) { property.options = options; });                               \
    }

VLR_LIGHT_PROPERTY(Anchor, LightAnchor, LightAnchorType)
VLR_LIGHT_PROPERTY(Position, LightPositionProperty, LightPosition)
VLR_LIGHT_PROPERTY(Color, LightColor, Color)
VLR_LIGHT_PROPERTY(Intensity, LightIntensity, float)

#undef VLR_LIGHT_PROPERTY

} // namespace vlr::style
