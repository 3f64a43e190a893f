#pragma once

#include <vlr/style/expression/image.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vlr::style::expression {

// One run of formatted text, or an inline image (then the text is empty and
// carries no options).
struct FormattedSection {
    std::string text;
    std::optional<Image> image;
    std::optional<double> fontScale;
    std::optional<std::vector<std::string>> fontStack;
    std::optional<Color> textColor;

    bool operator==(const FormattedSection& other) const = default;
};

class Formatted {
public:
    Formatted() = default;
    explicit Formatted(const char* text);
    explicit Formatted(std::vector<FormattedSection> sections);

    const std::vector<FormattedSection>& sections() const { return sections_; }

    bool operator==(const Formatted& other) const = default;

    // The texts of all sections, joined.
    std::string toString() const;
    // True when there is neither text nor a named image.
    bool empty() const;
    vlr::Value toObject() const;

private:
    std::vector<FormattedSection> sections_;
};

} // namespace vlr::style::expression
