// Builds a tagged string from the bytes (text, images, font-face runs with their shaped glyphs,
// scales), shapes it with sizes, widths, spacing and anchors from the bytes (non-finite and
// extreme values among them) and turns the result into glyph quads, collision boxes and anchors,
// with an icon fitted around it. Nothing may throw, crash, hang or read out of bounds; finite
// output is checked, and the breaks of a label end at its length.

#include <vlr/text/collision_geometry.hpp>
#include <vlr/text/line_anchors.hpp>
#include <vlr/text/line_breaking.hpp>
#include <vlr/text/positioned_icon.hpp>
#include <vlr/text/quads.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/text/tagged_string.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace vlr;

// Code units with glyphs: letters, whitespace, breakable and bracket characters, CJK and its
// punctuation in both forms, Arabic, a combining mark. Others have none.
constexpr char16_t alphabet[] = {
    u'a',   u'b',   u'W',   u'i',   u' ',   u'\n',  u'\t',  u'(',   u')',   u'-',   u'/',
    0x00AD, 0x200B, 0x2010, 0x3001, 0x3002, 0x6771, 0x4EAC, 0x99C5, 0xFF08, 0xFF09, 0xFE35,
    0xFE36, 0xFE12, 0x0634, 0x0627, 0x0644, 0x0301, 0xE000, 0xF8FF, 0xAC00, 0x3042,
};
// The whole stack is hashed as one key, so "Sans" alone and "Serif, Sans" have separate glyph
// entries. pickTaggedString picks an index from 0 to 1, a range that must follow the size of this
// array.
const FontStack fonts[] = {{"Sans"}, {"Serif", "Sans"}};

// Glyphs for both stacks, keyed by stack hash and then by glyph id. The two maps differ on
// purpose: the shaper also meets glyphs that have metrics but no atlas position.
struct Glyphs {
    GlyphMap map;
    GlyphPositions positions;

    // x runs on across stacks and faces. 16 of the 32 code units are placed, for two faces and two
    // stacks, so 64 places of 30 pixels end at 1920, well within 16 bits.
    Glyphs() {
        std::uint16_t x = 0;
        for (const FontStack& stack : fonts) {
            const FontStackHash hash = FontStackHasher()(stack);
            for (std::size_t i = 0; i < std::size(alphabet); ++i) {
                const char16_t c = alphabet[i];
                // Advances spread over 0 to 29 and include zero: entry 2 gets 14, while entries 0
                // and 30 get 0, so lines with no width of their own come up too.
                const auto advance = static_cast<std::uint32_t>((i * 7) % 30);
                const GlyphMetrics metrics{static_cast<std::uint32_t>(i % 20), 16,
                                           static_cast<std::int32_t>(i % 5) - 2, -6, advance};
                for (const std::uint16_t face : {std::uint16_t{0}, std::uint16_t{1}}) {
                    // The face goes in the upper 16 bits and the code unit in the lower: 0x3042 in
                    // face 1 becomes 0x13042. Both faces are filled because the text picks either
                    // one.
                    const GlyphID id = (GlyphID{face} << 16) | c;
                    auto glyph = std::make_shared<Glyph>();
                    glyph->id = id;
                    glyph->metrics = metrics;
                    // The pointer is moved away here, so the id and metrics have to be set before
                    // this line; the position below reads the local metrics instead.
                    map[hash][id] = std::move(glyph);
                    // Every other glyph has a place in the atlas; the rest are measured only.
                    if (i % 2 == 0) {
                        positions[hash][id] = {x, 0, static_cast<std::uint16_t>(metrics.width + 8), 24,
                                               metrics};
                        // The widest placed rectangle is 18 + 8 = 26 pixels, so a step of 30 keeps
                        // neighbours from overlapping.
                        x = static_cast<std::uint16_t>(x + 30);
                    }
                }
            }
            // An empty answer for a glyph the ranges lack.
            map[hash][u'?'] = std::nullopt;
        }
    }
};

// Built on the first call and then shared by every input. It is const so that no input can change
// what a later one sees, which would make a failure impossible to replay alone.
const Glyphs& glyphs() {
    static const Glyphs instance;
    return instance;
}

// Six picks in ten are special values; the other four scale the typical value by 0 to 4, so 240
// gives 0 to 960. When the bytes run out the provider returns the low end of a range, which is
// case 0 here: NaN.
float pickFloat(FuzzedDataProvider& data, float typical) {
    switch (data.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return -typical;
    case 3:
        return 0.0f;
    case 4:
        // Finite but of any magnitude, so sums and products of such values can overflow to
        // infinity.
        return data.ConsumeFloatingPoint<float>();
    case 5:
        // Small enough that its square underflows to zero in a float and a division by it gives a
        // huge result.
        return 1e-30f;
    default:
        return typical * data.ConsumeFloatingPointInRange<float>(0.0f, 4.0f);
    }
}

std::u16string pickText(FuzzedDataProvider& data) {
    std::u16string text;
    const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < length && data.remaining_bytes() > 0; ++i) {
        if (data.ConsumeIntegralInRange<int>(0, 15) == 0) {
            // One unit in sixteen is raw, so lone surrogates and code units without glyphs get in.
            text.push_back(data.ConsumeIntegral<char16_t>());
        } else {
            // The provider's upper bound is inclusive, hence the minus one.
            text.push_back(alphabet[data.ConsumeIntegralInRange<std::size_t>(0, std::size(alphabet) - 1)]);
        }
    }
    return text;
}

// Two operations in six add an image or a shaped run and the other four add plain text. The loop
// also stops when the bytes run out, so a short input does not become hundreds of empty sections.
TaggedString pickTaggedString(FuzzedDataProvider& data) {
    TaggedString text;
    const int operations = data.ConsumeIntegralInRange<int>(0, 300);
    for (int i = 0; i < operations && data.remaining_bytes() > 0; ++i) {
        const FontStack& stack = fonts[data.ConsumeIntegralInRange<int>(0, 1)];
        const double scale = data.ConsumeBool() ? 1.0 : static_cast<double>(pickFloat(data, 1.0f));
        switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            // "gone" is given no position later, so the shaper also meets an image it cannot find.
            text.appendImage(data.ConsumeBool() ? "shop" : (data.ConsumeBool() ? "bus" : "gone"));
            break;
        case 1: {
            const std::u16string run = pickText(data);
            // Shaped glyphs that may cover fewer or more code units than the run has.
            const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, run.size() + 2);
            auto shaped = std::make_shared<ShapedGlyphs>();
            for (std::size_t k = 0; k < count; ++k) {
                shaped->push_back({pickFloat(data, 2.0f), pickFloat(data, 2.0f), pickFloat(data, 12.0f)});
            }
            text.startSection(run, stack, data.ConsumeIntegralInRange<std::uint16_t>(0, 1), shaped,
                              data.ConsumeBool(), std::nullopt, scale);
            break;
        }
        default:
            text.appendText(pickText(data), scale, stack, data.ConsumeIntegralInRange<std::uint16_t>(0, 1),
                            data.ConsumeBool(), std::nullopt);
            break;
        }
    }
    return text;
}

// Aborts instead of throwing, and unlike assert it still works in builds with NDEBUG. The fuzzer
// reports the abort as a crash and keeps the input.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool finite(const Point<float>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

// The order of the picks is the input format: adding, removing or moving one changes what saved
// inputs mean from there on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    TaggedString text = pickTaggedString(data);
    // This rewrites the text, so it comes before the line breaks and the shaping, which must both
    // see the same string.
    if (text.allowsVerticalWritingMode() && data.ConsumeBool()) {
        text.verticalizePunctuation();
    }
    // The volatile store keeps the call from being optimised away.
    volatile double maxScale = text.getMaxScale();
    (void)maxScale;

    ImagePositions images;
    for (const char* id : {"shop", "bus"}) {
        ImagePosition image;
        image.x = data.ConsumeIntegral<std::uint16_t>();
        image.y = data.ConsumeIntegral<std::uint16_t>();
        // Zero is in the range, so images without any area are tried.
        image.w = data.ConsumeIntegralInRange<std::uint16_t>(0, 300);
        image.h = data.ConsumeIntegralInRange<std::uint16_t>(0, 300);
        image.pixelRatio = pickFloat(data, 1.0f);
        if (data.ConsumeBool()) {
            // The two ends are picked independently, so a stretch may run backwards, lie outside
            // the image or hold NaN.
            image.stretchX = {{pickFloat(data, 2.0f), pickFloat(data, 8.0f)}};
            image.stretchY = {{pickFloat(data, 2.0f), pickFloat(data, 8.0f)}};
        }
        if (data.ConsumeBool()) {
            image.content = style::ImageContent{pickFloat(data, 1.0f), pickFloat(data, 1.0f),
                                                pickFloat(data, 10.0f), pickFloat(data, 10.0f)};
            if (data.ConsumeBool()) {
                image.textFitWidth = static_cast<style::TextFit>(data.ConsumeIntegralInRange<int>(0, 2));
            }
            if (data.ConsumeBool()) {
                image.textFitHeight = static_cast<style::TextFit>(data.ConsumeIntegralInRange<int>(0, 2));
            }
        }
        images[id] = image;
    }

    // Only the values 0 to 9 are tried; an enumerator beyond them stays untested until the bound
    // is raised. The same holds for the other enum casts here.
    const auto anchor = static_cast<style::TextVariableAnchorType>(data.ConsumeIntegralInRange<int>(0, 9));
    const auto justify = static_cast<style::TextJustifyType>(data.ConsumeIntegralInRange<int>(0, 3));
    const WritingModeType mode = data.ConsumeBool() ? WritingModeType::Vertical : WritingModeType::Horizontal;
    const std::array<float, 2> translate{pickFloat(data, 10.0f), pickFloat(data, 10.0f)};
    const float maxWidth = pickFloat(data, 240.0f);
    const float lineHeight = pickFloat(data, 28.8f);
    const float spacing = data.ConsumeBool() ? 0.0f : pickFloat(data, 2.0f);
    const float layoutTextSize = pickFloat(data, 16.0f);
    const float textSize = pickFloat(data, 16.0f);
    const bool allowVertical = data.ConsumeBool();
    const float rotation = data.ConsumeBool() ? 0.0f : pickFloat(data, 45.0f);

    const Glyphs& g = glyphs();
    try {
        // Called with the same arguments that shapeText gets below, so that the breaks can be
        // checked on their own.
        const auto breaks = determineLineBreaks(text, g.map, images, spacing, maxWidth, layoutTextSize);
        require(breaks.empty() || *breaks.rbegin() == text.length());

        BiDi bidi;
        const ShapedText shaped =
            shapeText(text, anchor, justify, translate, mode, bidi, g.map, g.positions, maxWidth, lineHeight,
                      spacing, layoutTextSize, textSize, images, allowVertical);
        // These bounds feed the icon fit and the line anchors below, so a bad value is caught
        // here, at its source.
        require(std::isfinite(shaped.top) && std::isfinite(shaped.bottom) && std::isfinite(shaped.left) &&
                std::isfinite(shaped.right));
        for (const ShapedLine& line : shaped.lines) {
            for (const PlacedGlyph& glyph : line.glyphs) {
                require(std::isfinite(glyph.x) && std::isfinite(glyph.y));
            }
        }

        ImageMap imageMap;
        // Only "shop" has an image here, while the text may also name "bus", so quads are built
        // with an image missing from the map.
        imageMap.emplace("shop",
                         makeImmutable<style::Image::Impl>("shop", PremultipliedImage({2, 2}), 2.0f, true));
        for (const SymbolQuad& quad :
             buildGlyphQuads(shaped, rotation, style::AlignmentType::Map, data.ConsumeBool(), imageMap,
                             allowVertical, translate)) {
            require(finite(quad.tl) && finite(quad.tr) && finite(quad.bl) && finite(quad.br));
        }

        PositionedIcon icon = positionIcon(images["shop"], translate, anchor);
        // Changes the icon in place, so it must come before the icon quads and before the anchors
        // that read its left and right.
        stretchIconToText(icon, shaped,
                          static_cast<style::IconTextFitType>(data.ConsumeIntegralInRange<int>(0, 3)),
                          Padding(pickFloat(data, 2.0f)), translate, pickFloat(data, 1.0f));
        for (const SymbolQuad& quad :
             buildIconQuads(icon, data.ConsumeBool() ? SymbolContent::IconSDF : SymbolContent::IconRGBA,
                            data.ConsumeBool(), rotation)) {
            require(finite(quad.tl) && finite(quad.br) && finite(quad.pixelOffsetTL) &&
                    finite(quad.pixelOffsetBR));
        }

        // May stay empty or have a single point, which makes no segment. Coordinates reach past
        // the 0 to 8192 that the anchors are held to, so lines cross the tile's edges.
        GeometryCoordinates line;
        const int points = data.ConsumeIntegralInRange<int>(0, 12);
        for (int i = 0; i < points; ++i) {
            line.push_back({data.ConsumeIntegralInRange<std::int16_t>(-1000, 9200),
                            data.ConsumeIntegralInRange<std::int16_t>(-1000, 9200)});
        }
        const float boxScale = pickFloat(data, 10.0f);
        const float overscaling = data.ConsumeBool() ? 1.0f : pickFloat(data, 2.0f);
        const Anchors anchors =
            lineAnchors(line, pickFloat(data, 250.0f), pickFloat(data, 0.8f), shaped.left, shaped.right,
                        icon.left, icon.right, 24.0f, boxScale, overscaling);
        const auto center =
            centerLineAnchor(line, 0.8f, shaped.left, shaped.right, icon.left, icon.right, 24.0f, boxScale);
        const IndexedSubfeature feature(0, "layer", "leader", 0);
        // The boxes of a few anchors: every one would repeat the same work.
        for (std::size_t a = 0; a < anchors.size(); ++a) {
            const Anchor& at = anchors[a];
            // Anchors from the ninth on get only this cheap check, which bounds the time an input
            // with many anchors can take.
            if (a >= 8) {
                require(finite(at.point) && at.point.x >= 0 && at.point.x <= 8192);
                continue;
            }
            require(finite(at.point) && at.point.x >= 0 && at.point.y >= 0 && at.point.x <= 8192 &&
                    at.point.y <= 8192);
            const CollisionGeometry textBoxes(line, at, shaped, pickFloat(data, 2.0f), true, feature,
                                              boxScale, overscaling, rotation);
            const CollisionGeometry iconBox(line, at, icon, Padding(2.0f), feature, boxScale, rotation);
            for (const auto* geometry : {&textBoxes, &iconBox}) {
                for (const CollisionBox& box : geometry->boxes) {
                    require(finite(box.anchor) && std::isfinite(box.x1) && std::isfinite(box.y2));
                }
            }
        }
        if (center) {
            const CollisionGeometry boxes(line, *center, shaped, 2.0f, true, feature, boxScale, overscaling,
                                          0.0f);
            for (const CollisionBox& box : boxes.boxes) {
                require(finite(box.anchor));
            }
        }

        // Trimmed on a copy, leaving the text that was shaped as it is. Each code unit has one
        // section index, so trimming must cut both alike: three units left means three indices
        // left.
        TaggedString trimmed = text;
        trimmed.trim();
        require(trimmed.sectionIndex().size() == trimmed.length());
    } catch (...) {
        // A well-formed tagged string never makes the shaper throw.
        std::abort();
    }
    return 0;
}
