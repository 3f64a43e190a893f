#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/util/size.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vlr {

namespace gfx {
class UploadPass;
} // namespace gfx

// The patterns of fills, lines and backgrounds packed into one image. No layer draws patterns yet,
// so it holds none and has room for none; its packing size is what the shaders read. Render thread;
// owned by the render orchestrator.
class PatternAtlas {
public:
    static constexpr Size initialSize{64, 64};

    Size getPixelSize() const { return initialSize; }
    bool isEmpty() const { return true; }
    // No room: absent.
    std::optional<ImagePosition> addPattern(const std::string& /*id*/) { return std::nullopt; }
    std::optional<ImagePosition> getPattern(const std::string& /*id*/) const { return std::nullopt; }
    void removePattern(const std::string& /*id*/) {}
    void upload(gfx::UploadPass&) {}
};

} // namespace vlr
