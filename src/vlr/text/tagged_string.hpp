#pragma once

#include <vlr/text/bidi.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/font_stack.hpp>

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// What a separately loaded font face made of one code unit, in font units before scaling.
struct ShapedGlyph {
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    float advance = 0.0f;
};
using ShapedGlyphs = std::vector<ShapedGlyph>;

// A section's font stack, one copy shared by every section on the worker that names the same
// fonts: labels are mostly a word or two, so a copy and a hash per section cost more than the
// shaping. Read as the font stack itself.
class SharedFontStack {
public:
    // The empty stack of an image section.
    SharedFontStack() = default;
    // The worker's copy of a stack equal to this one, made if it has none.
    explicit SharedFontStack(const FontStack& fontStack);

    const FontStack& get() const { return stack_ ? stack_->fonts : emptyStack(); }
    operator const FontStack&() const { return get(); }
    bool empty() const { return get().empty(); }
    // FontStackHasher's hash of the stack, worked out once per copy.
    FontStackHash hash() const { return stack_ ? stack_->hash : FontStackHasher()(FontStack()); }

    friend bool operator==(const SharedFontStack& a, const SharedFontStack& b) {
        return a.stack_ == b.stack_ || a.get() == b.get();
    }
    friend bool operator==(const SharedFontStack& a, const FontStack& b) { return a.get() == b; }

    struct Stack {
        FontStack fonts;
        FontStackHash hash;
    };

private:
    static const FontStack& emptyStack();

    std::shared_ptr<const Stack> stack_;
};

// One run of a label's text with its font, scale and colour, or one inline image.
struct TextSection {
    double scale = 1.0;
    SharedFontStack fontStack;
    // Left unset for image sections, which never look glyphs up.
    FontStackHash fontStackHash = 0;
    // 0: the style's glyph ranges serve the run.
    std::uint16_t fontFace = 0;
    // Entry k belongs to the code unit at startOffset + k.
    std::shared_ptr<const ShapedGlyphs> shapedGlyphs;
    // Meaningful only with shaped glyphs; trimming and line splitting keep it pointing at the run.
    std::int32_t startOffset = 0;
    // False on the pieces of a formatted section split off before a font-face change.
    bool closesSection = true;
    std::optional<std::string> imageID;
    std::optional<Color> textColor;
};

// Nearly every label is one section of a few words: both are kept in the string, off the heap.
using TextSections = boost::container::small_vector<TextSection, 1>;
using SectionTags = boost::container::small_vector<std::uint8_t, 32>;

// The text of one label as the shaper reads it: UTF-16 code units, each tagged with its section.
// Inline images are private-use code units, so that line breaking treats them like characters.
// Built and used on one tile worker.
class TaggedString {
public:
    // Section indices are 8 bits wide.
    static constexpr std::size_t maxSections = 256;
    static constexpr char16_t firstImageCodeUnit = 0xE000;
    // One past the last image code unit: 6,400 images at most.
    static constexpr char16_t imageCodeUnitEnd = 0xF900;

    TaggedString() = default;
    // Every code unit in the one section.
    TaggedString(std::u16string text, TextSection section);
    TaggedString(StyledText styledText, std::vector<TextSection> sections);

    // Past maxSections these refuse the text or image, with one warning per string.
    void appendText(const std::u16string& text, double scale, const FontStack& fontStack,
                    std::uint16_t fontFace, bool closesSection, std::optional<Color> textColor);
    // The first text of a string becomes its own without a copy.
    void appendText(std::u16string&& text, double scale, const FontStack& fontStack, std::uint16_t fontFace,
                    bool closesSection, std::optional<Color> textColor);
    // A run with what its font face shaped; the cached vertical-writing answer is kept.
    void startSection(const std::u16string& text, const FontStack& fontStack, std::uint16_t fontFace,
                      std::shared_ptr<const ShapedGlyphs> shapedGlyphs, bool closesSection,
                      std::optional<Color> textColor, double scale);
    void appendImage(const std::string& imageID);

    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const std::u16string& rawText() const { return text_; }
    const SectionTags& sectionIndex() const { return sectionIndex_; }
    const TextSections& getSections() const { return sections_; }
    // Throws std::out_of_range for a code unit outside the string or a section outside the list.
    // Read for every code unit by the shaper, so kept inline.
    const TextSection& getSection(std::size_t index) const {
        if (index >= sectionIndex_.size() || sectionIndex_[index] >= sections_.size()) {
            throwSectionOutOfRange(index);
        }
        return sections_[sectionIndex_[index]];
    }
    double getMaxScale() const;
    bool hasFacedSections() const { return hasFacedSections_; }
    // Whether the faced runs already hold what their font faces shaped.
    bool facesApplied() const { return facesApplied_; }
    void markFacesApplied() { facesApplied_ = true; }
    char16_t imageSectionID() const { return imageSectionID_; }

    // Cuts whitespace from both ends, never from a faced section's code units.
    void trim();
    // Punctuation in its vertical forms, except in faced sections.
    void verticalizePunctuation();
    // Whether some code unit outside faced sections stands upright in vertical text; cached until
    // appendText.
    bool allowsVerticalWritingMode();

private:
    [[noreturn]] void throwSectionOutOfRange(std::size_t index) const;
    bool roomForSection();
    // The section of appended text, with the text not yet taken in.
    void addTextSection(double scale, const FontStack& fontStack, std::uint16_t fontFace, bool closesSection,
                        std::optional<Color> textColor);
    void tagAppendedText();
    bool isFaced(std::size_t index) const { return getSection(index).fontFace != 0; }

    std::u16string text_;
    SectionTags sectionIndex_;
    TextSections sections_;
    std::optional<bool> verticalizable_;
    char16_t imageSectionID_ = 0;
    bool hasFacedSections_ = false;
    bool facesApplied_ = false;
    bool sectionLimitWarned_ = false;
};

} // namespace vlr
