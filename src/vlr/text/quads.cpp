/*
 * Turns a positioned icon or shaped text into textured quads: four corners around the symbol's
 * anchor, an atlas rectangle, and values for later placement. Icon images are cut along their
 * stretch zones into strips, and each crossing of a column and a row becomes one quad with a
 * scaling part and a fixed pixel part. Glyph quads are built from glyph metrics around the middle
 * of the advance, then optionally turned upright, offset and rotated, in that order. Both builders
 * work on regardless of NaN or infinity and test for it at the end, so a single non-finite quad
 * empties the whole result.
 */
#include <vlr/text/quads.hpp>

#include <vlr/text/positioned_icon.hpp>

#include <algorithm>
#include <cmath>

namespace vlr {
namespace {

constexpr float pi = 3.1415927f;
// The single-precision cosine of a quarter turn; the vertical glyph turn keeps its tiny error.
constexpr float quarterTurnCosine = -4.371139e-8f;
// Glyph bitmaps carry this border of signed distance field beyond their metrics box.
constexpr float glyphBorder = 4.0f;

// A position along one axis of an icon image: the fixed part keeps its pixel size, the stretch
// part scales with the box.
struct IconCut {
    float fixed = 0.0f;
    float stretch = 0.0f;
};
using IconCuts = std::vector<IconCut>;

// Lists the cuts from one pixel before the image to one pixel after it; fixed plus stretch is the
// cut's image coordinate. Zones 10–20 and 30–35 in a 40 pixel image give (-1,0), (10,0), (10,10),
// (20,10), (20,15), (26,15), which lie at -1, 10, 20, 30, 35 and 41. The zones must be in
// ascending order without overlap, since each cut builds on the stretch gathered so far.
IconCuts stretchZonesToCuts(const style::ImageStretches& zones, float fixedSize, float totalStretch) {
    IconCuts cuts{{-1.0f, 0.0f}};
    for (const auto& [from, to] : zones) {
        const float lastStretch = cuts.back().stretch;
        cuts.push_back({from - lastStretch, lastStretch});
        cuts.push_back({from - lastStretch, lastStretch + (to - from)});
    }
    cuts.push_back({fixedSize + 1.0f, totalStretch});
    return cuts;
}

float stretchSum(const style::ImageStretches& zones) {
    float sum = 0.0f;
    for (const auto& [from, to] : zones) {
        sum += to - from;
    }
    return sum;
}

// The stretchable part of the zones before the content box begins.
float stretchBefore(const style::ImageStretches& zones, float contentStart) {
    // Both ends of a zone are clamped to the range from 0 to contentStart, so a zone beyond it
    // adds nothing and a straddling one adds its near part: zone 10–20 with contentStart 15 gives
    // 15 - 10 = 5.
    float sum = 0.0f;
    for (const auto& [from, to] : zones) {
        sum += std::max(std::min(contentStart, to), 0.0f) - std::max(std::min(contentStart, from), 0.0f);
    }
    return sum;
}

// The stretchable part of the zones inside the content box.
float stretchWithin(const style::ImageStretches& zones, float contentStart, float contentEnd) {
    // Both ends are clamped into the content box, so a zone outside it collapses to zero length.
    // Zone 10–20 in content 15–40 gives 20 - 15 = 5.
    float sum = 0.0f;
    for (const auto& [from, to] : zones) {
        sum += std::max(contentStart, std::min(contentEnd, to)) -
               std::max(contentStart, std::min(contentEnd, from));
    }
    return sum;
}

// Atlas coordinates are 16-bit; a value outside is clamped rather than converted out of range.
std::uint16_t truncateTo16(float value) {
    // The negated comparison also catches NaN, for which a plain "value <= 0" would be false and
    // let it reach the cast.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 65535.0f ? std::uint16_t{65535} : static_cast<std::uint16_t>(value);
}

// Since y grows downwards here, a positive angle turns clockwise on screen: (1, 0) turned by 90
// degrees becomes (0, 1), which is below the anchor.
Point<float> rotate(const Point<float>& p, float cosine, float sine) {
    return {p.x * cosine - p.y * sine, p.x * sine + p.y * cosine};
}

bool isFinite(const Point<float>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The atlas rectangle is left out because its numbers come from truncateTo16, which gives an
// in-range integer even for NaN.
bool isFinite(const SymbolQuad& quad) {
    return isFinite(quad.tl) && isFinite(quad.tr) && isFinite(quad.bl) && isFinite(quad.br) &&
           isFinite(quad.pixelOffsetTL) && isFinite(quad.pixelOffsetBR) && isFinite(quad.glyphOffset) &&
           std::isfinite(quad.minFontScaleX) && std::isfinite(quad.minFontScaleY);
}

// Drops the whole icon rather than single pieces, so a grid is never returned with holes.
SymbolQuads allFiniteOrNone(SymbolQuads quads) {
    if (!std::all_of(quads.begin(), quads.end(), [](const SymbolQuad& quad) { return isFinite(quad); })) {
        return {};
    }
    return quads;
}

} // namespace

SymbolQuads buildIconQuads(const PositionedIcon& shapedIcon, SymbolContent iconType, bool hasIconTextFit,
                           float iconRotate) {
    const ImagePosition& image = shapedIcon.image;
    const float pixelRatio = image.pixelRatio;
    // The atlas rectangle has a one pixel border on each side, which the size used for zones and
    // content leaves out. The cuts at -1 and size + 1 bring it back into the drawn quads.
    const float imageWidth = static_cast<float>(image.w - 2);
    const float imageHeight = static_cast<float>(image.h - 2);
    // An axis without zones counts as one zone over its full length. If only the other axis has
    // zones, this one still gives three strips: border, image, border.
    const style::ImageStretches stretchX =
        image.stretchX.empty() ? style::ImageStretches{{0.0f, imageWidth}} : image.stretchX;
    const style::ImageStretches stretchY =
        image.stretchY.empty() ? style::ImageStretches{{0.0f, imageHeight}} : image.stretchY;
    const float stretchWidth = stretchSum(stretchX);
    const float stretchHeight = stretchSum(stretchY);

    // Without a content box the whole image is fitted to the box, so nothing lies before the
    // content and its sizes are those of the full image.
    float stretchOffsetX = 0.0f;
    float stretchContentWidth = stretchWidth;
    float stretchOffsetY = 0.0f;
    float stretchContentHeight = stretchHeight;
    float fixedOffsetX = 0.0f;
    float fixedContentWidth = imageWidth - stretchWidth;
    float fixedOffsetY = 0.0f;
    float fixedContentHeight = imageHeight - stretchHeight;

    PositionedIcon icon = shapedIcon;
    if (hasIconTextFit && image.content) {
        if (image.textFitWidth || image.textFitHeight) {
            // Only the box edges are read from this result further down; the image data still
            // comes from shapedIcon.
            icon = applyTextFit(shapedIcon);
        }
        const style::ImageContent& content = *image.content;
        // The stretch and fixed offsets add up to content.left and content.top, so the content's
        // corner lands on the box's corner and the image's surroundings hang outside it. Content
        // 5–30 with zone 10–20 gives offsets 0 and 5, and content sizes of 10 stretchable and 15
        // fixed.
        stretchOffsetX = stretchBefore(stretchX, content.left);
        stretchOffsetY = stretchBefore(stretchY, content.top);
        stretchContentWidth = stretchWithin(stretchX, content.left, content.right);
        stretchContentHeight = stretchWithin(stretchY, content.top, content.bottom);
        fixedOffsetX = content.left - stretchOffsetX;
        fixedOffsetY = content.top - stretchOffsetY;
        fixedContentWidth = content.right - content.left - stretchContentWidth;
        fixedContentHeight = content.bottom - content.top - stretchContentHeight;
    }

    // A NaN rotation differs from 0 and so counts as rotated. It then spoils the corners and is
    // caught by the final test.
    const bool rotated = iconRotate != 0.0f;
    const float angle = iconRotate * pi / 180.0f;
    const float cosine = rotated ? std::cos(angle) : 1.0f;
    const float sine = rotated ? std::sin(angle) : 0.0f;

    const float left = icon.left;
    const float top = icon.top;
    const float width = icon.right - icon.left;
    const float height = icon.bottom - icon.top;

    SymbolQuads quads;
    const auto makeQuad = [&](const IconCut& x1, const IconCut& y1, const IconCut& x2, const IconCut& y2) {
        // The stretch part alone spans the box here, and the pixel offsets below correct it for
        // the fixed parts. Take an image 40 wide with zone 10–20, pixel ratio 1, no content box
        // and a box of 100. The zone's cuts come out at 0 and 100 with offsets 10 and 10 - 10 * 30
        // / 10 = -20. Together they give 10 and 80, so the zone fills the 70 left over by the 30
        // fixed pixels.
        const float left1 = left + (x1.stretch - stretchOffsetX) * width / stretchContentWidth;
        const float top1 = top + (y1.stretch - stretchOffsetY) * height / stretchContentHeight;
        const float left2 = left + (x2.stretch - stretchOffsetX) * width / stretchContentWidth;
        const float top2 = top + (y2.stretch - stretchOffsetY) * height / stretchContentHeight;

        SymbolQuad quad;
        quad.tl = {left1, top1};
        quad.tr = {left2, top1};
        quad.bl = {left1, top2};
        quad.br = {left2, top2};
        if (rotated) {
            quad.tl = rotate(quad.tl, cosine, sine);
            quad.tr = rotate(quad.tr, cosine, sine);
            quad.bl = rotate(quad.bl, cosine, sine);
            quad.br = rotate(quad.br, cosine, sine);
        }
        quad.pixelOffsetTL = {
            (x1.fixed - fixedOffsetX - x1.stretch * fixedContentWidth / stretchWidth) / pixelRatio,
            (y1.fixed - fixedOffsetY - y1.stretch * fixedContentHeight / stretchHeight) / pixelRatio};
        quad.pixelOffsetBR = {
            (x2.fixed - fixedOffsetX - x2.stretch * fixedContentWidth / stretchWidth) / pixelRatio,
            (y2.fixed - fixedOffsetY - y2.stretch * fixedContentHeight / stretchHeight) / pixelRatio};
        // The added 1 steps over the border, so the first cut at -1 lands exactly on image.x.
        // Start and size are truncated separately, so fractional zones lose their fractions in
        // each.
        quad.tex = {truncateTo16(x1.fixed + x1.stretch + static_cast<float>(image.x) + 1.0f),
                    truncateTo16(y1.fixed + y1.stretch + static_cast<float>(image.y) + 1.0f),
                    truncateTo16((x2.fixed + x2.stretch) - (x1.fixed + x1.stretch)),
                    truncateTo16((y2.fixed + y2.stretch) - (y1.fixed + y1.stretch))};
        quad.isSDF = iconType == SymbolContent::IconSDF;
        // In the example of 30 fixed pixels and a box of 100 this is 0.3: at that scale the fixed
        // parts fill the box. A box of zero width or height makes the division non-finite, and the
        // icon then gives no quads.
        quad.minFontScaleX = fixedContentWidth / pixelRatio / width;
        quad.minFontScaleY = fixedContentHeight / pixelRatio / height;
        quads.push_back(quad);
    };

    // Zones are ignored without text fit, yet they still enter the sums, where the two parts
    // balance at natural size. An image 40 wide with a zone of 10 in a box of 40 puts its left
    // edge at -1 * 40 / 10 = -4, and the offset of 3 brings it to -1.
    if (!hasIconTextFit || (image.stretchX.empty() && image.stretchY.empty())) {
        // The whole padded image scales with the box.
        makeQuad({0.0f, -1.0f}, {0.0f, -1.0f}, {0.0f, imageWidth + 1.0f}, {0.0f, imageHeight + 1.0f});
    } else {
        const IconCuts xCuts = stretchZonesToCuts(stretchX, imageWidth - stretchWidth, stretchWidth);
        const IconCuts yCuts = stretchZonesToCuts(stretchY, imageHeight - stretchHeight, stretchHeight);
        // Neighbouring cuts bound a strip, so n zones give 2n + 1 strips; one zone on each axis
        // makes nine quads.
        for (std::size_t xi = 0; xi + 1 < xCuts.size(); ++xi) {
            for (std::size_t yi = 0; yi + 1 < yCuts.size(); ++yi) {
                makeQuad(xCuts[xi], yCuts[yi], xCuts[xi + 1], yCuts[yi + 1]);
            }
        }
    }
    return allFiniteOrNone(std::move(quads));
}

// Quads come out in line and glyph order, but skipped glyphs leave no gap, so a quad's index need
// not match its glyph's.
SymbolQuads buildGlyphQuads(const ShapedText& shapedText, float textRotate,
                            style::AlignmentType textRotationAlignment, bool alongLine,
                            const ImageMap& imageMap, bool allowVerticalPlacement,
                            const std::array<float, 2>& textOffset) {
    SymbolQuads quads;
    // The count is an upper bound, because glyphs without an atlas place or a known image are
    // skipped later.
    std::size_t glyphs = 0;
    for (const ShapedLine& line : shapedText.lines) {
        glyphs += line.glyphs.size();
    }
    quads.reserve(glyphs);
    // Along a line each glyph is placed on the line at draw time, from its offset along it.
    const bool alongLineTreatment = alongLine && textRotationAlignment == style::AlignmentType::Map;
    const bool rotateVerticalGlyphs = allowVerticalPlacement || alongLineTreatment;
    const float angle = textRotate * pi / 180.0f;
    const bool rotated = angle != 0.0f;
    const float cosine = rotated ? std::cos(angle) : 1.0f;
    const float sine = rotated ? std::sin(angle) : 0.0f;

    bool finite = true;
    for (const ShapedLine& line : shapedText.lines) {
        for (const PlacedGlyph& glyph : line.glyphs) {
            // Spaces and glyphs without an atlas position have an empty rectangle. Their advance
            // is already part of the following glyphs' x, so skipping them moves nothing.
            if (glyph.rect.w == 0 || glyph.rect.h == 0) {
                continue;
            }
            const bool isImage = glyph.imageID != nullptr;
            const float scale = glyph.scale;
            float lineOffsetCorrection = 0.0f;
            // Evens out the shared baseline that shaping gives to sections of different scale. On
            // a line with scales 1 and 2 and no taller image, shaping adds oneEm and 0 to y. The
            // corrections are oneEm / 2 and -oneEm / 2, so both end at oneEm / 2.
            if (allowVerticalPlacement && shapedText.hasUprightGlyphs) {
                lineOffsetCorrection =
                    isImage ? line.lineOffset / 2.0f +
                                  (oneEm - static_cast<float>(glyph.metrics.width) * scale) / 2.0f
                            : line.lineOffset / 2.0f - (scale - 1.0f) * oneEm;
            }

            float border = glyphBorder;
            float pixelRatio = 1.0f;
            bool isSDF = true;
            if (isImage) {
                const auto image = imageMap.find(*glyph.imageID);
                if (image == imageMap.end()) {
                    continue;
                }
                pixelRatio = image->second->pixelRatio;
                // An image has a border of one image pixel, brought to layout units by the pixel
                // ratio. At ratio 2, a rectangle 36 wide covers 18 units: 17 for the image and 0.5
                // on each side.
                border = 1.0f / pixelRatio;
                isSDF = image->second->sdf;
            }

            const float halfAdvance = scale * static_cast<float>(glyph.metrics.advance) / 2.0f;
            Point<float> glyphOffset;
            Point<float> builtInOffset;
            // Along a line the corners stay centred on the glyph's own middle and glyphOffset
            // alone carries its place. Otherwise the place, including textOffset, goes into the
            // corners and glyphOffset stays zero.
            if (alongLineTreatment) {
                glyphOffset = {glyph.x + halfAdvance, glyph.y};
            } else {
                builtInOffset = {textOffset[0] + glyph.x + halfAdvance,
                                 textOffset[1] + glyph.y - lineOffsetCorrection};
            }

            // Made whole in place rather than cleared first; the offsets and font scales a glyph
            // quad leaves at zero.
            const auto quadOf = [&](Point<float> tl, Point<float> tr, Point<float> bl, Point<float> br) {
                return SymbolQuad{tl,
                                  tr,
                                  bl,
                                  br,
                                  glyph.rect,
                                  {},
                                  {},
                                  glyphOffset,
                                  shapedText.writingMode,
                                  isSDF,
                                  glyph.sectionIndex,
                                  0.0f,
                                  0.0f};
            };

            // Taking off halfAdvance puts the middle of the advance at x = 0, and the offsets
            // above add it back. With left 2, advance 20, scale 1 and a 26 wide rectangle, x runs
            // from 2 - 4 - 10 = -12 to 14.
            const float x1 = (static_cast<float>(glyph.metrics.left) - border) * scale - halfAdvance;
            const float y1 = (static_cast<float>(-glyph.metrics.top) - border) * scale;
            const float x2 = x1 + scale * static_cast<float>(glyph.rect.w) / pixelRatio;
            const float y2 = y1 + scale * static_cast<float>(glyph.rect.h) / pixelRatio;
            if (!rotated && !(glyph.upright && rotateVerticalGlyphs)) {
                // The usual glyph: its corners share their edges, each edge moved once.
                const float left = x1 + builtInOffset.x;
                const float right = x2 + builtInOffset.x;
                const float top = y1 + builtInOffset.y;
                const float bottom = y2 + builtInOffset.y;
                // A finite value less itself is 0, any other NaN: one sum tests the quad.
                const float unfinite = (left - left) + (right - right) + (top - top) + (bottom - bottom) +
                                       (glyphOffset.x - glyphOffset.x) + (glyphOffset.y - glyphOffset.y);
                finite = finite && unfinite == 0.0f;
                quads.push_back(quadOf({left, top}, {right, top}, {left, bottom}, {right, bottom}));
                continue;
            }
            Point<float> corners[4] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};

            // Apart from the tiny cosine terms, (x, y) becomes (y - halfAdvance - 7, 17 - x + k).
            // With halfAdvance 12 and k 0, (-12, -20) goes to (-39, 29) and (12, -20) to (-39, 5),
            // so the top edge becomes the left one. The corner order is kept, which turns the
            // texture along with the shape.
            if (glyph.upright && rotateVerticalGlyphs) {
                // A quarter turn about the glyph's centre, moved onto the vertical line.
                const float k = isImage ? halfAdvance - 12.0f : 0.0f;
                for (Point<float>& p : corners) {
                    // Both coordinates are computed from the old p before it is assigned; setting
                    // x first would corrupt y.
                    p = {p.y + quarterTurnCosine * (p.x + halfAdvance) - halfAdvance - 7.0f,
                         17.0f - p.x + quarterTurnCosine * (p.y - halfAdvance - 17.0f) + k};
                }
            }
            // The offset comes before the rotation so that the label turns as a whole about its
            // anchor. Along a line the offset is zero, and each glyph turns about its own origin.
            for (Point<float>& p : corners) {
                p = {p.x + builtInOffset.x, p.y + builtInOffset.y};
                if (rotated) {
                    p = rotate(p, cosine, sine);
                }
            }

            // The offsets and font scales a glyph quad leaves at zero need no test.
            float unfinite = 0.0f;
            for (const Point<float>& p : corners) {
                unfinite += (p.x - p.x) + (p.y - p.y);
            }
            unfinite += (glyphOffset.x - glyphOffset.x) + (glyphOffset.y - glyphOffset.y);
            finite = finite && unfinite == 0.0f;
            quads.push_back(quadOf(corners[0], corners[1], corners[2], corners[3]));
        }
    }
    // One non-finite glyph discards the quads of the whole label, as allFiniteOrNone does for
    // icons.
    if (!finite) {
        return {};
    }
    return quads;
}

} // namespace vlr
