/*
 * Reads the stops of a curve expression into an ordered map and compares two such maps. Parsing
 * appends to the caller's stops and may settle the caller's output type on the way, so after a
 * failure both can hold partial results.
 */
#include <vlr/style/expression/stops.hpp>

#include <limits>
#include <string>

namespace vlr::style::expression::detail {

using namespace conversion;

bool parseStopPairs(const GenericValue& value, std::size_t length, ExpressionParser& parser,
                    std::string_view name, std::optional<ValueType>& outputType, Stops& stops) {
    const auto prefix = [name] {
        return "Input/output pairs for \"" + std::string(name) + "\" expressions must be ";
    };
    double previous = -std::numeric_limits<double>::infinity();
    // Outputs sit at index 4, 6 and so on, so a length of 7 reserves (7 - 3) / 2 = 2 stops. The
    // guard keeps the unsigned subtraction from wrapping on a short input.
    stops.reserve(stops.size() + (length > 3 ? (length - 3) / 2 : 0));
    for (std::size_t i = 4; i < length; i += 2) {
        auto keyValue = toValue(arrayMember(value, i - 1));
        std::optional<double> key;
        if (keyValue) {
            if (const auto* d = keyValue->getIf<double>()) {
                key = *d;
            } else if (const auto* u = keyValue->getIf<std::uint64_t>()) {
                // Integers beyond 2^53 may round here, so two distinct large keys can become equal
                // and fail the ascending check.
                key = double(*u);
            } else if (const auto* s = keyValue->getIf<std::int64_t>()) {
                key = double(*s);
            }
        }
        if (!key) {
            parser.error(
                prefix() +
                    "defined using literal numeric values (not computed expressions) for the input values.",
                i - 1);
            return false;
        }
        // A NaN key would break the ordering of the stops.
        if (!(*key > previous)) {
            parser.error(prefix() + "arranged with input values in strictly ascending order.", i - 1);
            return false;
        }
        auto output = parser.parseChild(arrayMember(value, i), i, outputType);
        if (!output) {
            return false;
        }
        // When the caller asks for no type, the first output's type is passed on to the parsing of
        // each later output.
        if (!outputType) {
            outputType = (*output)->type();
        }
        // Inputs ascend, so each stop goes at the end.
        stops.emplace_hint(stops.end(), *key, std::move(*output));
        previous = *key;
    }
    return true;
}

bool stopsEqual(const Stops& a, const Stops& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Equal sizes let one end test cover both iterators.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !(*i->second == *j->second)) {
            return false;
        }
    }
    return true;
}

} // namespace vlr::style::expression::detail
