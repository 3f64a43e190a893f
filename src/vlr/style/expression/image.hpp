#pragma once

#include <vlr/util/feature.hpp>

#include <string>

namespace vlr::style::expression {

// A reference to a style image by id, with whether it was among the images
// available when the "image" operator evaluated it.
class Image {
public:
    Image() = default;
    explicit Image(std::string id, bool available = false);
    explicit Image(const char* id);

    const std::string& id() const { return id_; }
    bool available() const { return available_; }
    bool empty() const { return id_.empty(); }

    bool operator==(const Image& other) const = default;

    vlr::Value toObject() const;

private:
    std::string id_;
    bool available_ = false;
};

} // namespace vlr::style::expression
