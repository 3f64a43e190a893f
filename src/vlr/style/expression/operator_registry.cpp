/*
 * Maps an operator name to the function that parses it, through a table and a hash index that are
 * both built at compile time. The table is put in its final order first, because the index stores
 * positions in it. A lookup hashes the requested name with the same function as the table and then
 * compares the names, so a shared hash alone is not a match.
 */
#include <vlr/style/expression/parsing_context.hpp>

#include <vlr/style/expression/assertion.hpp>
#include <vlr/style/expression/case.hpp>
#include <vlr/style/expression/coalesce.hpp>
#include <vlr/style/expression/coercion.hpp>
#include <vlr/style/expression/collator_expression.hpp>
#include <vlr/style/expression/collection.hpp>
#include <vlr/style/expression/comparison.hpp>
#include <vlr/style/expression/distance.hpp>
#include <vlr/style/expression/format_expression.hpp>
#include <vlr/style/expression/image_expression.hpp>
#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/match.hpp>
#include <vlr/style/expression/number_format.hpp>
#include <vlr/style/expression/step.hpp>
#include <vlr/style/expression/within.hpp>
#include <vlr/util/fnv1a.hpp>
#include <vlr/util/hash_slots.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace vlr::style::expression {

namespace {

// The hash must come from the function that findOperator uses, or lookups would miss the entry.
constexpr OperatorEntry entry(const char* name, ParseFunction parse) {
    return {name, parse, util::fnv1a64(name)};
}

// Orders by hash and falls back to the name on a tie, so the order is fully determined as long as
// names are distinct.
constexpr bool entryBefore(const OperatorEntry& a, const OperatorEntry& b) {
    if (a.hash != b.hash) {
        return a.hash < b.hash;
    }
    return std::string_view(a.name) < std::string_view(b.name);
}

// Every operator with its own syntax; each one's parse function lives with
// its expression class. Names not listed here are built-in function calls.
constexpr auto operatorRegistry = [] {
    // The element count is deduced from the list, so adding an operator here also sizes the slot
    // index.
    std::array entries = {
        entry("==", Comparison::parse),
        entry("!=", Comparison::parse),
        entry("<", Comparison::parse),
        entry("<=", Comparison::parse),
        entry(">", Comparison::parse),
        entry(">=", Comparison::parse),
        entry("collator", CollatorExpression::parse),
        entry("distance", Distance::parse),
        entry("format", FormatExpression::parse),
        entry("number-format", NumberFormat::parse),
        entry("within", Within::parse),
        entry("all", All::parse),
        entry("any", Any::parse),
        entry("array", TypeAssertion::parse),
        entry("at", At::parse),
        entry("boolean", TypeAssertion::parse),
        entry("case", Case::parse),
        entry("coalesce", Coalesce::parse),
        entry("image", ImageExpression::parse),
        entry("in", In::parse),
        entry("index-of", IndexOf::parse),
        entry("interpolate", Interpolate::parse),
        entry("length", Length::parse),
        entry("let", Let::parse),
        entry("literal", Literal::parse),
        entry("match", parseMatch),
        entry("number", TypeAssertion::parse),
        entry("object", TypeAssertion::parse),
        entry("slice", Slice::parse),
        entry("step", Step::parse),
        entry("string", TypeAssertion::parse),
        entry("to-boolean", Coercion::parse),
        entry("to-color", Coercion::parse),
        entry("to-number", Coercion::parse),
        entry("to-padding", Coercion::parse),
        entry("to-string", Coercion::parse),
        entry("var", Var::parse),
    };
    std::sort(entries.begin(), entries.end(), entryBefore);
    return entries;
}();

// Each slot refers to an entry by its position after sorting, which is why this is built from the
// finished table.
constexpr auto operatorSlots = [] {
    util::HashSlots<operatorRegistry.size()> slots;
    for (std::size_t i = 0; i < operatorRegistry.size(); ++i) {
        slots.insert(operatorRegistry[i].hash, i);
    }
    return slots;
}();

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed by the caller.
const OperatorEntry* findOperator(std::string_view name) {
    const std::uint64_t hash = util::fnv1a64(name);
    const std::size_t found = operatorSlots.find(hash, [&](std::size_t i) {
        // Comparing hashes first rejects most candidates cheaply; the name comparison settles a
        // collision.
        return operatorRegistry[i].hash == hash && std::string_view(operatorRegistry[i].name) == name;
    });
    // A miss shows as a position outside the table, hence the range check before indexing.
    return found < operatorRegistry.size() ? &operatorRegistry[found] : nullptr;
}

} // namespace vlr::style::expression
