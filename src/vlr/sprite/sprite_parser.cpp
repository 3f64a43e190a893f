/*
 * Cuts a decoded sprite sheet into separate style images as its JSON index directs.
 * parseSpriteSheet decodes the image, parses the JSON and walks the root's members, and the read
 * helpers fetch one key each, falling back to a default with a warning when the value has the
 * wrong form. validMetrics and a byte budget then decide whether the rectangle is copied. An
 * unreadable index fails the whole sheet with an exception, while a bad entry costs only that
 * entry.
 */
#include <vlr/sprite/sprite_parser.hpp>

#include <vlr/platform/image.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/string.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vlr {

namespace {

constexpr std::uint32_t maxImageSide = 1024;
constexpr double maxPixelRatio = 10.0;

void warn(const std::string& name, const char* key, const std::string& problem) {
    Log::Warning(Event::Sprite, "Invalid sprite image '" + name + "': value of '" + key + "' " + problem);
}

// Only the sprite called default leaves names bare: bank in a sprite shops becomes shops:bank, so
// sheets can reuse a name.
std::string imageID(const std::string& spriteID, const std::string& name) {
    return spriteID == "default" ? name : spriteID + ":" + name;
}

// Only the type is checked here: 0, -1 or 20 come back as written and fail in validMetrics, which
// drops the image.
double readPixelRatio(const rapidjson::Value& entry, const std::string& name) {
    const auto member = entry.FindMember("pixelRatio");
    if (member == entry.MemberEnd()) {
        return 1.0;
    }
    if (!member->value.IsNumber()) {
        warn(name, "pixelRatio", "must be a number");
        return 1.0;
    }
    return member->value.GetDouble();
}

// A missing key is silent; a number such as 1 is not taken for true, but warned about and read as
// false.
bool readSdf(const rapidjson::Value& entry, const std::string& name) {
    const auto member = entry.FindMember("sdf");
    if (member == entry.MemberEnd()) {
        return false;
    }
    if (!member->value.IsBool()) {
        warn(name, "sdf", "must be a boolean");
        return false;
    }
    return member->value.GetBool();
}

// Takes all four numbers or none. Their range is not checked against the image here.
std::optional<style::ImageContent> readContent(const rapidjson::Value& entry, const std::string& name) {
    const auto member = entry.FindMember("content");
    if (member == entry.MemberEnd()) {
        return std::nullopt;
    }
    const auto& value = member->value;
    const bool fourNumbers =
        value.IsArray() && value.Size() == 4 &&
        std::all_of(value.Begin(), value.End(), [](const auto& n) { return n.IsNumber(); });
    if (!fourNumbers) {
        warn(name, "content", "must be an array of four numbers");
        return std::nullopt;
    }
    return style::ImageContent{
        static_cast<float>(value[0].GetDouble()), static_cast<float>(value[1].GetDouble()),
        static_cast<float>(value[2].GetDouble()), static_cast<float>(value[3].GetDouble())};
}

// A sheet 512 wide takes width 16 at x 496, which ends exactly on the edge, but not at x 500,
// where it would end at 516. Zero width or height fails, and that is how entries lacking them,
// read as 0, are dropped.
bool validMetrics(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, double ratio,
                  const Size& sheet) {
    // In 64 bits: 16-bit sums would wrap and let a rectangle outside the sheet through.
    return ratio > 0.0 && ratio <= maxPixelRatio && width > 0 && width <= maxImageSide && height > 0 &&
           height <= maxImageSide && x < sheet.width && y < sheet.height &&
           std::uint64_t(x) + width <= sheet.width && std::uint64_t(y) + height <= sheet.height;
}

} // namespace

// Zero stands for both a missing key and a bad one, and only the bad one, such as 70000 or -1, is
// warned about. For width and height the zero makes validMetrics reject the entry; for x and y it
// is a valid position.
std::uint16_t readSpriteInteger(const rapidjson::Value& entry, const char* key, const std::string& name) {
    const auto member = entry.FindMember(key);
    if (member == entry.MemberEnd()) {
        return 0;
    }
    // IsUint is false for 5.0, 5e0 and negative numbers: only integers as written count.
    if (!member->value.IsUint() || member->value.GetUint() > std::numeric_limits<std::uint16_t>::max()) {
        warn(name, key, "must be an integer between 0 and 65535");
        return 0;
    }
    return static_cast<std::uint16_t>(member->value.GetUint());
}

// Drops bad zones one by one and keeps the rest in their written order: [[0,4],[5],[8,12]] gives
// two stretches and one warning. Ranges are not checked here.
style::ImageStretches readSpriteStretches(const rapidjson::Value& entry, const char* key,
                                          const std::string& name) {
    style::ImageStretches stretches;
    const auto member = entry.FindMember(key);
    if (member == entry.MemberEnd()) {
        return stretches;
    }
    if (!member->value.IsArray()) {
        warn(name, key, "must be an array");
        return stretches;
    }
    for (const auto& zone : member->value.GetArray()) {
        if (!zone.IsArray() || zone.Size() != 2 || !zone[0].IsNumber() || !zone[1].IsNumber()) {
            Log::Warning(Event::Sprite, "Invalid sprite image '" + name + "': members of '" + key +
                                            "' must be an array of two numbers");
            continue;
        }
        stretches.emplace_back(static_cast<float>(zone[0].GetDouble()),
                               static_cast<float>(zone[1].GetDouble()));
    }
    return stretches;
}

std::optional<style::TextFit> readSpriteTextFit(const rapidjson::Value& entry, const char* key,
                                                const std::string& name) {
    const auto member = entry.FindMember(key);
    if (member == entry.MemberEnd()) {
        return std::nullopt;
    }
    if (!member->value.IsString()) {
        warn(name, key, "must be a string");
        return std::nullopt;
    }
    // Built with its length, so a string with a zero character inside is compared whole. The match
    // is case-sensitive.
    const std::string text(member->value.GetString(), member->value.GetStringLength());
    if (text == "stretchOrShrink") {
        return style::TextFit::stretchOrShrink;
    }
    if (text == "stretchOnly") {
        return style::TextFit::stretchOnly;
    }
    if (text == "proportional") {
        return style::TextFit::proportional;
    }
    warn(name, key, "is an invalid value '" + text + "'");
    return std::nullopt;
}

std::vector<Immutable<style::Image::Impl>>
parseSpriteSheet(const std::string& spriteID, const std::string& image, const std::string& json) {
    const PremultipliedImage sheet = platform::decodeImage(image);

    rapidjson::Document document;
    // Iterative: nesting of any depth costs heap, never stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (document.HasParseError()) {
        throw std::runtime_error("Failed to parse JSON: " + util::formatJSONParseError(document));
    }
    if (!document.IsObject()) {
        throw std::runtime_error("Sprite JSON root must be an object");
    }

    // Entries may overlap, so a small sheet could ask for far more memory than it holds.
    // Rectangles that do not overlap fit within sheet.bytes(); only repeated pixels draw on the
    // extra allowance.
    const std::uint64_t budget = sheet.bytes() + spriteImageBudgetBytes;
    std::uint64_t used = 0;
    std::vector<Immutable<style::Image::Impl>> images;
    const rapidjson::Value& root = document;
    for (auto member = root.MemberBegin(); member != root.MemberEnd(); ++member) {
        // Members that are not objects are skipped without a log.
        if (!member->value.IsObject()) {
            continue;
        }
        const auto& entry = member->value;
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const std::uint32_t x = readSpriteInteger(entry, "x", name);
        const std::uint32_t y = readSpriteInteger(entry, "y", name);
        const std::uint32_t width = readSpriteInteger(entry, "width", name);
        const std::uint32_t height = readSpriteInteger(entry, "height", name);
        const double ratio = readPixelRatio(entry, name);
        const bool sdf = readSdf(entry, name);
        auto stretchX = readSpriteStretches(entry, "stretchX", name);
        auto stretchY = readSpriteStretches(entry, "stretchY", name);
        auto content = readContent(entry, name);
        auto textFitWidth = readSpriteTextFit(entry, "textFitWidth", name);
        auto textFitHeight = readSpriteTextFit(entry, "textFitHeight", name);
        // Fitting to text takes both directions; one alone constrains nothing.
        if (textFitWidth.has_value() != textFitHeight.has_value()) {
            textFitWidth.reset();
            textFitHeight.reset();
        }

        if (!validMetrics(x, y, width, height, ratio, sheet.size)) {
            Log::Error(Event::Sprite, "Can't create image with invalid metrics: " + util::toString(width) +
                                          "x" + util::toString(height) + "@" + util::toString(x) + "," +
                                          util::toString(y) + " in " + util::toString(sheet.size.width) +
                                          "x" + util::toString(sheet.size.height) + "@" +
                                          util::toString(ratio) + "x sprite");
            continue;
        }

        const std::uint64_t bytes = std::uint64_t(width) * height * PremultipliedImage::channels;
        // Reaching the budget exactly is allowed. Going over ends the walk, and the images cut so
        // far are still returned.
        if (used + bytes > budget) {
            // Counts the current member too, hence left - 1 in the message: stopping at the eighth
            // of ten gives 3 left and 2 after it.
            const auto left = static_cast<std::uint64_t>(root.MemberEnd() - member);
            Log::Error(Event::Sprite, "Sprite sheet images exceed " + util::toString(budget) +
                                          " bytes: skipping '" + name + "' and the " +
                                          util::toString(left - 1) + " members after it");
            break;
        }
        used += bytes;

        // Each image gets pixels of its own, since the sheet is gone when this function returns.
        PremultipliedImage pixels({width, height});
        PremultipliedImage::copy(sheet, pixels, {x, y}, {0, 0}, {width, height});
        // The format allows any positive ratio; as a float it must stay positive.
        const auto storedRatio =
            static_cast<float>(std::max(ratio, double(std::numeric_limits<float>::min())));
        // The constructor may refuse the metadata; only this image is lost then, though its bytes
        // stay counted. Other exceptions pass through and fail the sheet.
        try {
            images.push_back(std::make_shared<const style::Image::Impl>(
                imageID(spriteID, name), std::move(pixels), storedRatio, sdf, std::move(stretchX),
                std::move(stretchY), content, textFitWidth, textFitHeight));
        } catch (const util::StyleImageException& e) {
            Log::Error(Event::Sprite, std::string("Can't create image with invalid metadata: ") + e.what());
        }
    }
    return images;
}

} // namespace vlr
