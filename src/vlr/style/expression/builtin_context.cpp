// The built-ins that read the evaluation context: global inputs, feature data,
// feature state and the legacy filter functions.
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/value_lookup.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/fnv1a.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr::style::expression {

namespace {

// Shorthand for the overload classes and table rows below, which name this dependency again and
// again.
constexpr Dependency feature = Dependency::Feature;

const char* const noFeature = "Feature data is unavailable in the current evaluation context.";

// A context without a zoom gives an error rather than a default number, so an expression evaluated
// where no zoom applies fails visibly.
BuiltinResult<double> zoom(const EvaluationContext& context) {
    if (!context.zoom) {
        return EvaluationError{"The 'zoom' expression is unavailable in the current evaluation context."};
    }
    return double(*context.zoom);
}

BuiltinResult<double> heatmapDensity(const EvaluationContext& context) {
    if (!context.colorRampParameter) {
        return EvaluationError{
            "The 'heatmap-density' expression is unavailable in the current evaluation context."};
    }
    return *context.colorRampParameter;
}

// Reads the same field as heatmapDensity. Only the error text differs, so whoever fills the
// context decides which of the two meanings the number has.
BuiltinResult<double> lineProgress(const EvaluationContext& context) {
    if (!context.colorRampParameter) {
        return EvaluationError{
            "The 'line-progress' expression is unavailable in the current evaluation context."};
    }
    return *context.colorRampParameter;
}

BuiltinResult<Value> accumulated(const EvaluationContext& context) {
    if (!context.accumulated) {
        return EvaluationError{
            "The 'accumulated' expression is unavailable in the current evaluation context."};
    }
    return fromFeatureValue(*context.accumulated);
}

// Turns every numeric id into a double, so that ids compare with the numbers an expression holds:
// an unsigned 5 and a signed 5 both become 5.0. Integers above 2^53 are rounded on the way, for
// example 9007199254740993 becomes 9007199254740992, so two such neighbours can compare equal. A
// null id becomes Null and a string stays as it is.
Value identifierValue(const FeatureIdentifier& id) {
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, vlr::NullValue>) {
                return Null;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else {
                return double(v);
            }
        },
        id);
}

// A missing feature is an error, but a feature whose id is null is not: it yields Null.
BuiltinResult<Value> id(const EvaluationContext& context) {
    if (!context.feature) {
        return EvaluationError{noFeature};
    }
    return identifierValue(context.feature->getID());
}

BuiltinResult<bool> hasProperty(const EvaluationContext& context, const std::string& key) {
    if (!context.feature) {
        return EvaluationError{noFeature};
    }
    return context.feature->getValue(key).has_value();
}

// Shares the name "has" with hasProperty in the table. The object comes in as an argument, so this
// form works without a feature.
bool hasMember(const std::string& key, const ValueObject& object) {
    return object.find(key) != object.end();
}

// A property the feature lacks gives Null, not an error. A style that must tell an absent property
// from a null result needs "has" as well.
BuiltinResult<Value> getProperty(const EvaluationContext& context, const std::string& key) {
    if (!context.feature) {
        return EvaluationError{noFeature};
    }
    auto value = context.feature->getValue(key);
    return value ? fromFeatureValue(std::move(*value)) : Null;
}

Value getMember(const std::string& key, const ValueObject& object) {
    const auto it = object.find(key);
    return it == object.end() ? Null : it->second;
}

// Builds a new object on each call and converts every property of the feature, so the cost grows
// with the number of properties, where "get" looks up a single one.
BuiltinResult<ValueObject> properties(const EvaluationContext& context) {
    if (!context.feature) {
        return EvaluationError{noFeature};
    }
    ValueObject result;
    for (const auto& [key, value] : context.feature->getProperties()) {
        result.emplace(key, fromFeatureValue(value));
    }
    return result;
}

// The result is empty only for a value outside the four enumerators. Callers treat that case
// differently: geometryType falls back to "Unknown", while the type filters take it as no match.
std::optional<std::string> typeName(FeatureType type) {
    switch (type) {
    case FeatureType::Unknown:
        return "Unknown";
    case FeatureType::Point:
        return "Point";
    case FeatureType::LineString:
        return "LineString";
    case FeatureType::Polygon:
        return "Polygon";
    }
    return std::nullopt;
}

BuiltinResult<std::string> geometryType(const EvaluationContext& context) {
    if (!context.feature) {
        return EvaluationError{noFeature};
    }
    return typeName(context.feature->getType()).value_or("Unknown");
}

// Unlike the feature readers above, this has no error case: a context without state and a state
// without the key both give Null.
Value featureState(const EvaluationContext& context, const std::string& key) {
    if (!context.featureState) {
        return Null;
    }
    const auto it = context.featureState->find(key);
    return it == context.featureState->end() ? Null : fromFeatureValue(it->second);
}

// The legacy filters never fail: without a feature there is nothing to match.

std::optional<vlr::Value> property(const EvaluationContext& context, const std::string& key) {
    // A missing feature and a missing property both end as an empty optional, so the filters that
    // read properties need just one test for "nothing to match".
    if (!context.feature) {
        return std::nullopt;
    }
    return context.feature->getValue(key);
}

// Accepts the three numeric types a tile value can have and nothing else. A string "5" gives an
// empty result rather than 5, so the numeric filters never coerce text. Large integers are rounded
// to the nearest double.
std::optional<double> numberOf(const vlr::Value& value) {
    if (const auto* u = value.getIf<std::uint64_t>()) {
        return double(*u);
    }
    if (const auto* i = value.getIf<std::int64_t>()) {
        return double(*i);
    }
    if (const auto* d = value.getIf<double>()) {
        return *d;
    }
    return std::nullopt;
}

// The same rule for ids: null and string ids have no number, and the numeric id filters then
// answer false.
std::optional<double> numberOf(const FeatureIdentifier& id) {
    if (const auto* u = std::get_if<std::uint64_t>(&id)) {
        return double(*u);
    }
    if (const auto* i = std::get_if<std::int64_t>(&id)) {
        return double(*i);
    }
    if (const auto* d = std::get_if<double>(&id)) {
        return *d;
    }
    return std::nullopt;
}

// The property is converted before the comparison, so an integer 5 in the tile equals the number 5
// in the style. An absent property equals nothing, not even null, because the empty optional ends
// the test first.
bool filterEqual(const EvaluationContext& context, const std::string& key, const Value& value) {
    auto p = property(context, key);
    return p && fromFeatureValue(std::move(*p)) == value;
}

// A null id is compared as Null here, so a filter value of null matches a feature without an id.
// That differs from filterEqual, where an absent property never matches.
bool filterIdEqual(const EvaluationContext& context, const Value& value) {
    return context.feature && identifierValue(context.feature->getID()) == value;
}

bool filterTypeEqual(const EvaluationContext& context, const std::string& name) {
    if (!context.feature) {
        return false;
    }
    const auto type = typeName(context.feature->getType());
    return type && *type == name;
}

// Missing and non-numeric properties answer false whichever comparison is asked for. So
// "filter->=" is not the negation of "filter-<": for a property "12" stored as text and the
// argument 20, both are false. Replacing one with the negated other would change which features
// match.
template <class Test>
bool filterNumber(const EvaluationContext& context, const std::string& key, double argument, Test test) {
    const auto p = property(context, key);
    if (!p) {
        return false;
    }
    const auto number = numberOf(*p);
    return number && test(*number, argument);
}

// compare() gives a negative, zero or positive number, and testing that against 0 lets the same
// four comparison lambdas serve text and numbers. The order is by character, not by numeric value:
// "10" against "9" compares negative, so "filter-<" is true. A property that is not a string
// answers false.
template <class Test>
bool filterString(const EvaluationContext& context, const std::string& key, const std::string& argument,
                  Test test) {
    const auto p = property(context, key);
    if (!p) {
        return false;
    }
    const auto* text = p->getIf<std::string>();
    return text && test(text->compare(argument), 0);
}

// The id counterpart of filterNumber, with the same rule that a value of the wrong type fails
// every comparison.
template <class Test> bool filterIdNumber(const EvaluationContext& context, double argument, Test test) {
    if (!context.feature) {
        return false;
    }
    const auto number = numberOf(context.feature->getID());
    return number && test(*number, argument);
}

template <class Test>
bool filterIdString(const EvaluationContext& context, const std::string& argument, Test test) {
    if (!context.feature) {
        return false;
    }
    // Kept in a local because the pointer taken from it in the next step must stay valid until the
    // comparison is done.
    const auto id = context.feature->getID();
    const auto* text = std::get_if<std::string>(&id);
    return text && test(text->compare(argument), 0);
}

// Generic parameters let each lambda take two doubles from the number filters or two ints from the
// string filters.
constexpr auto lt = [](auto a, auto b) { return a < b; };
constexpr auto gt = [](auto a, auto b) { return a > b; };
constexpr auto le = [](auto a, auto b) { return a <= b; };
constexpr auto ge = [](auto a, auto b) { return a >= b; };

// The wrappers from here to filterIdGreaterEqualString fix the comparison and the argument type,
// which gives the table plain functions it can name as template arguments.
bool filterLess(const EvaluationContext& c, const std::string& k, double v) {
    return filterNumber(c, k, v, lt);
}
bool filterGreater(const EvaluationContext& c, const std::string& k, double v) {
    return filterNumber(c, k, v, gt);
}
bool filterLessEqual(const EvaluationContext& c, const std::string& k, double v) {
    return filterNumber(c, k, v, le);
}
bool filterGreaterEqual(const EvaluationContext& c, const std::string& k, double v) {
    return filterNumber(c, k, v, ge);
}
// Registered under the same name as filterLess. The two differ in the type of the last argument, a
// string here and a number there, and the other comparison pairs follow the same pattern.
bool filterLessString(const EvaluationContext& c, const std::string& k, const std::string& v) {
    return filterString(c, k, v, lt);
}
bool filterGreaterString(const EvaluationContext& c, const std::string& k, const std::string& v) {
    return filterString(c, k, v, gt);
}
bool filterLessEqualString(const EvaluationContext& c, const std::string& k, const std::string& v) {
    return filterString(c, k, v, le);
}
bool filterGreaterEqualString(const EvaluationContext& c, const std::string& k, const std::string& v) {
    return filterString(c, k, v, ge);
}
bool filterIdLess(const EvaluationContext& c, double v) {
    return filterIdNumber(c, v, lt);
}
bool filterIdGreater(const EvaluationContext& c, double v) {
    return filterIdNumber(c, v, gt);
}
bool filterIdLessEqual(const EvaluationContext& c, double v) {
    return filterIdNumber(c, v, le);
}
bool filterIdGreaterEqual(const EvaluationContext& c, double v) {
    return filterIdNumber(c, v, ge);
}
bool filterIdLessString(const EvaluationContext& c, const std::string& v) {
    return filterIdString(c, v, lt);
}
bool filterIdGreaterString(const EvaluationContext& c, const std::string& v) {
    return filterIdString(c, v, gt);
}
bool filterIdLessEqualString(const EvaluationContext& c, const std::string& v) {
    return filterIdString(c, v, le);
}
bool filterIdGreaterEqualString(const EvaluationContext& c, const std::string& v) {
    return filterIdString(c, v, ge);
}

// Answers false without a feature, where hasProperty reports an error.
bool filterHas(const EvaluationContext& context, const std::string& key) {
    return property(context, key).has_value();
}

// A feature without an id carries the null alternative, so that is what has to be excluded. The
// feature pointer is tested first because getID() is called through it.
bool filterHasId(const EvaluationContext& context) {
    return context.feature && !std::holds_alternative<vlr::NullValue>(context.feature->getID());
}

// With an empty list of names the search finds nothing and the result is false.
bool filterTypeIn(const EvaluationContext& context, const Varargs<std::string>& names) {
    if (!context.feature) {
        return false;
    }
    const auto type = typeName(context.feature->getType());
    return type && std::find(names.begin(), names.end(), *type) != names.end();
}

// The id is converted once, before the search. A null among the candidates matches a feature
// without an id, as in filterIdEqual.
bool filterIdIn(const EvaluationContext& context, const Varargs<Value>& ids) {
    if (!context.feature) {
        return false;
    }
    const Value id = identifierValue(context.feature->getID());
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The first argument is the property name and the rest are candidates: with "class", "park",
// "wood" the property "class" is compared with "park" and then "wood". Fewer than two arguments
// leave no candidate, and that test also keeps front() from being called on an empty list.
// FilterInOverload::apply must give the same answers when its arguments are prepared.
bool filterIn(const EvaluationContext& context, const Varargs<Value>& args) {
    if (args.size() < 2) {
        return false;
    }
    // Only a string names a property.
    const auto* key = args.front().getIf<std::string>();
    if (!key) {
        return false;
    }
    auto p = property(context, *key);
    if (!p) {
        return false;
    }
    const Value value = fromFeatureValue(std::move(*p));
    return std::find(args.begin() + 1, args.end(), value) != args.end();
}

// A legacy "in" filter lists its values as constants: they are put in a lookup
// once, and only the key is evaluated per feature.
class ConstantValues final : public PreparedCall {
public:
    explicit ConstantValues(const ValueArray& values)
        : lookup(values) {}
    // Filled by the constructor and only read by FilterInOverload::apply afterwards.
    ValueLookup lookup;
};

// Has two routes to one answer. When prepare() returns a lookup, apply() evaluates the key and
// searches the lookup. When prepare() returns null, apply() hands the whole call to filterIn. A
// change to the matching rules has to be made in both.
class FilterInOverload final : public BuiltinOverload {
public:
    // A repeated parameter of any type accepts every number of arguments, so prepare() and
    // filterIn check the count themselves.
    FilterInOverload()
        : BuiltinOverload(type::Boolean, RepeatedParam{type::Value}, "filter-in", feature) {}

    EvaluationResult apply(const EvaluationContext& context, const CallArguments& arguments,
                           const PreparedCall* prepared) const override {
        if (!prepared) {
            // Passes null on, since the plain overload knows nothing of ConstantValues.
            return builtinOverload<"filter-in", filterIn, feature>().apply(context, arguments, nullptr);
        }
        // prepare() required at least two arguments, so front() exists. The key may be any
        // expression and is therefore evaluated here for each feature, and its error is passed on
        // unchanged.
        EvaluationResult key = arguments.front()->evaluate(context);
        if (!key) {
            return key;
        }
        const auto* name = key->getIf<std::string>();
        if (!name) {
            return false;
        }
        auto p = property(context, *name);
        if (!p) {
            return false;
        }
        // The cast relies on the caller passing back an object that this class's own prepare()
        // made. The property is converted first because the lookup was filled with converted
        // values.
        return static_cast<const ConstantValues&>(*prepared)
            .lookup.find(fromFeatureValue(std::move(*p)))
            .has_value();
    }

    // Only null, boolean, number and string constants: the lookup holds no others.
    std::unique_ptr<const PreparedCall> prepare(const CallArguments& arguments) const override {
        // Null selects the plain route. The test must precede the reserve below, where an argument
        // count of 0 would wrap around to a huge size.
        if (arguments.size() < 2) {
            return nullptr;
        }
        ValueArray values;
        values.reserve(arguments.size() - 1);
        // Starts at 1 because the key does not have to be constant.
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            // One computed value sends the whole call to the plain route, since a lookup with a
            // gap in it would miss matches. The kind is also what makes the cast to Literal valid.
            if (arguments[i]->kind() != ExpressionKind::Literal) {
                return nullptr;
            }
            const Value& value = static_cast<const Literal&>(*arguments[i]).getValue();
            if (!value.is<NullValue>() && !value.is<bool>() && !value.is<double>() &&
                !value.is<std::string>()) {
                return nullptr;
            }
            values.push_back(value);
        }
        return std::make_unique<ConstantValues>(values);
    }
};

// The single instance is built on the first call, and the table stores this function rather than
// the object, so no overload has to exist before the table does.
const BuiltinOverload& filterInOverload() {
    static const FilterInOverload overload;
    return overload;
}

// The key of a property read, when it is a constant.
class ConstantKey final : public PreparedCall {
public:
    explicit ConstantKey(std::string text)
        : key(std::move(text)) {}
    std::string key;
};

// Must agree with getProperty for every key, as the choice between the two depends only on whether
// the key is constant. Here too a missing property gives Null.
EvaluationResult readProperty(const GeometryTileFeature& tileFeature, const std::string& key) {
    auto value = tileFeature.getValue(key);
    if (!value) {
        return EvaluationResult::borrowed(Null);
    }
    // A text is made into the result's value where it stands rather than moved there.
    if (auto* text = value->getIf<std::string>()) {
        return EvaluationResult(std::move(*text));
    }
    return fromFeatureValue(std::move(*value));
}

// The constant-key counterpart of hasProperty. Like readProperty it takes the feature by
// reference, so the caller must have checked that there is one.
EvaluationResult holdsProperty(const GeometryTileFeature& tileFeature, const std::string& key) {
    return tileFeature.getValue(key).has_value();
}

// ["get", key] and ["has", key] of a feature property: styles name nearly every property by a
// constant key, which is then taken once here instead of being evaluated, checked and passed on
// for every feature. Any other key goes the way of the plain function.
template <FixedString Name, auto Plain, auto Read> class ConstantKeyOverload final : public BuiltinOverload {
public:
    // The result type is taken from the plain overload, so that the type seen by the parser is the
    // same on both routes.
    ConstantKeyOverload()
        : BuiltinOverload(builtinOverload<Name, Plain, feature>().result(),
                          std::vector<ValueType>{type::String}, Name.chars, feature) {}

    EvaluationResult apply(const EvaluationContext& context, const CallArguments& arguments,
                           const PreparedCall* prepared) const override {
        if (!prepared) {
            return builtinOverload<Name, Plain, feature>().apply(context, arguments, nullptr);
        }
        // Read gets a reference, so the feature is checked before the call, with the same message
        // that the plain functions give.
        if (!context.feature) {
            return EvaluationError{noFeature};
        }
        return Read(*context.feature, static_cast<const ConstantKey&>(*prepared).key);
    }

    // Accepts exactly one literal string. A computed key, or a literal of another type, gives null
    // and leaves evaluation and checking to the plain function.
    std::unique_ptr<const PreparedCall> prepare(const CallArguments& arguments) const override {
        if (arguments.size() != 1 || arguments.front()->kind() != ExpressionKind::Literal) {
            return nullptr;
        }
        const auto* key = static_cast<const Literal&>(*arguments.front()).getValue().getIf<std::string>();
        return key ? std::make_unique<ConstantKey>(*key) : nullptr;
    }
};

// Each combination of template arguments has its own static instance, so "has" and "get" do not
// share one.
template <FixedString Name, auto Plain, auto Read> const BuiltinOverload& constantKeyOverload() {
    static const ConstantKeyOverload<Name, Plain, Read> overload;
    return overload;
}

// A name may appear more than once, with one row per signature: "get" has a row for a feature
// property and one for an object member. The rows written out by hand supply their own overload
// function and must hash exactly the name they carry, so a renamed row needs both strings changed.
// Rows that read the feature or its state name that dependency; leaving it out would make the
// expression look independent of the feature.
const BuiltinEntry entries[] = {
    builtin<"zoom", zoom, Dependency::Zoom>(),
    builtin<"heatmap-density", heatmapDensity>(),
    builtin<"line-progress", lineProgress>(),
    builtin<"accumulated", accumulated>(),
    builtin<"id", id, feature>(),
    {"has", constantKeyOverload<"has", hasProperty, holdsProperty>, util::fnv1a64("has")},
    builtin<"has", hasMember, feature>(),
    {"get", constantKeyOverload<"get", getProperty, readProperty>, util::fnv1a64("get")},
    builtin<"get", getMember, feature>(),
    builtin<"properties", properties, feature>(),
    builtin<"geometry-type", geometryType, feature>(),
    builtin<"feature-state", featureState, feature>(),
    builtin<"filter-==", filterEqual, feature>(),
    builtin<"filter-id-==", filterIdEqual, feature>(),
    builtin<"filter-type-==", filterTypeEqual, feature>(),
    builtin<"filter-<", filterLess, feature>(),
    builtin<"filter-<", filterLessString, feature>(),
    builtin<"filter->", filterGreater, feature>(),
    builtin<"filter->", filterGreaterString, feature>(),
    builtin<"filter-<=", filterLessEqual, feature>(),
    builtin<"filter-<=", filterLessEqualString, feature>(),
    builtin<"filter->=", filterGreaterEqual, feature>(),
    builtin<"filter->=", filterGreaterEqualString, feature>(),
    builtin<"filter-id-<", filterIdLess, feature>(),
    builtin<"filter-id-<", filterIdLessString, feature>(),
    builtin<"filter-id->", filterIdGreater, feature>(),
    builtin<"filter-id->", filterIdGreaterString, feature>(),
    builtin<"filter-id-<=", filterIdLessEqual, feature>(),
    builtin<"filter-id-<=", filterIdLessEqualString, feature>(),
    builtin<"filter-id->=", filterIdGreaterEqual, feature>(),
    builtin<"filter-id->=", filterIdGreaterEqualString, feature>(),
    builtin<"filter-has", filterHas, feature>(),
    builtin<"filter-has-id", filterHasId, feature>(),
    builtin<"filter-type-in", filterTypeIn, feature>(),
    builtin<"filter-id-in", filterIdIn, feature>(),
    {"filter-in", filterInOverload, util::fnv1a64("filter-in")},
};

} // namespace

namespace detail {

// Declared ahead of its definition because, unlike the functions above, it is visible outside this
// source. The span points at the static table and stays valid for the whole run.
std::span<const BuiltinEntry> contextBuiltins();
std::span<const BuiltinEntry> contextBuiltins() {
    return entries;
}

} // namespace detail

} // namespace vlr::style::expression
