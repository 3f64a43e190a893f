#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/util/fnv1a.hpp>

#include <boost/container/small_vector.hpp>
#include <boost/iterator/indirect_iterator.hpp>

#include <array>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vlr::style::expression {

// The arguments of one call: most calls take one or two, held in place.
using CallArguments = boost::container::small_vector<std::unique_ptr<Expression>, 2>;

// One parameter type that any number of arguments must fit.
struct RepeatedParam {
    ValueType type;
    bool operator==(const RepeatedParam&) const = default;
};

using BuiltinParams = std::variant<std::vector<ValueType>, RepeatedParam>;

// What an overload works out once for one call while parsing, handed back to
// every application of that call.
class PreparedCall {
public:
    virtual ~PreparedCall() = default;
};

// One overload of a built-in function. Overloads are built once per process on
// first use and never change, so calls may apply them on any thread.
class BuiltinOverload {
public:
    BuiltinOverload(ValueType result, BuiltinParams params, std::string name, Dependency dependencies)
        : result_(std::move(result))
        , params_(std::move(params))
        , name_(std::move(name))
        , dependencies_(dependencies) {}
    BuiltinOverload(const BuiltinOverload&) = delete;
    BuiltinOverload& operator=(const BuiltinOverload&) = delete;

    virtual ~BuiltinOverload() = default;
    virtual EvaluationResult apply(const EvaluationContext& context, const CallArguments& arguments,
                                   const PreparedCall* prepared) const = 0;
    // The work to do once per call while parsing; none by default.
    virtual std::unique_ptr<const PreparedCall> prepare(const CallArguments&) const { return nullptr; }

    const ValueType& result() const { return result_; }
    const BuiltinParams& params() const { return params_; }
    const std::string& name() const { return name_; }
    Dependency dependencies() const { return dependencies_; }

private:
    ValueType result_;
    BuiltinParams params_;
    std::string name_;
    Dependency dependencies_;
};

struct BuiltinEntry {
    const char* name;
    const BuiltinOverload& (*overload)();
    std::uint64_t hash;
};

// All overloads, sorted by name hash and then by name; the overloads of one
// name keep the order in which resolution tries them.
std::span<const BuiltinEntry> builtinTable();
// The overloads of a name; empty when the name is not a built-in.
std::span<const BuiltinEntry> findBuiltin(std::string_view name);
// The first overload of a name, or null.
const BuiltinEntry* findBuiltinEntry(std::string_view name);

class BuiltinCall final : public Expression {
public:
    BuiltinCall(const BuiltinOverload& overload, CallArguments arguments);

    static ParseResult parse(std::string_view name, const conversion::GenericValue& value,
                             ExpressionParser& parser);
    static ParseResult create(std::span<const BuiltinEntry> overloads, CallArguments arguments,
                              ExpressionParser& parser);
    static std::string signatureMismatchMessage(std::span<const BuiltinEntry> overloads,
                                                const CallArguments& arguments);

    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return overload_->apply(context, arguments_, prepared_.get());
    }
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return overload_->name(); }

    const BuiltinOverload& overload() const { return *overload_; }
    const CallArguments& arguments() const { return arguments_; }

private:
    const BuiltinOverload* overload_;
    CallArguments arguments_;
    std::unique_ptr<const PreparedCall> prepared_;
};

ParseResult makeBuiltinCall(std::string_view name, CallArguments arguments, ExpressionParser& parser);
ParseResult makeBuiltinCall(std::string_view name, std::vector<std::unique_ptr<Expression>> arguments,
                            ExpressionParser& parser);

// ---------------------------------------------------------------------------
// Building overloads from plain functions.
//
// A built-in is a plain function whose parameter and result types are native
// forms: double (number), bool (boolean), std::string (string), Color,
// Collator, ValueObject (object), Value (value), std::array<double, 4>
// (array<number, 4>) or NoValue (error, the result of "error" only). A first
// parameter of const EvaluationContext& receives the context. A single
// parameter of const Varargs<T>& takes any number of arguments. The result is
// the native value itself, or BuiltinResult<T> when the function can fail.
//
// A file defines its functions and lists them:
//     const BuiltinEntry entries[] = {builtin<"abs", abs>(), ...};
// and adds a group function returning them to the group list in
// builtin_table.cpp.

// The arguments of a variadic built-in, seen in place: the values stay with
// the evaluation results that hold them for the duration of the call.
template <class T> class Varargs {
    using Items = boost::container::small_vector<const T*, 8>;

public:
    using const_iterator = boost::indirect_iterator<typename Items::const_iterator>;
    using iterator = const_iterator;

    void reserve(std::size_t count) { items_.reserve(count); }
    void push_back(const T& item) { items_.push_back(&item); }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& front() const { return *items_.front(); }
    const T& operator[](std::size_t i) const { return *items_[i]; }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    Items items_;
};

struct NoValue {};

template <class T> class BuiltinResult {
public:
    BuiltinResult(T value)
        : result_(std::move(value)) {}
    BuiltinResult(EvaluationError error)
        : result_(std::move(error)) {}

    std::variant<T, EvaluationError>& get() { return result_; }

private:
    std::variant<T, EvaluationError> result_;
};

template <std::size_t N> struct FixedString {
    constexpr FixedString(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            chars[i] = text[i];
        }
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    char chars[N]{};
};

namespace detail {

template <class T> struct NativeType;
template <> struct NativeType<double> {
    static ValueType type() { return type::Number; }
};
template <> struct NativeType<bool> {
    static ValueType type() { return type::Boolean; }
};
template <> struct NativeType<std::string> {
    static ValueType type() { return type::String; }
};
template <> struct NativeType<Color> {
    static ValueType type() { return type::Color; }
};
template <> struct NativeType<Collator> {
    static ValueType type() { return type::Collator; }
};
template <> struct NativeType<ValueObject> {
    static ValueType type() { return type::Object; }
};
template <> struct NativeType<Value> {
    static ValueType type() { return type::Value; }
};
template <> struct NativeType<std::array<double, 4>> {
    static ValueType type() { return type::Array(type::Number, 4); }
};
template <> struct NativeType<NoValue> {
    static ValueType type() { return type::Error; }
};

template <class T> struct ResultTraits { using type = T; };
template <class T> struct ResultTraits<BuiltinResult<T>> { using type = T; };

template <class T> struct VarargsTraits : std::false_type {};
template <class T> struct VarargsTraits<Varargs<T>> : std::true_type { using item = T; };

// The native form of an argument's value; the parser has checked its type.
template <class T> decltype(auto) nativeOf(const Value& value) {
    if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else {
        return std::get<T>(value);
    }
}

// Whether a value has the native form; the parser's type checks make this
// hold, and a failed check is an evaluation error rather than a bad access.
template <class T> bool holdsNative(const Value& value) {
    if constexpr (std::is_same_v<T, Value>) {
        return true;
    } else {
        return std::holds_alternative<T>(value);
    }
}

inline EvaluationError nativeMismatch(const Value& value) {
    return EvaluationError{"Unexpected argument of type " + toString(typeOf(value)) + "."};
}

// The native value as an evaluation result, moved rather than copied.
template <class T> EvaluationResult nativeResult(T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, NoValue>) {
        return EvaluationError{""};
    } else if constexpr (std::is_same_v<std::decay_t<T>, std::array<double, 4>>) {
        return toExpressionValue(value);
    } else {
        return EvaluationResult(std::move(value));
    }
}

template <class R> EvaluationResult toResult(R&& result) {
    if constexpr (std::is_same_v<typename ResultTraits<std::decay_t<R>>::type, std::decay_t<R>>) {
        return nativeResult(std::move(result));
    } else {
        auto& unwrapped = result.get();
        if (auto* error = std::get_if<EvaluationError>(&unwrapped)) {
            return std::move(*error);
        }
        return nativeResult(std::move(std::get<0>(unwrapped)));
    }
}

template <class F> class NativeOverload;

template <class R, class... Ps> class NativeOverload<R (*)(Ps...)> final : public BuiltinOverload {
    static constexpr bool withContext =
        sizeof...(Ps) > 0 &&
        std::is_same_v<std::decay_t<std::tuple_element_t<0, std::tuple<Ps..., void>>>, EvaluationContext>;

    template <class... Args> struct Split;

public:
    using Function = R (*)(Ps...);

    NativeOverload(const char* name, Function function, Dependency dependencies)
        : BuiltinOverload(NativeType<typename ResultTraits<R>::type>::type(), params(), name, dependencies)
        , function_(function) {}

    EvaluationResult apply(const EvaluationContext& context, const CallArguments& arguments,
                           const PreparedCall*) const override {
        if constexpr (withContext) {
            return applyArguments<std::tuple<Ps...>>(
                context, arguments, std::make_index_sequence<sizeof...(Ps) - 1>(), std::true_type());
        } else {
            return applyArguments<std::tuple<Ps...>>(
                context, arguments, std::make_index_sequence<sizeof...(Ps)>(), std::false_type());
        }
    }

private:
    template <class Tuple, std::size_t Offset, std::size_t I>
    using Param = std::decay_t<std::tuple_element_t<I + Offset, Tuple>>;

    static BuiltinParams params() {
        if constexpr (withContext) {
            return paramsOf<1>(std::make_index_sequence<sizeof...(Ps) - 1>());
        } else {
            return paramsOf<0>(std::make_index_sequence<sizeof...(Ps)>());
        }
    }

    template <std::size_t Offset, std::size_t... I> static BuiltinParams paramsOf(std::index_sequence<I...>) {
        using Tuple = std::tuple<Ps...>;
        if constexpr (sizeof...(I) == 1 && (VarargsTraits<Param<Tuple, Offset, I>>::value && ...)) {
            using Item = typename VarargsTraits<Param<Tuple, Offset, 0>>::item;
            return RepeatedParam{NativeType<Item>::type()};
        } else {
            return std::vector<ValueType>{NativeType<Param<Tuple, Offset, I>>::type()...};
        }
    }

    template <class Tuple, std::size_t... I, class WithContext>
    EvaluationResult applyArguments(const EvaluationContext& context, const CallArguments& arguments,
                                    std::index_sequence<I...>, WithContext) const {
        constexpr std::size_t offset = WithContext::value ? 1 : 0;
        if constexpr (sizeof...(I) == 1 && (VarargsTraits<Param<Tuple, offset, I>>::value && ...)) {
            using Item = typename VarargsTraits<Param<Tuple, offset, 0>>::item;
            boost::container::small_vector<EvaluationResult, 8> results;
            results.reserve(arguments.size());
            for (const auto& argument : arguments) {
                results.push_back(argument->evaluate(context));
                if (!results.back()) {
                    return std::move(results.back());
                }
                if (!holdsNative<Item>(*results.back())) {
                    return nativeMismatch(*results.back());
                }
            }
            Varargs<Item> values;
            values.reserve(results.size());
            for (const auto& result : results) {
                values.push_back(nativeOf<Item>(*result));
            }
            if constexpr (WithContext::value) {
                return toResult(function_(context, values));
            } else {
                return toResult(function_(values));
            }
        } else {
            std::array<std::optional<EvaluationResult>, sizeof...(I)> evaluated;
            for (std::size_t i = 0; i < sizeof...(I); ++i) {
                evaluated[i].emplace(arguments[i]->evaluate(context));
                if (!*evaluated[i]) {
                    return std::move(*evaluated[i]);
                }
            }
            const Value* mismatch = nullptr;
            ((mismatch = (mismatch || holdsNative<Param<Tuple, offset, I>>(**evaluated[I]))
                             ? mismatch
                             : &**evaluated[I]),
             ...);
            if (mismatch) {
                return nativeMismatch(*mismatch);
            }
            if constexpr (WithContext::value) {
                return toResult(function_(context, nativeOf<Param<Tuple, offset, I>>(**evaluated[I])...));
            } else {
                return toResult(function_(nativeOf<Param<Tuple, offset, I>>(**evaluated[I])...));
            }
        }
    }

    Function function_;
};

} // namespace detail

template <FixedString Name, auto Function, Dependency Dependencies = Dependency::None>
const BuiltinOverload& builtinOverload() {
    static const detail::NativeOverload<decltype(Function)> overload(Name.chars, Function, Dependencies);
    return overload;
}

template <FixedString Name, auto Function, Dependency Dependencies = Dependency::None>
constexpr BuiltinEntry builtin() {
    return {Name.chars, &builtinOverload<Name, Function, Dependencies>, util::fnv1a64(Name.view())};
}

} // namespace vlr::style::expression
