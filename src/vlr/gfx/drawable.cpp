/*
 * Holds the parts of a drawable that its header leaves out of line: construction, bounds-checked
 * texture slots, and the passes that hand the drawable to its tweakers in list order, skipping
 * null entries.
 */
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_tweaker.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/vertex_vector.hpp>

namespace vlr::gfx {

Drawable::Drawable(std::string name)
    : creationTime_(steadyClockSeconds())
    , name_(std::move(name))
    , id_(util::makeUniqueIdentity()) {}

Drawable::~Drawable() = default;

const std::shared_ptr<Texture2D>& Drawable::getTexture(std::size_t slot) const {
    // The getter returns a reference, so a slot out of range needs an empty pointer that outlives
    // the call.
    static const std::shared_ptr<Texture2D> none;
    return slot < textures_.size() ? textures_[slot] : none;
}

void Drawable::setTexture(std::shared_ptr<Texture2D> texture, std::size_t slot) {
    if (slot < textures_.size()) {
        textures_[slot] = std::move(texture);
    }
}

void Drawable::initTweakers() {
    for (const auto& tweaker : tweakers_) {
        if (tweaker) {
            tweaker->init(*this);
        }
    }
}

void Drawable::runTweakers(PaintParameters& parameters) {
    for (const auto& tweaker : tweakers_) {
        if (tweaker) {
            tweaker->execute(*this, parameters);
        }
    }
}

} // namespace vlr::gfx
