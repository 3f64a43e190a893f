/*
 * Collects the built-in functions into one sorted table and resolves calls by name and argument
 * types to one of their overloads. Group functions supply the entries, builtinTable joins and
 * sorts them, and BuiltinNames indexes the runs of equal names so that findBuiltin can return a
 * name's overloads as a span. Both are made on first use and not changed after, which the spans
 * and pointers given out rely on. parse builds a call from a style array and makeBuiltinCall from
 * ready expressions; both leave the choice of overload to create.
 */
#include <vlr/style/expression/builtin_call.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/util/fnv1a.hpp>
#include <vlr/util/hash_slots.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vlr::style::expression {

using namespace conversion;

namespace detail {
// Groups of built-in functions, each defined in its own file. A new group is
// declared here and added to the list in builtinTable().
std::span<const BuiltinEntry> pureBuiltins();
std::span<const BuiltinEntry> contextBuiltins();
} // namespace detail

namespace {

// Fixed parameters need the exact count and a fit at each position. A repeated parameter also
// accepts a call without arguments, since all_of holds for an empty range.
bool takesArguments(const BuiltinOverload& overload, const CallArguments& arguments) {
    if (const auto* repeated = std::get_if<RepeatedParam>(&overload.params())) {
        return std::all_of(arguments.begin(), arguments.end(),
                           [&](const auto& argument) { return isSubtype(repeated->type, argument->type()); });
    }
    const auto& fixed = std::get<std::vector<ValueType>>(overload.params());
    if (fixed.size() != arguments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!isSubtype(fixed[i], arguments[i]->type())) {
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const BuiltinEntry> builtinTable() {
    using Group = std::span<const BuiltinEntry> (*)();
    static const std::vector<BuiltinEntry> table = [] {
        const std::vector<Group> groups = {detail::pureBuiltins, detail::contextBuiltins};
        std::vector<BuiltinEntry> entries;
        for (Group group : groups) {
            auto span = group();
            entries.insert(entries.end(), span.begin(), span.end());
        }
        // Stable, so the overloads of one name keep their listed order.
        std::stable_sort(entries.begin(), entries.end(), [](const BuiltinEntry& a, const BuiltinEntry& b) {
            // Ordering by hash puts the entries of one name side by side, and the name then keeps
            // apart names whose hashes collide. BuiltinNames counts on both when it cuts the table
            // into runs.
            if (a.hash != b.hash) {
                return a.hash < b.hash;
            }
            return std::strcmp(a.name, b.name) < 0;
        });
        return entries;
    }();
    return table;
}

namespace {

// Every name of the table once, with the run of its overloads.
struct BuiltinNames {
    struct Run {
        std::uint64_t hash;
        std::string_view name;
        std::span<const BuiltinEntry> overloads;
    };
    // Above the count of distinct built-in names.
    static constexpr std::size_t capacity = 256;

    BuiltinNames() {
        // Calling builtinTable() here completes the table before this index, so the table is also
        // destroyed after it and the spans kept in the runs do not dangle.
        const std::span<const BuiltinEntry> table = builtinTable();
        // Each pass takes one run of equal names: for entries f, f, g it stores the half-open
        // ranges 0 to 2 and 2 to 3.
        for (std::size_t first = 0; first < table.size();) {
            std::size_t last = first + 1;
            while (last < table.size() && table[last].hash == table[first].hash &&
                   std::strcmp(table[last].name, table[first].name) == 0) {
                ++last;
            }
            // The slot holds the position the run is about to take, so this must come before
            // push_back, and runs must not be reordered later.
            if (!slots.insert(table[first].hash, runs.size())) {
                throw std::logic_error("more built-in names than their index holds");
            }
            runs.push_back({table[first].hash, table[first].name, table.subspan(first, last - first)});
            first = last;
        }
    }

    std::vector<Run> runs;
    util::HashSlots<capacity> slots;
};

const BuiltinNames& builtinNames() {
    static const BuiltinNames names;
    return names;
}

} // namespace

std::span<const BuiltinEntry> findBuiltin(std::string_view name) {
    const BuiltinNames& names = builtinNames();
    const std::uint64_t hash = util::fnv1a64(name);
    // The name is compared as well, because another name can share the hash. The hash has to be
    // the same fnv1a64 that builtin() stores in the entries. A result not below runs.size() counts
    // as not found and gives an empty span.
    const std::size_t found = names.slots.find(
        hash, [&](std::size_t i) { return names.runs[i].hash == hash && names.runs[i].name == name; });
    return found < names.runs.size() ? names.runs[found].overloads : std::span<const BuiltinEntry>();
}

const BuiltinEntry* findBuiltinEntry(std::string_view name) {
    auto range = findBuiltin(name);
    return range.empty() ? nullptr : &range.front();
}

// prepare is given the member arguments_, since the parameter has been moved from by then; this
// relies on arguments_ being declared before prepared_. Only the address of the overload is kept,
// so it must outlive the call, as the statics in builtinOverload() do.
BuiltinCall::BuiltinCall(const BuiltinOverload& overload, CallArguments arguments)
    : Expression(ExpressionKind::BuiltinCall, overload.result(),
                 overload.dependencies() | dependenciesOf(arguments))
    , overload_(&overload)
    , arguments_(std::move(arguments))
    , prepared_(overload.prepare(arguments_)) {}

void BuiltinCall::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& argument : arguments_) {
        visit(*argument);
    }
}

bool BuiltinCall::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::BuiltinCall) {
        return false;
    }
    const auto& rhs = static_cast<const BuiltinCall&>(other);
    return overload_->name() == rhs.overload_->name() && overload_->result() == rhs.overload_->result() &&
           overload_->params() == rhs.overload_->params() && childrenEqual(arguments_, rhs.arguments_);
}

// Parses the arguments afresh for each overload, because the expected types differ. If none fits,
// they are parsed once more without expected types, so that the message can name the types they
// have by themselves.
ParseResult BuiltinCall::parse(std::string_view name, const GenericValue& value, ExpressionParser& parser) {
    const auto overloads = findBuiltin(name);
    if (overloads.empty()) {
        parser.error("Unknown expression \"" + std::string(name) +
                         R"(". If you wanted a literal array, use ["literal", [...]].)",
                     0);
        return std::nullopt;
    }
    // The value must be an array holding at least the name, or the unsigned subtraction wraps.
    // ["f", a, b] gives 2, with the arguments at members 1 and 2 and their types at 0 and 1 of the
    // fixed list.
    const std::size_t argc = arrayLength(value) - 1;
    for (const auto& entry : overloads) {
        const BuiltinOverload& overload = entry.overload();
        const auto* fixed = std::get_if<std::vector<ValueType>>(&overload.params());
        if (fixed && fixed->size() != argc) {
            continue;
        }
        // Drops the errors of the overload tried before, so that they do not outlast a later
        // success.
        parser.clearErrors();
        CallArguments arguments;
        arguments.reserve(argc);
        bool failed = false;
        for (std::size_t i = 1; i <= argc; ++i) {
            const ValueType& expected =
                fixed ? (*fixed)[i - 1] : std::get<RepeatedParam>(overload.params()).type;
            auto argument = parser.parseChild(arrayMember(value, i), i, expected);
            if (!argument) {
                failed = true;
                break;
            }
            arguments.push_back(std::move(*argument));
        }
        if (failed) {
            continue;
        }
        // create looks through all overloads again, so the one chosen can be listed earlier than
        // the one whose types guided the parsing.
        if (auto call = create(overloads, std::move(arguments), parser)) {
            return call;
        }
    }

    parser.clearErrors();
    CallArguments arguments;
    for (std::size_t i = 1; i <= argc; ++i) {
        auto argument = parser.parseChild(arrayMember(value, i), i, std::nullopt);
        if (!argument) {
            return std::nullopt;
        }
        arguments.push_back(std::move(*argument));
    }
    parser.error(signatureMismatchMessage(overloads, arguments));
    return std::nullopt;
}

ParseResult BuiltinCall::create(std::span<const BuiltinEntry> overloads, CallArguments arguments,
                                ExpressionParser& parser) {
    // The first overload that takes the arguments wins; the messages of the others are made
    // only when none does.
    for (const auto& entry : overloads) {
        const BuiltinOverload& overload = entry.overload();
        if (takesArguments(overload, arguments)) {
            return std::make_unique<BuiltinCall>(overload, std::move(arguments));
        }
    }
    // Errors go to a scratch parser with a list of its own, so the caller's parser gets none until
    // every overload has been turned down.
    ExpressionParser check(parser.getKey(), std::nullopt, nullptr,
                           std::make_shared<std::vector<ParseError>>());
    for (const auto& entry : overloads) {
        const BuiltinOverload& overload = entry.overload();
        check.clearErrors();
        if (const auto* repeated = std::get_if<RepeatedParam>(&overload.params())) {
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                if (auto mismatch = subtypeMismatch(repeated->type, arguments[i]->type())) {
                    check.error(std::move(*mismatch), i + 1);
                }
            }
        } else {
            const auto& fixed = std::get<std::vector<ValueType>>(overload.params());
            if (fixed.size() != arguments.size()) {
                check.error("Expected " + std::to_string(fixed.size()) + " arguments, but found " +
                            std::to_string(arguments.size()) + " instead.");
                // Unequal counts must not reach the loop below, which indexes both lists by the
                // same i.
                continue;
            }
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                if (auto mismatch = subtypeMismatch(fixed[i], arguments[i]->type())) {
                    check.error(std::move(*mismatch), i + 1);
                }
            }
        }
        if (check.getErrors().empty()) {
            return std::make_unique<BuiltinCall>(overload, std::move(arguments));
        }
    }
    if (overloads.size() == 1) {
        // The scratch list was cleared before each overload, so with a single one it holds exactly
        // that overload's errors. With several it would hold only the last one's, so one combined
        // message is made instead.
        parser.appendErrors(check.getErrors());
    } else {
        parser.error(signatureMismatchMessage(overloads, arguments));
    }
    return std::nullopt;
}

// Lists the signatures with the right number of parameters, and falls back to the others if there
// are none; a repeated parameter fits any count. With overloads (number) and (number, number), a
// call with one string reads "Expected arguments of type (number), but found (string) instead."
std::string BuiltinCall::signatureMismatchMessage(std::span<const BuiltinEntry> overloads,
                                                  const CallArguments& arguments) {
    std::vector<std::string> matching;
    std::vector<std::string> others;
    for (const auto& entry : overloads) {
        const auto& params = entry.overload().params();
        if (const auto* repeated = std::get_if<RepeatedParam>(&params)) {
            std::string text = "(";
            text += toString(repeated->type);
            text += ")";
            matching.push_back(std::move(text));
            continue;
        }
        const auto& fixed = std::get<std::vector<ValueType>>(params);
        std::string text = "(";
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            if (i > 0) {
                text += ", ";
            }
            text += toString(fixed[i]);
        }
        text += ")";
        (fixed.size() == arguments.size() ? matching : others).push_back(std::move(text));
    }
    const auto& chosen = matching.empty() ? others : matching;
    std::string signatures;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (i > 0) {
            signatures += " | ";
        }
        signatures += chosen[i];
    }
    std::string found;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            found += ", ";
        }
        found += toString(arguments[i]->type());
    }
    return "Expected arguments of type " + signatures + ", but found (" + found + ") instead.";
}

// Matches overloads against the types the finished arguments already have, with no reparsing. The
// error carries no member position, unlike the one in parse, as there is no style array to point
// into.
ParseResult makeBuiltinCall(std::string_view name, CallArguments arguments, ExpressionParser& parser) {
    auto overloads = findBuiltin(name);
    if (overloads.empty()) {
        parser.error("Unknown expression \"" + std::string(name) +
                     R"(". If you wanted a literal array, use ["literal", [...]].)");
        return std::nullopt;
    }
    return BuiltinCall::create(overloads, std::move(arguments), parser);
}

ParseResult makeBuiltinCall(std::string_view name, std::vector<std::unique_ptr<Expression>> arguments,
                            ExpressionParser& parser) {
    // The move iterators hand over each unique_ptr, which cannot be copied, and leave nulls in the
    // by-value vector.
    return makeBuiltinCall(
        name,
        CallArguments(std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end())),
        parser);
}

} // namespace vlr::style::expression
