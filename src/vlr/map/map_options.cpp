/*
 * Stores the options in one heap-allocated Impl that each constructor creates and no operation
 * leaves null, so the accessors dereference it without a check. Copying duplicates the Impl, while
 * moving takes it over and gives the source a fresh one. The setters return the object itself, so
 * calls can be chained, and they store values as given, without validation.
 */
#include <vlr/map/map_options.hpp>

#include <utility>

namespace vlr {

// These initialisers are the only place where the defaults are set; default construction and
// moved-from objects both rely on them.
struct MapOptions::Impl {
    MapMode mapMode = MapMode::Continuous;
    ConstrainMode constrainMode = ConstrainMode::None;
    ViewportMode viewportMode = ViewportMode::Default;
    NorthOrientation orientation = NorthOrientation::Upwards;
    bool crossSourceCollisions = true;
    // Empty: a map cannot be made until the caller gives one.
    Size size;
    float pixelRatio = 1.0f;
};

MapOptions::MapOptions()
    : impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
MapOptions::~MapOptions() = default;

MapOptions::MapOptions(const MapOptions& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}

MapOptions& MapOptions::operator=(const MapOptions& other) {
    if (this != &other) {
        // The copy is built before the old Impl is released, so a failed allocation leaves this
        // object unchanged.
        impl_ = std::make_unique<Impl>(*other.impl_);
    }
    return *this;
}

// A moved-from value keeps working with the defaults.
MapOptions::MapOptions(MapOptions&& other) noexcept
    : impl_(std::exchange(other.impl_, std::make_unique<Impl>())) {}

MapOptions& MapOptions::operator=(MapOptions&& other) noexcept {
    if (this != &other) {
        impl_ = std::exchange(other.impl_, std::make_unique<Impl>());
    }
    return *this;
}

MapOptions& MapOptions::withMapMode(MapMode mode) {
    impl_->mapMode = mode;
    return *this;
}

MapMode MapOptions::mapMode() const {
    return impl_->mapMode;
}

MapOptions& MapOptions::withConstrainMode(ConstrainMode mode) {
    impl_->constrainMode = mode;
    return *this;
}

ConstrainMode MapOptions::constrainMode() const {
    return impl_->constrainMode;
}

MapOptions& MapOptions::withViewportMode(ViewportMode mode) {
    impl_->viewportMode = mode;
    return *this;
}

ViewportMode MapOptions::viewportMode() const {
    return impl_->viewportMode;
}

MapOptions& MapOptions::withNorthOrientation(NorthOrientation orientation) {
    impl_->orientation = orientation;
    return *this;
}

NorthOrientation MapOptions::northOrientation() const {
    return impl_->orientation;
}

MapOptions& MapOptions::withCrossSourceCollisions(bool enabled) {
    impl_->crossSourceCollisions = enabled;
    return *this;
}

bool MapOptions::crossSourceCollisions() const {
    return impl_->crossSourceCollisions;
}

MapOptions& MapOptions::withSize(Size size) {
    impl_->size = size;
    return *this;
}

Size MapOptions::size() const {
    return impl_->size;
}

MapOptions& MapOptions::withPixelRatio(float ratio) {
    impl_->pixelRatio = ratio;
    return *this;
}

float MapOptions::pixelRatio() const {
    return impl_->pixelRatio;
}

} // namespace vlr
