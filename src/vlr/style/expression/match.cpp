/*
 * Parses and evaluates "match", which picks an output by comparing an input with constant labels.
 * parseMatch checks the shape, reads the labels and outputs into Branch records, and settles one
 * label type for the whole expression. buildMatch then turns the records into a hash table with
 * one entry per label, where labels of the same branch share one output pointer. Evaluation is a
 * single lookup, falling back to the last argument when nothing matches. Serializing uses the
 * shared pointers to put the labels of a branch back together.
 */
#include <vlr/style/expression/match.hpp>

#include <vlr/style/conversion/generic_value.hpp>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr::style::expression {

using namespace conversion;

template <class T>
Match<T>::Match(ValueType type, std::unique_ptr<Expression> input, Branches branches,
                std::unique_ptr<Expression> otherwise)
    : Expression(ExpressionKind::Match, std::move(type))
    , input_(std::move(input))
    , branches_(std::move(branches))
    , otherwise_(std::move(otherwise)) {
    // The parameters have been moved from by now, so the members are read instead.
    dependencies_ = input_->dependencies() | otherwise_->dependencies();
    for (const auto& [label, output] : branches_) {
        dependencies_ |= output->dependencies();
    }
}

namespace {

// floor(x) as a signed 64-bit integer, saturating; NaN gives 0.
std::int64_t saturatingFloor(double x) {
    // NaN fails both range comparisons below, and converting it to an integer is undefined, so it
    // is dealt with first.
    if (std::isnan(x)) {
        return 0;
    }
    const double f = std::floor(x);
    // The bound is 2^63, one above the largest signed 64-bit integer and not convertible to it.
    // The lower bound, -2^63, is itself convertible, hence the strict comparison there.
    if (f >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (f < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(f);
}

} // namespace

template <> EvaluationResult Match<std::int64_t>::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    if (const auto* number = input->getIf<double>()) {
        const std::int64_t key = saturatingFloor(*number);
        // Comparing the key with the input rejects what the floor or the saturation changed: 2.5
        // gives key 2, and 2.0 is not 2.5, so the fallback is used. NaN gives key 0 and fails too,
        // as NaN equals nothing.
        if (static_cast<double>(key) == *number) {
            auto it = branches_.find(key);
            if (it != branches_.end()) {
                return it->second->evaluate(context);
            }
        }
    }
    return otherwise_->evaluate(context);
}

template <> EvaluationResult Match<std::string>::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    // An input of another type is no error; it takes the fallback like an unmatched string.
    if (const auto* s = input->getIf<std::string>()) {
        auto it = branches_.find(*s);
        if (it != branches_.end()) {
            return it->second->evaluate(context);
        }
    }
    return otherwise_->evaluate(context);
}

// There is one table entry per label, so an output with three labels is visited three times. The
// order of the branches is that of the table and not of the style.
template <class T> void Match<T>::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*input_);
    for (const auto& [label, output] : branches_) {
        visit(*output);
    }
    visit(*otherwise_);
}

template <class T> bool Match<T>::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Match) {
        return false;
    }
    // The integer and string forms share one kind, so the kind alone does not prove the type and
    // the cast has to be checked.
    const auto* rhs = dynamic_cast<const Match<T>*>(&other);
    if (!rhs || !(*input_ == *rhs->input_) || !(*otherwise_ == *rhs->otherwise_) ||
        branches_.size() != rhs->branches_.size()) {
        return false;
    }
    // Tables holding the same entries compare equal whatever their bucket order.
    for (const auto& [label, output] : branches_) {
        auto it = rhs->branches_.find(label);
        if (it == rhs->branches_.end() || !(*output == *it->second)) {
            return false;
        }
    }
    return true;
}

template <class T> std::vector<std::optional<Value>> Match<T>::possibleOutputs() const {
    auto result = childrenPossibleOutputs(
        branches_, [](const auto& branch) -> const Expression& { return *branch.second; });
    appendPossibleOutputs(result, *otherwise_);
    return result;
}

// The table has no useful order, so labels are sorted first to make the result repeatable.
// Branches then come out by their smallest label: ["match", x, 5, "b", [2, 1], "a", "c"] is
// written as ["match", x, [1, 2], "a", 5, "b", "c"].
template <class T> vlr::Value Match<T>::serialize() const {
    std::vector<vlr::Value> result{std::string("match"), input_->serialize()};
    std::vector<std::pair<T, const Expression*>> sorted;
    sorted.reserve(branches_.size());
    for (const auto& [label, output] : branches_) {
        sorted.emplace_back(label, output.get());
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<const Expression*, std::vector<T>>> groups;
    for (const auto& entry : sorted) {
        const Expression* output = entry.second;
        // Branches are told apart by the address of their output, so two branches written
        // separately with equal outputs stay separate.
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == output; });
        if (it == groups.end()) {
            groups.push_back({output, {entry.first}});
        } else {
            it->second.push_back(entry.first);
        }
    }
    for (const auto& [output, labels] : groups) {
        // A lone label is written bare, so a branch given as [3] comes back as 3.
        if (labels.size() == 1) {
            result.emplace_back(labels.front());
        } else {
            result.emplace_back(std::vector<vlr::Value>(labels.begin(), labels.end()));
        }
        result.push_back(output->serialize());
    }
    result.push_back(otherwise_->serialize());
    return result;
}

// The member definitions are in this file, so the label types in use have to be instantiated here.
// A further type would also need its own evaluate.
template class Match<std::int64_t>;
template class Match<std::string>;

namespace {

using Label = std::variant<std::int64_t, std::string>;

// This is 2^53 - 1. Up to it, integers convert to double without rounding, so a label and an
// evaluated number can be compared exactly; 2^53 + 1 would round to 2^53.
constexpr double maxLabel = 9007199254740991.0;

// Reads one label and checks it against labelType, which the caller keeps across all branches. The
// first label sets that type and later ones have to agree, so 1 followed by "a" is an error.
std::optional<Label> parseLabel(const GenericValue& value, std::size_t index,
                                std::optional<ValueType>& labelType, ExpressionParser& parser) {
    const char* const range = "Branch labels must be integers no larger than 9007199254740991.";
    auto plain = toValue(value);
    std::optional<Label> label;
    ValueType type = type::Number;
    if (plain) {
        if (auto* s = plain->getIf<std::string>()) {
            label = std::move(*s);
            type = type::String;
        } else if (const auto* d = plain->getIf<double>()) {
            // Infinity is stopped here, and NaN by the floor test below, since it differs from
            // itself. After both tests the conversion to an integer is exact: 3.0 becomes 3.
            if (std::fabs(*d) > maxLabel) {
                parser.error(range, index);
                return std::nullopt;
            }
            if (std::floor(*d) != *d) {
                parser.error("Numeric branch labels must be integer values.", index);
                return std::nullopt;
            }
            label = static_cast<std::int64_t>(*d);
        } else if (const auto* i = plain->getIf<std::int64_t>()) {
            if (*i < -9007199254740991LL || *i > 9007199254740991LL) {
                parser.error(range, index);
                return std::nullopt;
            }
            label = *i;
        } else if (const auto* u = plain->getIf<std::uint64_t>()) {
            // The comparison is made unsigned, before the conversion, so a huge value cannot turn
            // into a negative label.
            if (*u > 9007199254740991ULL) {
                parser.error(range, index);
                return std::nullopt;
            }
            label = static_cast<std::int64_t>(*u);
        }
    }
    if (!label) {
        parser.error("Branch labels must be numbers or strings.", index);
        return std::nullopt;
    }
    if (labelType) {
        if (auto mismatch = subtypeMismatch(*labelType, type)) {
            parser.error(std::move(*mismatch), index);
            return std::nullopt;
        }
    } else {
        labelType = type;
    }
    return label;
}

// One branch as written: most have a single label.
struct Branch {
    // One label fits inside the record, so a branch with a single label needs no separate
    // allocation for it.
    boost::container::small_vector<Label, 1> labels;
    std::unique_ptr<Expression> output;
    // Where the labels stand in the expression, for messages.
    std::size_t index;
};

// Empties the branches as it goes: outputs and labels are moved into the table.
template <class T>
ParseResult buildMatch(ValueType type, std::unique_ptr<Expression> input, std::vector<Branch>& branches,
                       std::unique_ptr<Expression> otherwise, ExpressionParser& parser) {
    typename Match<T>::Branches table;
    std::size_t labels = 0;
    for (const auto& branch : branches) {
        labels += branch.labels.size();
    }
    // One entry per label is the final size, so the table need not grow while it is filled.
    table.reserve(labels);
    for (auto& branch : branches) {
        // Made once per branch and copied for each label; serialize relies on this identity to
        // regroup them.
        std::shared_ptr<Expression> output(std::move(branch.output));
        for (auto& label : branch.labels) {
            // std::get cannot throw here, as parseLabel held all labels to one type and the caller
            // chose T by it. A label already in the table makes emplace report false, whether the
            // repeat is in the same branch or another.
            if (!table.emplace(std::move(std::get<T>(label)), output).second) {
                parser.error("Branch labels must be unique.", branch.index);
                return std::nullopt;
            }
        }
    }
    return makeMatch<T>(std::move(type), std::move(input), std::move(table), std::move(otherwise));
}

} // namespace

ParseResult parseMatch(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    // The shortest form has five elements: operator, input, one label, its output and the
    // fallback.
    if (length <= 4) {
        parser.error("Expected at least 4 arguments, but found only " + std::to_string(length - 1) + ".");
        return std::nullopt;
    }
    // Operator, input and fallback make three and each branch adds two, so a valid length is odd.
    if (length % 2 == 0) {
        parser.error("Expected an even number of arguments.");
        return std::nullopt;
    }
    std::optional<ValueType> outputType;
    // An expected type of "value" says nothing about the outputs, so it is left unset and the
    // first branch decides.
    if (parser.getExpected() && !isType<type::ValueType>(*parser.getExpected())) {
        outputType = parser.getExpected();
    }
    std::optional<ValueType> labelType;
    std::vector<Branch> branches;
    branches.reserve((length - 3) / 2);
    // With length 7 the labels are at 2 and 4, their outputs at 3 and 5, and the fallback at 6.
    for (std::size_t i = 2; i + 1 < length - 1; i += 2) {
        auto labelValue = arrayMember(value, i);
        boost::container::small_vector<Label, 1> labels;
        if (isArray(labelValue)) {
            const std::size_t count = arrayLength(labelValue);
            if (count == 0) {
                parser.error("Expected at least one branch label.", i);
                return std::nullopt;
            }
            labels.reserve(count);
            for (std::size_t j = 0; j < count; ++j) {
                auto label = parseLabel(arrayMember(labelValue, j), i, labelType, parser);
                if (!label) {
                    return std::nullopt;
                }
                labels.push_back(std::move(*label));
            }
        } else {
            auto label = parseLabel(labelValue, i, labelType, parser);
            if (!label) {
                return std::nullopt;
            }
            labels.push_back(std::move(*label));
        }
        auto output = parser.parseChild(arrayMember(value, i + 1), i + 1, outputType);
        if (!output) {
            return std::nullopt;
        }
        // Without an expected type, the first output fixes the one asked of later outputs and of
        // the fallback.
        if (!outputType) {
            outputType = (*output)->type();
        }
        branches.push_back({std::move(labels), std::move(*output), i});
    }
    auto input = parser.parseChild(arrayMember(value, 1), 1, type::Value);
    if (!input) {
        return std::nullopt;
    }
    auto otherwise = parser.parseChild(arrayMember(value, length - 1), length - 1, outputType);
    if (!otherwise) {
        return std::nullopt;
    }
    // An input known only as "value" passes, and a mismatch then shows at evaluation by taking the
    // fallback. The label type is set by now, because the length test ensures a branch and each
    // branch has at least one label.
    if (!isType<type::ValueType>((*input)->type())) {
        if (auto mismatch = subtypeMismatch(*labelType, (*input)->type())) {
            parser.error(std::move(*mismatch), 1);
            return std::nullopt;
        }
    }
    if (isType<type::StringType>(*labelType)) {
        return buildMatch<std::string>(*outputType, std::move(*input), branches, std::move(*otherwise),
                                       parser);
    }
    return buildMatch<std::int64_t>(*outputType, std::move(*input), branches, std::move(*otherwise), parser);
}

} // namespace vlr::style::expression
