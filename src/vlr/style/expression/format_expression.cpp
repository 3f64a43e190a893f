/*
 * Turns a list of text or image sections, each with optional font scale, font stack and colour,
 * into one formatted value, and later lets a single section override a property. Parsing collects
 * the sections, and evaluation resolves them in order, stopping at the first error. A section's
 * colour is then exported as a property map in feature-value form, which the override node reads
 * from the evaluation context before it resorts to its default. The export and the reading back
 * must agree on the "rgba" array layout and on the property name.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/format_expression.hpp>

#include <cmath>

namespace vlr::style::expression {

using namespace conversion;

namespace {

// Two absent options are equal, and one absent option differs from any present one. The first test
// has to come first: it ensures that b is set whenever a is dereferenced.
bool sameOption(const std::shared_ptr<Expression>& a, const std::shared_ptr<Expression>& b) {
    return bool(a) == bool(b) && (!a || *a == *b);
}

Dependency sectionDependencies(const std::vector<FormatExpressionSection>& sections) {
    Dependency result = Dependency::None;
    for (const auto& section : sections) {
        for (const auto* e : {section.content.get(), section.fontScale.get(), section.textFont.get(),
                              section.textColor.get()}) {
            // Options that were not given are null here.
            if (e) {
                result |= e->dependencies();
            }
        }
    }
    return result;
}

// A colour as its feature value writes it: ["rgba", r, g, b, a].
std::optional<Color> colorOfFeatureValue(const vlr::Value& value) {
    const auto* array = value.getIf<std::vector<vlr::Value>>();
    // Five elements are the name and four components. Any other shape gives no colour, and the
    // caller then converts the value in the general way.
    if (!array || array->size() != 5 || (*array)[0] != vlr::Value(std::string("rgba"))) {
        return std::nullopt;
    }
    double components[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const Value number = fromFeatureValue((*array)[i + 1]);
        const auto* d = number.getIf<double>();
        if (!d) {
            return std::nullopt;
        }
        components[i] = *d;
    }
    // Range checking is left to rgbaError; if it answers something other than a colour, that
    // answer is dropped and the result is empty.
    auto color = rgbaError(components[0], components[1], components[2], components[3]);
    if (auto* c = std::get_if<Color>(&color)) {
        return *c;
    }
    return std::nullopt;
}

// The feature-value form of a colour without the rounding of its text form:
// in doubles each float component times 255 is exact, so the division by
// alpha stays within [0, 255] and the colour is rebuilt bit for bit.
vlr::Value exactColorValue(const Color& color) {
    // A zero alpha would make the divisions below 0 / 0 or infinite, so such a colour is written
    // as four zeros whatever its other components hold.
    if (color.a == 0) {
        return std::vector<vlr::Value>{std::string("rgba"), 0.0, 0.0, 0.0, 0.0};
    }
    // The components are divided by alpha because they are stored already multiplied by it: a red
    // of 0.25 at alpha 0.5 is written as 0.25 * 255 / 0.5 = 127.5.
    const double a = color.a;
    return std::vector<vlr::Value>{std::string("rgba"), double(color.r) * 255 / a, double(color.g) * 255 / a,
                                   double(color.b) * 255 / a, a};
}

} // namespace

// The base is initialized before the member, so the dependencies are read from the sections before
// they are moved away.
FormatExpression::FormatExpression(std::vector<FormatExpressionSection> sections)
    : Expression(ExpressionKind::Format, type::Formatted, sectionDependencies(sections))
    , sections_(std::move(sections)) {}

// Element 0 is the operator name, and the rest are contents, each optionally followed by an
// options object. For ["format", A, {"font-scale": 1.5}, B], A opens a section, the object is
// attached to it, and B opens a second section with no options.
ParseResult FormatExpression::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length < 2) {
        parser.error("Expected at least one argument.");
        return std::nullopt;
    }
    if (isObject(arrayMember(value, 1))) {
        parser.error("First argument must be an image or text section.");
        return std::nullopt;
    }

    std::vector<FormatExpressionSection> sections;
    // True only right after a content was added, which guarantees that sections.back() exists when
    // options arrive. A second object in a row is therefore parsed as content, not as more
    // options.
    bool optionsMayFollow = false;
    for (std::size_t i = 1; i < length; ++i) {
        const GenericValue element = arrayMember(value, i);
        // Every child is parsed under argument 1, whatever its position.
        if (optionsMayFollow && isObject(element)) {
            // Returns false only when the member is present and fails to parse. An absent key
            // succeeds and leaves the target null, which the rest of the class reads as "not
            // given". Other keys in the object are not looked at.
            const auto option = [&](const char* key, ValueType type,
                                    std::shared_ptr<Expression>& target) -> bool {
                auto member = objectMember(element, key);
                if (!member) {
                    return true;
                }
                auto parsed = parser.parseChild(*member, 1, std::move(type));
                if (!parsed) {
                    return false;
                }
                target = std::move(*parsed);
                return true;
            };
            std::shared_ptr<Expression> fontScale;
            std::shared_ptr<Expression> textFont;
            std::shared_ptr<Expression> textColor;
            // Options are parsed in this order, not in the order of the object, and the first
            // failure skips the others. The section is touched only once all of them have
            // succeeded.
            if (!option("font-scale", type::Number, fontScale) ||
                !option("text-font", type::Array(type::String), textFont) ||
                !option("text-color", type::Color, textColor)) {
                return std::nullopt;
            }
            auto& last = sections.back();
            last.fontScale = std::move(fontScale);
            last.textFont = std::move(textFont);
            last.textColor = std::move(textColor);
            optionsMayFollow = false;
            continue;
        }
        auto content = parser.parseChild(element, 1, type::Value);
        if (!content) {
            parser.error("Cannot parse formatted section.");
            return std::nullopt;
        }
        sections.emplace_back(std::shared_ptr<Expression>(std::move(*content)));
        optionsMayFollow = true;
    }
    return std::make_unique<FormatExpression>(std::move(sections));
}

// Each section is evaluated in full before the next, and an error in any part is returned at once,
// discarding the sections collected so far.
EvaluationResult FormatExpression::evaluate(const EvaluationContext& context) const {
    std::vector<FormattedSection> result;
    for (const auto& section : sections_) {
        EvaluationResult content = section.content->evaluate(context);
        if (!content) {
            return content;
        }
        // An image section carries only its image: the options are not even evaluated, so they
        // cannot fail here. An empty image adds no section, unlike an empty string, which still
        // adds one.
        if (const auto* image = content->getIf<Image>()) {
            if (!image->empty()) {
                FormattedSection out;
                out.image = *image;
                result.push_back(std::move(out));
            }
            continue;
        }
        FormattedSection out;
        if (content->is<std::string>()) {
            // take() moves the string out when the result owns it and copies it when it belongs to
            // the tree. The content must not be read after this.
            out.text = std::get<std::string>(std::move(content).take());
        } else {
            out.text = stringOf(*content);
        }
        if (section.fontScale) {
            const EvaluationResult scale = section.fontScale->evaluate(context);
            if (!scale) {
                return scale;
            }
            // A scale that is not a number is left unset instead of ending the evaluation.
            if (const auto* d = scale->getIf<double>()) {
                out.fontScale = *d;
            }
        }
        if (section.textFont) {
            const EvaluationResult font = section.textFont->evaluate(context);
            if (!font) {
                return font;
            }
            const auto* names = font->getIf<ValueArray>();
            std::vector<std::string> stack;
            // Stays true for an empty array, which sets an empty font stack. A value that is no
            // array, or one element that is not a string, makes it false: ["A", 1] copies "A",
            // stops at 1 and ends in the error below.
            bool strings = names != nullptr;
            if (names) {
                for (const auto& name : *names) {
                    const auto* text = name.getIf<std::string>();
                    if (!text) {
                        strings = false;
                        break;
                    }
                    stack.push_back(*text);
                }
            }
            if (!strings) {
                return EvaluationError{"Format text-font option must evaluate to an array of strings"};
            }
            out.fontStack = std::move(stack);
        }
        if (section.textColor) {
            const EvaluationResult color = section.textColor->evaluate(context);
            if (!color) {
                return color;
            }
            const auto* c = color->getIf<Color>();
            if (!c) {
                return EvaluationError{"Format text-color option must evaluate to Color"};
            }
            out.textColor = *c;
        }
        result.push_back(std::move(out));
    }
    return Value(Formatted(std::move(result)));
}

// Visits the content first, then the scale, font and colour that are present, section by section.
// The visitor is not told which role a child has.
void FormatExpression::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& section : sections_) {
        visit(*section.content);
        for (const auto* option :
             {section.fontScale.get(), section.textFont.get(), section.textColor.get()}) {
            if (option) {
                visit(*option);
            }
        }
    }
}

bool FormatExpression::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Format) {
        return false;
    }
    // The kind test above is what makes this cast valid.
    const auto& rhs = static_cast<const FormatExpression&>(other);
    if (sections_.size() != rhs.sections_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const auto& a = sections_[i];
        const auto& b = rhs.sections_[i];
        if (!(*a.content == *b.content) || !sameOption(a.fontScale, b.fontScale) ||
            !sameOption(a.textFont, b.textFont) || !sameOption(a.textColor, b.textColor)) {
            return false;
        }
    }
    return true;
}

// Replaces the default form, which would list the options as bare children without their keys.
// Each content is followed by an options object even if it is empty, so two plain sections A and B
// become ["format", A, {}, B, {}]. The parser accepts an empty object there and sets no option
// from it.
vlr::Value FormatExpression::serialize() const {
    std::vector<vlr::Value> result{std::string("format")};
    for (const auto& section : sections_) {
        result.push_back(section.content->serialize());
        PropertyMap options;
        if (section.fontScale) {
            options.emplace("font-scale", section.fontScale->serialize());
        }
        if (section.textFont) {
            options.emplace("text-font", section.textFont->serialize());
        }
        if (section.textColor) {
            options.emplace("text-color", section.textColor->serialize());
        }
        result.emplace_back(std::move(options));
    }
    return result;
}

// Always depends on the feature, even with a constant colour as default, because the result varies
// with the section in the context and must not count as feature-constant. An expression default
// adds its own dependencies and must not be null. The default is inspected here before it is moved
// into the member.
FormatSectionOverride::FormatSectionOverride(ValueType type, Default defaultValue, std::string propertyName)
    : Expression(ExpressionKind::FormatSectionOverride, std::move(type),
                 Dependency::Feature | (std::holds_alternative<Color>(defaultValue)
                                            ? Dependency::None
                                            : std::get<1>(defaultValue)->dependencies()))
    , default_(std::move(defaultValue))
    , propertyName_(std::move(propertyName)) {}

EvaluationResult FormatSectionOverride::evaluate(const EvaluationContext& context) const {
    // No section, a section that is not a map, or a map without the property all lead to the
    // default below.
    if (context.formattedSection) {
        if (const auto* object = context.formattedSection->getIf<PropertyMap>()) {
            const auto it = object->find(propertyName_);
            if (it != object->end()) {
                // A colour travels in its feature-value form; give it back as
                // a colour where one is expected.
                if (isType<type::ColorType>(type())) {
                    // A value that is not a well-formed colour array falls through to the general
                    // conversion instead of failing.
                    if (auto color = colorOfFeatureValue(it->second)) {
                        return Value(*color);
                    }
                }
                return fromFeatureValue(it->second);
            }
        }
    }
    if (const auto* color = std::get_if<Color>(&default_)) {
        return Value(*color);
    }
    return std::get<1>(default_)->evaluate(context);
}

void FormatSectionOverride::forEachChild(const std::function<void(const Expression&)>& visit) const {
    // A constant colour is not an expression, so it is not reported as a child.
    if (const auto* expression = std::get_if<1>(&default_)) {
        visit(**expression);
    }
}

bool FormatSectionOverride::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::FormatSectionOverride) {
        return false;
    }
    const auto& rhs = static_cast<const FormatSectionOverride&>(other);
    // Comparing the indices here ensures that both defaults hold the same alternative, so the
    // std::get calls on the other node below cannot throw.
    if (type() != rhs.type() || propertyName_ != rhs.propertyName_ ||
        default_.index() != rhs.default_.index()) {
        return false;
    }
    if (const auto* color = std::get_if<Color>(&default_)) {
        return *color == std::get<Color>(rhs.default_);
    }
    // Compares the expressions themselves, not their pointers.
    return *std::get<1>(default_) == *std::get<1>(rhs.default_);
}

// Only the colour is carried over; text, scale and fonts are not. A section without a colour gives
// an empty map, so an override evaluated with it uses its default.
vlr::Value formattedSectionProperties(const FormattedSection& section) {
    PropertyMap properties;
    if (section.textColor) {
        properties.emplace("text-color", exactColorValue(*section.textColor));
    }
    return properties;
}

} // namespace vlr::style::expression
