#pragma once

#include <vlr/style/layer.hpp>
#include <vlr/style/light.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sprite.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/font_stack.hpp>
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

namespace conversion {
class GenericValue;
} // namespace conversion

// Reads one style document into what the style installs; the defaults hold for every key the
// document lacks. Only a syntax error or a root that is no object fails the parse: a bad source,
// layer or sprite is logged as a warning and skipped. Used once, on the thread that made it; the
// caller moves the results out.
class StyleDocumentParser {
public:
    StyleDocumentParser() = default;
    StyleDocumentParser(const StyleDocumentParser&) = delete;
    StyleDocumentParser& operator=(const StyleDocumentParser&) = delete;
    virtual ~StyleDocumentParser() = default;

    // Empty on success, else the error (a std::runtime_error with the message).
    virtual std::exception_ptr parse(const std::string& text);

    // The font stacks the parsed layers' text may use; warns of text fonts it cannot collect.
    FontStackSet fontStacks() const;

    TransitionOptions transition{std::chrono::milliseconds(300)};
    std::unique_ptr<Light> light = std::make_unique<Light>();
    std::string name;
    LatLng latLng;
    double zoom = 0.0;
    double bearing = 0.0;
    double pitch = 0.0;
    std::vector<Sprite> sprites;
    std::string glyphURL;
    // Never set by the parser; the style hands it on as it is.
    std::shared_ptr<FontFaces> fontFaces;
    std::vector<std::unique_ptr<Source>> sources;
    std::vector<std::unique_ptr<Layer>> layers;

private:
    void parseSources(const conversion::GenericValue& value);
    void parseLayers(const conversion::GenericValue& value);
    void parseSprites(const conversion::GenericValue& value);
};

} // namespace style
} // namespace vlr
