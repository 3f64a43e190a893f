#pragma once

#include <vlr/style/position.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/immutable.hpp>

namespace vlr::style {

class LightObserver;

// The style's one light, which shades extruded fills. Every setter installs a new implementation
// and tells the observer, also when the value is unchanged. Map thread; owned by the style.
class Light {
public:
    class Impl;

    Light();
    explicit Light(Immutable<Impl> impl);
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;
    ~Light();

    PropertyValue<LightAnchorType> getAnchor() const;
    void setAnchor(const PropertyValue<LightAnchorType>& value);
    TransitionOptions getAnchorTransition() const;
    void setAnchorTransition(const TransitionOptions& options);

    PropertyValue<LightPosition> getPosition() const;
    void setPosition(const PropertyValue<LightPosition>& value);
    TransitionOptions getPositionTransition() const;
    void setPositionTransition(const TransitionOptions& options);

    PropertyValue<Color> getColor() const;
    void setColor(const PropertyValue<Color>& value);
    TransitionOptions getColorTransition() const;
    void setColorTransition(const TransitionOptions& options);

    PropertyValue<float> getIntensity() const;
    void setIntensity(const PropertyValue<float>& value);
    TransitionOptions getIntensityTransition() const;
    void setIntensityTransition(const TransitionOptions& options);

    void setObserver(LightObserver* observer);

    // The current implementation, which frame snapshots share.
    Immutable<Impl> impl;

private:
    template <class P, class Change> void change(Change&& apply);

    LightObserver* observer_;
};

} // namespace vlr::style
