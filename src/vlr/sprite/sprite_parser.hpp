#pragma once

#include <vlr/style/image.hpp>
#include <vlr/util/immutable.hpp>

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// The images of one sprite sheet, in the order of the index's members. Images of the sprite id
// "default" keep their names; any other id comes before the name with a ":" ("night:park").
// Throws std::runtime_error when the sheet cannot be used at all: an image that does not decode,
// an index that is no JSON or whose root is no object. A bad member is logged and skipped, or
// takes its default where only one of its values is bad. Any thread.
//
// The copies of one sheet's images hold at most the sheet's own pixels plus
// spriteImageBudgetBytes: an index naming one large rectangle over and over cannot ask for
// unbounded memory. The members past the budget are skipped, with one log line.
std::vector<Immutable<style::Image::Impl>>
parseSpriteSheet(const std::string& spriteID, const std::string& image, const std::string& json);

inline constexpr std::uint64_t spriteImageBudgetBytes = 64 * 1024 * 1024;

// Readers of one member of an image's entry; a bad value is logged under the image's name and
// gives the fallback (0, no zones, no value). An absent one gives the fallback silently.
std::uint16_t readSpriteInteger(const rapidjson::Value& entry, const char* key, const std::string& name);
style::ImageStretches readSpriteStretches(const rapidjson::Value& entry, const char* key,
                                          const std::string& name);
std::optional<style::TextFit> readSpriteTextFit(const rapidjson::Value& entry, const char* key,
                                                const std::string& name);

} // namespace vlr
