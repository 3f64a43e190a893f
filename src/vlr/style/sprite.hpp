#pragma once

#include <string>
#include <utility>

namespace vlr::style {

// One sprite sheet a style names: its id among the style's sprites and the URL of its index and image.
struct Sprite {
    Sprite(std::string id_, std::string url_)
        : id(std::move(id_))
        , url(std::move(url_)) {}

    std::string id;
    std::string url;

    friend bool operator==(const Sprite&, const Sprite&) = default;
};

} // namespace vlr::style
