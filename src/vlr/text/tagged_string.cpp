/*
 * Builds a label from text in several styles, keeping for each UTF-16 code unit an 8-bit index
 * into the list of sections. Appending adds a section first, then its text or image code unit, and
 * tags the new units with the last section's index. Trimming and the vertical forms later change
 * the text while leaving units of faced sections as they are. The methods rely on the text and its
 * tags having the same length, and getMaxScale throws when they do not fit.
 */
#include <vlr/text/tagged_string.hpp>

#include <vlr/util/i18n.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace vlr {
namespace {

// The font stacks a worker's labels named last. A style names few; past that the oldest makes
// room, and a stack that comes back is simply copied again.
struct FontStackCache {
    static constexpr std::size_t size = 8;
    std::array<std::shared_ptr<const SharedFontStack::Stack>, size> stacks;
    std::size_t next = 0;

    // Compares the fonts themselves, so the hash is computed only for a stack that is not found.
    // The slots are filled in a ring: the ninth distinct stack replaces the first. Labels holding
    // the replaced stack keep it alive through their shared pointers.
    std::shared_ptr<const SharedFontStack::Stack> find(const FontStack& fontStack) {
        for (const auto& stack : stacks) {
            if (stack && stack->fonts == fontStack) {
                return stack;
            }
        }
        auto made = std::make_shared<const SharedFontStack::Stack>(
            SharedFontStack::Stack{fontStack, FontStackHasher()(fontStack)});
        stacks[next] = made;
        next = (next + 1) % size;
        return made;
    }
};

bool isTrimmable(char16_t c) {
    // Covers the plain space and the controls from tab to carriage return; a no-break space or an
    // ideographic space is not trimmed.
    return c == u' ' || (c >= 0x0009 && c <= 0x000D);
}

} // namespace

SharedFontStack::SharedFontStack(const FontStack& fontStack) {
    // Per thread, so that workers share nothing they would have to lock.
    thread_local FontStackCache cache;
    stack_ = cache.find(fontStack);
}

const FontStack& SharedFontStack::emptyStack() {
    static const FontStack empty;
    return empty;
}

// The tag array takes its size from the member text_, not from the parameter, which has been moved
// from by then. All units belong to section 0.
TaggedString::TaggedString(std::u16string text, TextSection section)
    : text_(std::move(text))
    , sectionIndex_(text_.size(), 0)
    , sections_{std::move(section)} {}

// Takes the tags as given, without checking them: there must be one for each code unit, and each
// must be below the number of sections.
TaggedString::TaggedString(StyledText styledText, std::vector<TextSection> sections)
    : text_(std::move(styledText.first))
    , sectionIndex_(styledText.second.begin(), styledText.second.end())
    , sections_(std::make_move_iterator(sections.begin()), std::make_move_iterator(sections.end())) {}

// Callers return on false before changing anything, so text beyond the limit is dropped whole. The
// warning is given once per string.
bool TaggedString::roomForSection() {
    if (sections_.size() < maxSections) {
        return true;
    }
    // A section the 8-bit index cannot address would tag its code units with another section.
    if (!sectionLimitWarned_) {
        sectionLimitWarned_ = true;
        Log::Warning(Event::Style, "Exceeded maximum number of sections in a label.");
    }
    return false;
}

void TaggedString::addTextSection(double scale, const FontStack& fontStack, std::uint16_t fontFace,
                                  bool closesSection, std::optional<Color> textColor) {
    // Made before the section is added: fontStack might refer to something inside sections_, which
    // growing the vector could move, and a failure here leaves no half-filled section behind.
    SharedFontStack shared(fontStack);
    // Filled in place: a section is a hundred bytes, more than a copy is worth.
    TextSection& section = sections_.emplace_back();
    section.scale = scale;
    section.fontStack = std::move(shared);
    section.fontStackHash = section.fontStack.hash();
    section.fontFace = fontFace;
    section.closesSection = closesSection;
    section.textColor = std::move(textColor);
    if (fontFace != 0) {
        hasFacedSections_ = true;
    }
}

void TaggedString::tagAppendedText() {
    // Only the units past the old length get the new tag: three units tagged 0 and two appended
    // for the second section give 0, 0, 0, 1, 1. Both the section and its text must have been
    // added already.
    sectionIndex_.resize(text_.size(), static_cast<std::uint8_t>(sections_.size() - 1));
    // The appended text may contain an upright character, so the cached answer no longer holds.
    verticalizable_.reset();
}

void TaggedString::appendText(const std::u16string& text, double scale, const FontStack& fontStack,
                              std::uint16_t fontFace, bool closesSection, std::optional<Color> textColor) {
    if (!roomForSection()) {
        return;
    }
    addTextSection(scale, fontStack, fontFace, closesSection, std::move(textColor));
    text_ += text;
    tagAppendedText();
}

void TaggedString::appendText(std::u16string&& text, double scale, const FontStack& fontStack,
                              std::uint16_t fontFace, bool closesSection, std::optional<Color> textColor) {
    if (!roomForSection()) {
        return;
    }
    addTextSection(scale, fontStack, fontFace, closesSection, std::move(textColor));
    // The first text of a label takes over the caller's buffer instead of copying it.
    if (text_.empty()) {
        text_ = std::move(text);
    } else {
        text_ += text;
    }
    tagAppendedText();
}

void TaggedString::startSection(const std::u16string& text, const FontStack& fontStack,
                                std::uint16_t fontFace, std::shared_ptr<const ShapedGlyphs> shapedGlyphs,
                                bool closesSection, std::optional<Color> textColor, double scale) {
    if (!roomForSection()) {
        return;
    }
    SharedFontStack shared(fontStack);
    TextSection& section = sections_.emplace_back();
    section.scale = scale;
    section.fontStack = std::move(shared);
    section.fontStackHash = section.fontStack.hash();
    section.fontFace = fontFace;
    section.shapedGlyphs = std::move(shapedGlyphs);
    // Taken before the text is appended, so it is the position of the section's first unit: after
    // five units of earlier text it is 5.
    section.startOffset = static_cast<std::int32_t>(text_.size());
    section.closesSection = closesSection;
    section.textColor = std::move(textColor);
    text_ += text;
    sectionIndex_.resize(text_.size(), static_cast<std::uint8_t>(sections_.size() - 1));
    if (fontFace != 0) {
        hasFacedSections_ = true;
    }
}

void TaggedString::appendImage(const std::string& imageID) {
    if (!roomForSection()) {
        return;
    }
    // Each image of a label gets its own code unit, counted up from firstImageCodeUnit; 0 means
    // that there is none yet. The sum is made in 32 bits, so that it cannot wrap before it is
    // compared with the end.
    const char32_t next = imageSectionID_ == 0 ? firstImageCodeUnit : char32_t{imageSectionID_} + 1;
    if (next >= imageCodeUnitEnd) {
        imageSectionID_ = imageCodeUnitEnd;
        Log::Warning(Event::Style, "Exceeded maximum number of images in a label.");
        return;
    }
    imageSectionID_ = static_cast<char16_t>(next);
    TextSection section;
    section.imageID = imageID;
    sections_.push_back(std::move(section));
    text_.push_back(imageSectionID_);
    sectionIndex_.push_back(static_cast<std::uint8_t>(sections_.size() - 1));
}

void TaggedString::throwSectionOutOfRange(std::size_t index) const {
    if (index >= sectionIndex_.size()) {
        throw std::out_of_range("code unit outside the tagged string");
    }
    throw std::out_of_range("section index outside the sections of the tagged string");
}

double TaggedString::getMaxScale() const {
    double maxScale = 0.0;
    // Code units come in runs of one section: each run is weighed once, its tag checked as it
    // starts.
    const std::size_t tagged = std::min(text_.size(), sectionIndex_.size());
    // Starts at a value that no tag given out by the append methods reaches, so the first run is
    // weighed. Tags 0, 0, 1, 1, 0 make three runs and thus three looks at a section.
    std::size_t last = maxSections;
    for (std::size_t i = 0; i < tagged; ++i) {
        const std::uint8_t index = sectionIndex_[i];
        if (index != last) {
            if (index >= sections_.size()) {
                throwSectionOutOfRange(i);
            }
            maxScale = std::max(maxScale, sections_[index].scale);
            last = index;
        }
    }
    // Units without a tag are an error, reported after the tagged ones have been checked. An empty
    // string returns 0.
    if (tagged < text_.size()) {
        throwSectionOutOfRange(tagged);
    }
    return maxScale;
}

// Cuts white space at both ends, but never a faced unit or anything between two of them. For two
// spaces, "ab" and one space, leading is 2 and end is 4, which leaves "ab".
void TaggedString::trim() {
    const std::size_t size = text_.size();
    std::size_t firstSolid = 0;
    while (firstSolid < size && isTrimmable(text_[firstSolid])) {
        ++firstSolid;
    }
    const bool allWhitespace = firstSolid == size;

    std::size_t leading = 0;
    while (leading < firstSolid && !isFaced(leading)) {
        ++leading;
    }

    std::size_t lastFaced = size;
    for (std::size_t i = size; i > 0; --i) {
        if (isFaced(i - 1)) {
            lastFaced = i - 1;
            break;
        }
    }
    // Only with no faced unit at all may the whole text go; the section starts then return to 0,
    // while the sections themselves stay.
    if (allWhitespace && lastFaced == size) {
        text_.clear();
        sectionIndex_.clear();
        for (auto& section : sections_) {
            section.startOffset = 0;
        }
        return;
    }

    std::size_t end = 0;
    if (!allWhitespace) {
        end = size;
        // Needs no lower bound, as at least one unit is known not to be white space.
        while (isTrimmable(text_[end - 1])) {
            --end;
        }
    }
    if (lastFaced != size) {
        end = std::max(end, lastFaced + 1);
    }

    // The tail is cut first, because cutting the front would shift the position that end stands
    // for. The tags are cut in the same way to stay in step.
    text_.erase(end);
    text_.erase(0, leading);
    sectionIndex_.erase(sectionIndex_.begin() + static_cast<std::ptrdiff_t>(end), sectionIndex_.end());
    sectionIndex_.erase(sectionIndex_.begin(), sectionIndex_.begin() + static_cast<std::ptrdiff_t>(leading));
    for (auto& section : sections_) {
        // A section that started at 5 starts at 3 once two units are cut from the front.
        section.startOffset -= static_cast<std::int32_t>(leading);
    }
}

void TaggedString::verticalizePunctuation() {
    std::u16string vertical = util::i18n::toVerticalPunctuation(text_);
    for (std::size_t i = 0; i < vertical.size() && i < text_.size(); ++i) {
        // Puts faced units back as they were. The tags are not touched, so they stay right only as
        // long as the conversion yields one unit for each unit.
        if (isFaced(i)) {
            vertical[i] = text_[i];
        }
    }
    text_ = std::move(vertical);
}

bool TaggedString::allowsVerticalWritingMode() {
    // The answer is cached until text is appended through appendText. One upright unit outside the
    // faced sections is enough, and the search stops there; an empty text gives false.
    if (!verticalizable_) {
        bool upright = false;
        for (std::size_t i = 0; i < text_.size() && !upright; ++i) {
            upright = !isFaced(i) && util::i18n::hasUprightVerticalOrientation(text_[i]);
        }
        verticalizable_ = upright;
    }
    return *verticalizable_;
}

} // namespace vlr
