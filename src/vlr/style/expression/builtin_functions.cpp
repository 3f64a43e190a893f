// The built-ins whose result depends on their arguments alone: arithmetic,
// mathematics, logic, strings, colours and types.
#include <vlr/platform/string.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/util/i18n.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::expression {

namespace {

double e() {
    return 2.718281828459045;
}
double pi() {
    return 3.141592653589793;
}
double ln2() {
    return 0.6931471805599453;
}

// Without arguments the sum is 0, and times() gives 1, the neutral value of each operation.
double plus(const Varargs<double>& args) {
    double sum = 0;
    for (double a : args) {
        sum += a;
    }
    return sum;
}

double times(const Varargs<double>& args) {
    double product = 1;
    for (double a : args) {
        product *= a;
    }
    return product;
}

double minus(double a, double b) {
    return a - b;
}
double negate(double a) {
    return -a;
}

// Division by zero is spelled out instead of left to the operator: 6 / 4 takes the ordinary path
// and gives 1.5, -3 / 0 gives -infinity, and 0 / 0 gives NaN. None of these is an evaluation
// error.
double divide(double a, double b) {
    if (b != 0 || std::isnan(b)) {
        return a / b;
    }
    // The sign of a zero divisor does not count: 1 / -0 is +infinity.
    if (std::isnan(a) || a == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return a > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// The result takes the sign of the first operand: -5 % 3 is -2, not 1. A zero divisor gives NaN.
double remainder(double a, double b) {
    return std::fmod(a, b);
}
double power(double a, double b) {
    return std::pow(a, b);
}
// A negative input gives NaN rather than an error, and the logarithms below do the same.
double squareRoot(double a) {
    return std::sqrt(a);
}
double log10(double a) {
    return std::log10(a);
}
double ln(double a) {
    return std::log(a);
}
// Divides by the same constant that ln2() returns. The quotient is rounded, so the last digit can
// differ from that of std::log2.
double log2(double a) {
    return std::log(a) / 0.6931471805599453;
}
// Angles are in radians. The std:: prefix is needed in these wrappers: an unqualified call would
// find the wrapper itself and recurse.
double sin(double a) {
    return std::sin(a);
}
double cos(double a) {
    return std::cos(a);
}
double tan(double a) {
    return std::tan(a);
}
// Inputs outside -1 to 1 give NaN, here and in acos().
double asin(double a) {
    return std::asin(a);
}
double acos(double a) {
    return std::acos(a);
}
double atan(double a) {
    return std::atan(a);
}

// fmin and fmax skip NaN operands.
double min(const Varargs<double>& args) {
    // Infinity is the start value because any number replaces it. It is also the result for an
    // empty list or one holding only NaN. max() mirrors this with -infinity.
    double result = std::numeric_limits<double>::infinity();
    for (double a : args) {
        result = std::fmin(result, a);
    }
    return result;
}

double max(const Varargs<double>& args) {
    double result = -std::numeric_limits<double>::infinity();
    for (double a : args) {
        result = std::fmax(result, a);
    }
    return result;
}

// Halves away from zero.
double round(double a) {
    return std::round(a);
}
double floor(double a) {
    return std::floor(a);
}
double ceil(double a) {
    return std::ceil(a);
}
double abs(double a) {
    return std::fabs(a);
}

bool logicalNot(bool a) {
    return !a;
}

// Names the type of the value that was computed, not the declared type of the argument expression.
std::string typeofValue(const Value& value) {
    return toString(typeOf(value));
}

std::array<double, 4> toRGBA(const Color& color) {
    return color.toArray();
}

// Despite its name, rgbaError returns either a message or the finished colour. A string in the
// variant means the components were rejected, and it becomes the evaluation error.
BuiltinResult<Color> rgba(double r, double g, double b, double a) {
    auto result = rgbaError(r, g, b, a);
    if (auto* message = std::get_if<std::string>(&result)) {
        return EvaluationError{std::move(*message)};
    }
    return std::get<Color>(result);
}

// Passes an alpha of 1 and so shares the component checks of rgba().
BuiltinResult<Color> rgb(double r, double g, double b) {
    return rgba(r, g, b, 1);
}

std::string upcase(const std::string& text) {
    return platform::uppercase(text);
}
std::string downcase(const std::string& text) {
    return platform::lowercase(text);
}

// Each argument is turned into text first, so numbers and other types can be mixed with strings.
// No arguments give an empty string.
std::string concat(const Varargs<Value>& args) {
    std::string result;
    for (const auto& a : args) {
        result += stringOf(a);
    }
    return result;
}

bool isSupportedScript(const std::string& text) {
    return util::i18n::isStringInSupportedScript(text);
}

// Collation is locale-free, so no collator resolves a locale.
std::string resolvedLocale(const Collator&) {
    return {};
}

// NoValue as the result type says that a call never produces a value: its message always comes out
// as an error.
BuiltinResult<NoValue> error(const std::string& message) {
    return EvaluationError{message};
}

// No row names a dependency, which fits functions that see nothing but their arguments. "-" has
// two rows, told apart by the number of arguments: minus() takes two and negate() one.
const BuiltinEntry entries[] = {
    builtin<"e", e>(),
    builtin<"pi", pi>(),
    builtin<"ln2", ln2>(),
    builtin<"+", plus>(),
    builtin<"*", times>(),
    builtin<"-", minus>(),
    builtin<"-", negate>(),
    builtin<"/", divide>(),
    builtin<"%", remainder>(),
    builtin<"^", power>(),
    builtin<"sqrt", squareRoot>(),
    builtin<"log10", log10>(),
    builtin<"ln", ln>(),
    builtin<"log2", log2>(),
    builtin<"sin", sin>(),
    builtin<"cos", cos>(),
    builtin<"tan", tan>(),
    builtin<"asin", asin>(),
    builtin<"acos", acos>(),
    builtin<"atan", atan>(),
    builtin<"min", min>(),
    builtin<"max", max>(),
    builtin<"round", round>(),
    builtin<"floor", floor>(),
    builtin<"ceil", ceil>(),
    builtin<"abs", abs>(),
    builtin<"!", logicalNot>(),
    builtin<"typeof", typeofValue>(),
    builtin<"to-rgba", toRGBA>(),
    builtin<"rgba", rgba>(),
    builtin<"rgb", rgb>(),
    builtin<"upcase", upcase>(),
    builtin<"downcase", downcase>(),
    builtin<"concat", concat>(),
    builtin<"is-supported-script", isSupportedScript>(),
    builtin<"resolved-locale", resolvedLocale>(),
    builtin<"error", error>(),
};

} // namespace

namespace detail {

std::span<const BuiltinEntry> pureBuiltins();
std::span<const BuiltinEntry> pureBuiltins() {
    return entries;
}

} // namespace detail

} // namespace vlr::style::expression
