#pragma once

#include <vlr/style/layer.hpp>
#include <vlr/style/light.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sprite.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/geo.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

// The font faces of the glyph manager; the style only carries the parser's list.
struct FontFace;
using FontFaces = std::vector<FontFace>;

namespace style {

// Reads a style document into what the style installs. The defaults hold for every key the
// document lacks.
class StyleDocumentParser {
public:
    StyleDocumentParser() = default;
    StyleDocumentParser(const StyleDocumentParser&) = delete;
    StyleDocumentParser& operator=(const StyleDocumentParser&) = delete;
    virtual ~StyleDocumentParser() = default;

    // Empty on success, else the error.
    virtual std::exception_ptr parse(const std::string& text);

    TransitionOptions transition{std::chrono::milliseconds(300)};
    std::unique_ptr<Light> light = std::make_unique<Light>();
    std::string name;
    LatLng latLng;
    double zoom = 0.0;
    double bearing = 0.0;
    double pitch = 0.0;
    std::vector<Sprite> sprites;
    std::string glyphURL;
    std::shared_ptr<FontFaces> fontFaces;
    std::vector<std::unique_ptr<Source>> sources;
    std::vector<std::unique_ptr<Layer>> layers;
};

} // namespace style
} // namespace vlr
