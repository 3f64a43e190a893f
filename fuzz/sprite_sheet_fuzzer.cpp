// Parses arbitrary bytes as a sprite sheet: the first two bytes (little-endian) give the length of
// the JSON index in their low 15 bits and pick the sprite id by the top bit; the index follows
// them and the rest is the image. The parser may throw a runtime error
// for a sheet it cannot use, and must do nothing else: no crash, no read out of bounds, no copy
// outside the sheet, and no more memory than its budget for the images it makes.

#include <vlr/sprite/sprite_parser.hpp>

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Per-member warnings would cost more to print than the parse itself.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qInstallMessageHandler(dropMessage), true);
    (void)quiet;
    if (size < 2) {
        return 0;
    }
    const std::size_t declared = data[0] | (std::size_t(data[1] & 0x7F) << 8);
    const std::size_t jsonLength = std::min(declared, size - 2);
    const std::string json(reinterpret_cast<const char*>(data + 2), jsonLength);
    const std::string image(reinterpret_cast<const char*>(data + 2 + jsonLength), size - 2 - jsonLength);
    // Any id but "default" prefixes the names.
    const char* spriteID = data[1] & 0x80 ? "night" : "default";
    try {
        volatile std::size_t sink = 0;
        for (const auto& sheetImage : vlr::parseSpriteSheet(spriteID, image, json)) {
            sink = sink + sheetImage->image.bytes() + sheetImage->id.size();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
