/*
 * Rasterises dash arrays into one-channel images of signed distances and keeps them in a map under
 * a hash of both arrays and the cap kind. A request that misses the map sizes an image for one or
 * two bands, fills it row by row, stores it and queues its key. A later upload walks that queue,
 * and each entry then swaps its image for a texture inside one variant. Rasterising first checks
 * the array, then turns its elements into pixel ranges over the image width, then measures each
 * pixel against the range that holds it.
 */
#include <vlr/geometry/line_atlas.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace vlr {

namespace {

constexpr std::uint64_t goldenRatio = 0x9e3779b9;

// Folds the values in one at a time, each step mixing the seed so far, so the order of the
// elements counts and not just their set. An empty list gives the seed back.
std::uint64_t foldFloats(std::uint64_t seed, const std::vector<float>& values) {
    for (const float value : values) {
        // +0 and -0 hash alike, as they compare alike.
        const std::uint64_t bits = value == 0.0f ? 0 : std::bit_cast<std::uint32_t>(value);
        seed ^= (seed >> 2) + (seed << 6) + bits + goldenRatio;
    }
    return seed;
}

// One dash or gap in pixels along the image. left can be negative and right can exceed the width
// where a range reaches across the seam.
struct DashRange {
    float left;
    float right;
    bool isDash;
    bool isZeroLength;
};

// A sum of zero would stretch by infinity, and a negative or non-finite element gives ranges
// that run backwards; such arrays draw nothing, like one that is too short.
bool drawableDashArray(const std::vector<float>& dashArray) {
    // dashRanges reads front() and back(), so an empty array must not get past this point.
    if (dashArray.size() < 2) {
        return false;
    }
    double total = 0.0;
    for (const float element : dashArray) {
        if (!std::isfinite(element) || element < 0.0f) {
            return false;
        }
        total += element;
    }
    // The sum is taken in double and tested as a float because the rasteriser adds up in float:
    // two elements of 3e38 have a finite double sum that a float cannot hold.
    return total > 0.0 && std::isfinite(static_cast<float>(total));
}

// Odd positions are gaps, even ones dashes. Example: {2, 1, 1} over 256 pixels has stretch 64 and
// gives a dash from -64 to 128, a gap to 192 and a dash to 256.
std::vector<DashRange> dashRanges(const std::vector<float>& dashArray, float stretch) {
    std::vector<DashRange> ranges;
    ranges.reserve(dashArray.size());
    // An odd array ends on a dash, which runs on into the first dash when the pattern repeats, so
    // the first range begins that much before 0.
    const bool odd = dashArray.size() % 2 == 1;
    const float left = odd ? -dashArray.back() * stretch : 0.0f;
    ranges.push_back({left, dashArray.front() * stretch, true, dashArray.front() == 0.0f});
    float sum = dashArray.front();
    for (std::size_t i = 1; i < dashArray.size(); ++i) {
        const float before = sum;
        sum += dashArray[i];
        ranges.push_back({before * stretch, sum * stretch, i % 2 == 0, dashArray[i] == 0.0f});
    }
    return ranges;
}

// Moves to the range that holds x, or the last one.
void advance(const std::vector<DashRange>& ranges, std::size_t& current, float x) {
    // The cursor never moves back, so callers must pass x in ascending order and start a new row
    // at 0. Stopping one short of the end keeps the index valid.
    while (current + 1 < ranges.size()) {
        const float right = ranges[current].right;
        // A pixel on the right edge still belongs to the range: with right at 128, x = 128 stays
        // and 129 moves on. A right edge of 0 is tested apart, as it cannot be divided by.
        const bool past = right == 0.0f ? x != 0.0f : x / right > 1.0f;
        if (!past) {
            break;
        }
        ++current;
    }
}

// The clamp comes first because converting a double outside the byte's range is undefined.
// Fractions are dropped, so 127.9 becomes 127.
std::uint8_t clampByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

DashPatternTexture::DashPatternTexture(DashPatternPosition from, DashPatternPosition to, AlphaImage image)
    : from_(from)
    , to_(to)
    , data_(std::move(image)) {}

std::shared_ptr<gfx::Texture2D> DashPatternTexture::getTexture() const {
    const auto* texture = std::get_if<std::shared_ptr<gfx::Texture2D>>(&data_);
    return texture ? *texture : nullptr;
}

Size DashPatternTexture::getSize() const {
    if (const auto* image = std::get_if<AlphaImage>(&data_)) {
        return image->size;
    }
    // The variant has two alternatives, so past the image test this one is held, and upload stores
    // no null texture.
    return std::get<std::shared_ptr<gfx::Texture2D>>(data_)->getSize();
}

void DashPatternTexture::upload(gfx::UploadPass& uploadPass) {
    auto* image = std::get_if<AlphaImage>(&data_);
    if (!image) {
        return;
    }
    std::shared_ptr<gfx::Texture2D> texture = uploadPass.getContext().createTexture2D();
    if (!texture) {
        return;
    }
    texture->setFormat(gfx::TexturePixelType::Alpha, gfx::TextureChannelDataType::UnsignedByte);
    texture->upload(image->data.get(), image->size);
    // Repeating along the line lets one period cover a line of any length, while clamping across
    // it keeps the first and last rows from blending into each other.
    texture->setSamplerConfiguration(
        {gfx::TextureFilterType::Linear, gfx::TextureWrapType::Repeat, gfx::TextureWrapType::Clamp});
    // This destroys the image that `image` points to, so it has to follow the pixel upload.
    data_ = std::move(texture);
}

// The cap kind picks the seed, since the same arrays rasterise differently with round caps. The
// two folds are mixed unequally, so that a fade from A to B does not share the key of one from B
// to A.
std::uint64_t LineAtlas::dashPatternKey(const std::vector<float>& from, const std::vector<float>& to,
                                        bool round) {
    const std::uint64_t seed = round ? 0 : ~std::uint64_t{0};
    const std::uint64_t a = foldFloats(seed, from) + goldenRatio;
    const std::uint64_t b = foldFloats(seed, to);
    return a ^ ((a << 6) + (a >> 2) + goldenRatio + b);
}

DashPatternTexture& LineAtlas::findOrCreateDashPattern(const std::vector<float>& from,
                                                       const std::vector<float>& to, bool round) {
    const std::uint64_t key = dashPatternKey(from, to, round);
    if (const auto found = textures_.find(key); found != textures_.end()) {
        return found->second;
    }
    const bool same = from == to;
    const std::uint32_t band = round ? 15 : 1;
    const std::uint32_t rows = same ? band : 2 * band;
    // Heights are rounded up to a power of two: two round bands need 30 rows and get 32, one needs
    // 15 and gets 16.
    AlphaImage image(Size{imageWidth, std::bit_ceil(rows)});
    const DashPatternPosition fromPosition = rasterizeDashPattern(image, 0, from, round);
    // Equal arrays share one band and one position; otherwise the second band starts right below
    // the first.
    const DashPatternPosition toPosition = same ? fromPosition : rasterizeDashPattern(image, band, to, round);
    // The image is moved away here, so both bands must be drawn by now. Map nodes stay put on
    // later insertions, which keeps the returned reference valid.
    const auto inserted =
        textures_.emplace(key, DashPatternTexture(fromPosition, toPosition, std::move(image))).first;
    needsUpload_.push_back(key);
    return inserted->second;
}

void LineAtlas::upload(gfx::UploadPass& uploadPass) {
    // Keys are queued only on creation, so an entry comes up here once.
    for (const std::uint64_t key : needsUpload_) {
        if (const auto found = textures_.find(key); found != textures_.end()) {
            found->second.upload(uploadPass);
        }
    }
    needsUpload_.clear();
}

DashPatternPosition LineAtlas::rasterizeDashPattern(AlphaImage& image, std::uint32_t firstRow,
                                                    const std::vector<float>& dashArray, bool round) {
    if (!drawableDashArray(dashArray)) {
        Log::Warning(Event::ParseStyle, "line dasharray requires at least two elements");
        return {};
    }
    float total = 0.0f;
    for (const float element : dashArray) {
        total += element;
    }
    const std::uint32_t width = image.size.width;
    // Pixels per dash unit: a total of 4 over 256 pixels gives 64.
    const float stretch = static_cast<float>(width) / total;
    std::vector<DashRange> ranges = dashRanges(dashArray, stretch);
    // Rows on either side of the band's centre row: 7 give 15 rows, 0 a single one.
    const std::uint32_t n = round ? 7 : 0;

    if (round) {
        const float halfStretch = stretch * 0.5f;
        for (int y = -7; y <= 7; ++y) {
            const std::uint32_t row = firstRow + static_cast<std::uint32_t>(y + 7);
            if (row >= image.size.height) {
                break;
            }
            std::uint8_t* out = image.data.get() + std::size_t(row) * width;
            // Runs one pixel past half a dash unit at the outer rows: with stretch 64, y = 7 gives
            // 33 against a half of 32.
            const float distMiddle = static_cast<float>(y) / 7.0f * (halfStretch + 1.0f);
            std::size_t current = 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                const float fx = static_cast<float>(x);
                advance(ranges, current, fx);
                const DashRange& range = ranges[current];
                const float minDist = std::min(std::abs(fx - range.left), std::abs(fx - range.right));
                double value;
                // A gap pixel counts as inside while it lies within half a dash unit of the
                // nearest dash end, which draws the round cap. With a half of 32 on the centre
                // row, 10 pixels from the end gives 22 and is stored as 150; 40 pixels gives -8
                // and 120.
                if (range.isDash) {
                    const double edge = halfStretch - std::abs(distMiddle);
                    value = std::sqrt(double(minDist) * minDist + edge * edge);
                } else {
                    value =
                        halfStretch - std::sqrt(double(minDist) * minDist + double(distMiddle) * distMiddle);
                }
                out[x] = clampByte(value + 128.0);
            }
        }
    } else {
        // Without round caps an empty range has nothing to show, and dropping it lets its
        // neighbours join below. The total is positive, so at least one range remains for front()
        // and back().
        std::erase_if(ranges, [](const DashRange& range) { return range.isZeroLength; });
        std::vector<DashRange> merged;
        merged.reserve(ranges.size());
        for (const DashRange& range : ranges) {
            // Example: {2, 0, 2, 4} has stretch 32 and loses its empty gap, so the dashes 0 to 64
            // and 64 to 128 become one. Kept apart, they would show an edge at 64.
            if (!merged.empty() && merged.back().isDash == range.isDash) {
                merged.back().right = range.right;
            } else {
                merged.push_back(range);
            }
        }
        // The texture repeats along the line: a first and a last range of one kind are one
        // range across the seam.
        if (merged.front().isDash == merged.back().isDash) {
            // With a single range left, both edges move at least a full width away, so each pixel
            // saturates to 255 in a dash or 0 in a gap.
            merged.front().left = merged.back().left - static_cast<float>(width);
            merged.back().right = merged.front().right + static_cast<float>(width);
        }
        if (firstRow < image.size.height) {
            std::uint8_t* out = image.data.get() + std::size_t(firstRow) * width;
            std::size_t current = 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                const float fx = static_cast<float>(x);
                advance(merged, current, fx);
                const DashRange& range = merged[current];
                const float minDist = std::min(std::abs(fx - range.left), std::abs(fx - range.right));
                out[x] = clampByte(range.isDash ? 128.0 + minDist : 128.0 - minDist);
            }
        }
    }

    // Example: in a 32-row image the two round bands are each 15/32 high, centred at 7.5/32 and
    // 22.5/32.
    const float height = static_cast<float>(image.size.height);
    return {total, static_cast<float>(2 * n + 1) / height,
            (static_cast<float>(firstRow) + 0.5f + static_cast<float>(n)) / height};
}

} // namespace vlr
