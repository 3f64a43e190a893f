/*
 * Builds image references from an id and turns them into a plain object holding name and
 * availability.
 */
#include <vlr/style/expression/image.hpp>

namespace vlr::style::expression {

Image::Image(std::string id, bool available)
    : id_(std::move(id))
    , available_(available) {}

Image::Image(const char* id)
    : id_(id) {}

vlr::Value Image::toObject() const {
    return vlr::PropertyMap{{"name", id_}, {"available", available_}};
}

} // namespace vlr::style::expression
