#pragma once

#include <vlr/util/image.hpp>
#include <vlr/util/size.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace vlr {

namespace gfx {
class Texture2D;
class UploadPass;
} // namespace gfx

// Where one dash array lies in its entry's image, in texture coordinates.
struct DashPatternPosition {
    // The dash array's total length in its own units.
    float width = 0.0f;
    // Rows used / image height.
    float height = 0.0f;
    // The centre of the band.
    float y = 0.0f;
};

// One dash pattern pair: its image until the next upload, its texture afterwards.
class DashPatternTexture {
public:
    DashPatternTexture(DashPatternPosition from, DashPatternPosition to, AlphaImage image);

    // Turns the pending image into a one-channel texture; nothing once it holds one.
    void upload(gfx::UploadPass& uploadPass);

    const DashPatternPosition& getFrom() const { return from_; }
    const DashPatternPosition& getTo() const { return to_; }
    // Null until uploaded.
    std::shared_ptr<gfx::Texture2D> getTexture() const;
    // The texture's size once uploaded, the pending image's before.
    Size getSize() const;
    // The pending image; null once uploaded.
    const AlphaImage* getImage() const { return std::get_if<AlphaImage>(&data_); }

private:
    DashPatternPosition from_;
    DashPatternPosition to_;
    std::variant<AlphaImage, std::shared_ptr<gfx::Texture2D>> data_;
};

// Dash arrays rasterised as signed distances across the 256-pixel width of small one-channel
// images, one entry per pattern pair and cap; a fade between two arrays draws from one entry
// holding both bands. Render thread; owned by the render orchestrator.
class LineAtlas {
public:
    static constexpr std::uint32_t imageWidth = 256;

    LineAtlas() = default;
    LineAtlas(const LineAtlas&) = delete;
    LineAtlas& operator=(const LineAtlas&) = delete;

    // The entry for the pair, rasterised on first request; stays valid while the atlas lives.
    DashPatternTexture& findOrCreateDashPattern(const std::vector<float>& from, const std::vector<float>& to,
                                                bool round);
    // Uploads every entry made since the last upload.
    void upload(gfx::UploadPass& uploadPass);

    static std::uint64_t dashPatternKey(const std::vector<float>& from, const std::vector<float>& to,
                                        bool round);
    // Writes the pattern's band from `firstRow` on: 15 rows for round caps, else one.
    static DashPatternPosition rasterizeDashPattern(AlphaImage& image, std::uint32_t firstRow,
                                                    const std::vector<float>& dashArray, bool round);

    std::size_t size() const { return textures_.size(); }

private:
    std::map<std::uint64_t, DashPatternTexture> textures_;
    std::vector<std::uint64_t> needsUpload_;
};

} // namespace vlr
