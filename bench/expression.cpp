// Per-feature evaluation of expression shapes that basemap styles use, each
// beside a hand-written function that computes the same value, and the
// parsing of one of them. Every shape is checked against its twin on every
// feature and a range of zooms before anything is timed.
//
// Counters: allocs/eval counts operator new calls per evaluation; cpu/eval
// is the process CPU time (all threads) per evaluation.

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <support/stub_feature.hpp>

#include <benchmark/benchmark.h>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <rapidjson/document.h>

#include "process_cpu.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each shape pairs the JSON of an expression with a function that computes the same value by hand.
// main() has agree() compare the two and registers a pair of benchmarks only for shapes that pass.
// Both benchmarks cycle through the same ten features at one zoom, so the difference between them
// is the cost of the expression machinery. The operator new replaced here feeds a process-wide
// counter, which Meter reads before and after a timed loop.
std::atomic<std::size_t> allocations{0};

} // namespace

// Replaces the global operator new for the whole program, so allocations by libraries and other
// threads count too. The default array form calls this one and is counted with it; over-aligned
// allocations use another overload and are not. Relaxed order is enough because only the total
// matters.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new has to
    // return a real pointer; hence at least one byte.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both forms of delete must release with free, since the memory comes from malloc. Compilers may
// call the sized form below instead.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vlr::style::expression;
using vlr::Color;
using vlr::test::StubFeature;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Allocations and process CPU time per iteration of a timed loop.
class Meter {
public:
    // Takes both readings on construction, so a Meter is made right before the loop, after all
    // setup.
    Meter()
        : allocations_(allocations.load())
        , cpu_(processCpuSeconds()) {}

    // Call this after the loop has ended, when the iteration count is final. Whatever ran since
    // construction is divided among the iterations.
    void report(benchmark::State& state) const {
        const double n = double(state.iterations());
        state.counters["allocs/eval"] = benchmark::Counter(double(allocations.load() - allocations_) / n);
        state.counters["cpu/eval"] = benchmark::Counter((processCpuSeconds() - cpu_) / n);
    }

private:
    std::size_t allocations_;
    double cpu_;
};

// ---------------------------------------------------------------------------
// Features

std::vector<StubFeature> features() {
    // A null name means that the feature lacks the property.
    struct Road {
        const char* roadClass;
        const char* kind;
        const char* name;
        const char* nameEn;
        const char* nameLatin;
    };
    // The mix covers each fallback of the text fields: an English name, only a Latin one, only the
    // local one, and none at all (tertiary). The string of the secondary road is cut before "es"
    // because a hex escape swallows all hex digits after it, and e is one.
    const Road roads[] = {
        {"motorway", "highway", "Autoroute du Soleil", "Motorway of the Sun", nullptr},
        {"primary", "major_road", "Rue de Rivoli", nullptr, nullptr},
        {"secondary", "major_road",
         "Avenue des Champs-\xC3\x89lys\xC3\xA9"
         "es",
         "Champs-Elysees", nullptr},
        {"residential", "minor_road", "Impasse", nullptr, nullptr},
        {"trunk", "highway", "\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
         nullptr, "Leninskiy prospekt"},
        {"tertiary", "minor_road", nullptr, nullptr, nullptr},
        {"path", "path", "Sentier des Douaniers", "Customs Officers' Path", "Sentier des Douaniers"},
        {"service", "other", nullptr, nullptr, "Service road"},
        {"park", "park", "Jardin du Luxembourg", "Luxembourg Garden", nullptr},
        {"water", "water", "La Seine", "Seine", nullptr},
    };
    std::vector<StubFeature> result;
    for (const auto& road : roads) {
        StubFeature feature;
        feature.type = vlr::FeatureType::LineString;
        // The rank is the feature's index modulo 4, so it runs 0, 1, 2, 3, 0 and so on. It is
        // stored as an unsigned 64-bit integer, the type radiusOfRank() asks for.
        feature.properties = {{"class", std::string(road.roadClass)},
                              {"kind", std::string(road.kind)},
                              {"rank", std::uint64_t(result.size() % 4)}};
        // Missing names are left out rather than stored empty, because an empty string would count
        // as present and stop the search for a name.
        if (road.name) {
            feature.properties.emplace("name", std::string(road.name));
        }
        if (road.nameEn) {
            feature.properties.emplace("name:en", std::string(road.nameEn));
        }
        if (road.nameLatin) {
            feature.properties.emplace("name:latin", std::string(road.nameLatin));
        }
        result.push_back(std::move(feature));
    }
    return result;
}

// Empty both when the property is absent and when it is not a string. The text is moved out of the
// local value, not copied a second time.
std::optional<std::string> stringProperty(const vlr::GeometryTileFeature& feature, const std::string& key) {
    auto value = feature.getValue(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto* text = value->getIf<std::string>()) {
        return std::move(*text);
    }
    return std::nullopt;
}

// The classes that the filter and the legacy filter keep.
constexpr std::string_view keptClasses[] = {
    "motorway",     "motorway_link",  "trunk",      "trunk_link",    "primary",      "primary_link",
    "secondary",    "secondary_link", "tertiary",   "tertiary_link", "minor",        "service",
    "track",        "path",           "raceway",    "busway",        "bus_guideway", "ferry",
    "rail",         "transit",        "pier",       "bridge",        "tunnel",       "ford",
    "construction", "living_street",  "pedestrian", "footway",       "cycleway",     "steps",
    "bridleway",    "corridor",       "platform",   "elevator",      "proposed",     "residential"};
// Adding or removing a class fails the build here, so the size of the lists being measured cannot
// change unnoticed.
static_assert(std::size(keptClasses) == 36);

// The names as JSON strings joined by commas.
template <class Names> std::string quotedList(const Names& names) {
    // Nothing is escaped, so names must not hold quotes or backslashes.
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "\"";
        text += name;
        text += "\"";
    }
    return text;
}

std::string keptClassList() {
    return quotedList(keptClasses);
}

const boost::unordered_flat_set<std::string>& keptClassSet() {
    static const boost::unordered_flat_set<std::string> set(std::begin(keptClasses), std::end(keptClasses));
    return set;
}

// ---------------------------------------------------------------------------
// Shapes and their twins

// Road width: an exponential curve over zoom whose stops match on the class.
Value roadWidth(const vlr::GeometryTileFeature& feature, float zoom) {
    // The values for other classes and for features without a class; they repeat the fallbacks 0.5
    // and 6 in roadWidthJSON().
    double low = 0.5;
    double high = 6;
    if (auto c = stringProperty(feature, "class")) {
        if (*c == "motorway" || *c == "trunk") {
            low = 2, high = 20;
        } else if (*c == "primary") {
            low = 1.5, high = 16;
        } else if (*c == "secondary" || *c == "tertiary") {
            low = 1, high = 12;
        }
    }
    // Outside the stops the curve is flat, and the stops themselves return their exact values
    // without any interpolation.
    if (zoom <= 5) {
        return low;
    }
    if (zoom >= 18) {
        return high;
    }
    // At zoom 12.5 a motorway has progress 7.5 of 13, so t = (1.5^7.5 - 1) / (1.5^13 - 1), about
    // 0.103, and the width is about 2 * 0.897 + 20 * 0.103 = 3.85. The mix of float and double is
    // deliberate to keep: agree() compares with !=, so a result that differs in its last bit can
    // fail the check.
    const float difference = 18.0f - 5.0f;
    const float progress = zoom - 5.0f;
    const double t = static_cast<float>((std::pow(1.5, progress) - 1) / (std::pow(1.5, difference) - 1));
    // The fused form rounds once where a plain sum of products rounds twice; rewriting it can
    // change the last bit.
    return std::fma(low, 1 - t, t * high);
}

// Text field: the first name that the feature has.
Value textField(const vlr::GeometryTileFeature& feature, float) {
    // The order is that of the coalesce expression, and the first string found wins. A feature
    // with no name falls through to the empty string.
    for (const char* key : {"name:en", "name:latin", "name"}) {
        if (auto name = stringProperty(feature, key)) {
            return std::move(*name);
        }
    }
    return std::string();
}

// Filter: a kept class, from zoom 10 on.
Value filterAll(const vlr::GeometryTileFeature& feature, float zoom) {
    auto c = stringProperty(feature, "class");
    // Zoom 10 itself passes. At the timed zoom the answer depends on the class alone: park and
    // water fail, the other eight features pass.
    return c && keptClassSet().contains(*c) && zoom >= 10;
}

// Colours as the style writes them, parsed once.
Color color(const char* text) {
    // The text must be a colour that Color::parse accepts, since the result is dereferenced
    // straight away.
    return *Color::parse(text);
}

// The colour is kept twice: as text for the JSON and parsed for the twin. The list does not own
// its names; the array behind it lasts as long as the table below, so an entry must not be built
// from a temporary list and kept.
struct KindColor {
    std::initializer_list<std::string_view> kinds;
    const char* color;
    Color value;
};

// Both colorCaseJSON() and colorCase() are derived from this table, so an edit reaches both sides.
// The order is the order of the branches, where the first match wins.
const KindColor kindColors[] = {
    {{"highway", "motorway"}, "#e892a2", color("#e892a2")},
    {{"major_road", "primary", "trunk"}, "#fcd6a4", color("#fcd6a4")},
    {{"minor_road", "residential", "service", "unclassified"}, "#ffffff", color("#ffffff")},
    {{"path", "footway", "cycleway", "steps", "track"}, "#fa8072", color("#fa8072")},
    {{"park", "forest", "wood", "grass", "meadow", "garden"}, "#c8facc", color("#c8facc")},
    {{"water", "river", "lake", "canal"}, "#aad3df", color("#aad3df")},
};
// The same fallback is written out in the JSON of both colour shapes, so the three have to change
// together.
const Color otherColor = color("#dddddd");

std::string colorCaseJSON() {
    std::string text = R"(["case")";
    for (const auto& entry : kindColors) {
        // Adds one condition and its colour per group; the fallback closes the case after the
        // loop.
        text += R"(, ["in", ["get", "kind"], ["literal", [)" + quotedList(entry.kinds) + "]]], \"" +
                entry.color + "\"";
    }
    return text + R"(, "#dddddd"])";
}

// Colour: the first of six kind groups that holds the feature's kind.
Value colorCase(const vlr::GeometryTileFeature& feature, float) {
    using Set = boost::unordered_flat_set<std::string, boost::hash<std::string_view>, std::equal_to<>>;
    // Set i belongs to entry i of kindColors. The sets are built on the first call, which agree()
    // makes before the timing, so the timed loops only look up.
    static const std::vector<Set> groups = [] {
        std::vector<Set> result;
        for (const auto& entry : kindColors) {
            result.emplace_back(entry.kinds.begin(), entry.kinds.end());
        }
        return result;
    }();
    if (auto kind = stringProperty(feature, "kind")) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].contains(*kind)) {
                return kindColors[i].value;
            }
        }
    }
    return otherColor;
}

// The twin below spells out each grouped label as its own entry. Park and water appear in neither,
// so those features take the fallback.
const char* const matchClassJSON = R"(["match", ["get", "class"],
    "motorway", "#e892a2", ["trunk", "primary"], "#fcd6a4", "secondary", "#f7fabf",
    ["tertiary", "residential", "service"], "#ffffff", ["path", "track"], "#fa8072", "#dddddd"])";

// Colour: one colour per class.
Value matchClass(const vlr::GeometryTileFeature& feature, float) {
    static const boost::unordered_flat_map<std::string, Color> colors = {
        {"motorway", color("#e892a2")},  {"trunk", color("#fcd6a4")},    {"primary", color("#fcd6a4")},
        {"secondary", color("#f7fabf")}, {"tertiary", color("#ffffff")}, {"residential", color("#ffffff")},
        {"service", color("#ffffff")},   {"path", color("#fa8072")},     {"track", color("#fa8072")},
    };
    if (auto c = stringProperty(feature, "class")) {
        auto it = colors.find(*c);
        if (it != colors.end()) {
            return it->second;
        }
    }
    return otherColor;
}

// The first output, 10, holds below zoom 8; after that come pairs of a stop and the value from
// that stop on. Zoom 12.5 gives 14.
const char* const stepTextSizeJSON = R"(["step", ["zoom"], 10, 8, 12, 12, 14, 15, 16, 17, 20])";

// Text size: steps over zoom.
Value stepTextSize(const vlr::GeometryTileFeature&, float zoom) {
    // Strict comparisons put each stop in the upper step: zoom 8 gives 12, not 10.
    if (zoom < 8) {
        return 10.0;
    }
    if (zoom < 12) {
        return 12.0;
    }
    if (zoom < 15) {
        return 14.0;
    }
    if (zoom < 17) {
        return 16.0;
    }
    return 20.0;
}

const char* const formatTextJSON =
    R"(["format", ["coalesce", ["get", "name:en"], ["get", "name:latin"], ["get", "name"]], {"font-scale": 1.2}])";

// Formatted text: the first name, scaled.
Value formatText(const vlr::GeometryTileFeature& feature, float zoom) {
    FormattedSection section;
    // The get cannot fail, as textField() returns a string even for a feature without names; such
    // a feature yields one empty section.
    section.text = std::get<std::string>(textField(feature, zoom));
    section.fontScale = 1.2;
    std::vector<FormattedSection> sections;
    sections.push_back(std::move(section));
    return Formatted(std::move(sections));
}

// A text field that names one property: its text, or none, as the one section.
Value nameText(const vlr::GeometryTileFeature& feature, float) {
    std::vector<FormattedSection> sections;
    // A feature without a name still gets one section with empty text, not a text without
    // sections.
    sections.push_back(FormattedSection{stringProperty(feature, "name").value_or(""), {}, {}, {}, {}});
    return Formatted(std::move(sections));
}

// A radius grown by a number the feature holds.
Value radiusOfRank(const vlr::GeometryTileFeature& feature, float) {
    // Relies on each feature having a rank, which features() ensures. Rank 3 gives a radius of 5.
    const auto rank = feature.getValue("rank");
    return 2 + double(rank->get<std::uint64_t>());
}

// A legacy ["in", "class", ...] filter as its conversion writes it.
std::string legacyFilterJSON() {
    // The 36 kept classes and four more make 40 names. The filter takes the property's name
    // directly instead of a nested get.
    return R"(["filter-in", "class", )" + keptClassList() + R"(, "park", "water", "aerodrome", "cemetery"])";
}

Value legacyFilter(const vlr::GeometryTileFeature& feature, float) {
    // Only the four additions live here; the rest are looked up in the shared set first. With park
    // and water included, all ten features pass.
    static const boost::unordered_flat_set<std::string> extra = {"park", "water", "aerodrome", "cemetery"};
    auto c = stringProperty(feature, "class");
    return c && (keptClassSet().contains(*c) || extra.contains(*c));
}

// The numbers are repeated by hand in roadWidth(), so stops, base, widths and fallbacks must be
// changed in both places.
std::string roadWidthJSON() {
    return R"(["interpolate", ["exponential", 1.5], ["zoom"],
    5, ["match", ["get", "class"], ["motorway", "trunk"], 2, "primary", 1.5, ["secondary", "tertiary"], 1, 0.5],
    18, ["match", ["get", "class"], ["motorway", "trunk"], 20, "primary", 16, ["secondary", "tertiary"], 12, 6]])";
}

std::string filterAllJSON() {
    return R"(["all", ["in", ["get", "class"], ["literal", [)" + keptClassList() +
           R"(]]], [">=", ["zoom"], 10]])";
}

// The type has two uses: it is the result the parser is asked for, and it decides in
// parseDocument() whether the shape is treated as a filter.
struct Shape {
    const char* name;
    std::string json;
    ValueType type;
    Value (*handWritten)(const vlr::GeometryTileFeature&, float);
};

// The registered benchmarks keep pointers to these elements, so the vector lives until the process
// ends and must not change after it is built. RoadWidth has to stay first, because main() takes
// the front element for the parse benchmark.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"RoadWidth", roadWidthJSON(), type::Number, roadWidth},
        {"TextFieldCoalesce", R"(["coalesce", ["get", "name:en"], ["get", "name:latin"], ["get", "name"]])",
         type::String, textField},
        {"FilterInAndZoom", filterAllJSON(), type::Boolean, filterAll},
        {"ColorCaseOfIn", colorCaseJSON(), type::Color, colorCase},
        {"ColorMatchOnClass", matchClassJSON, type::Color, matchClass},
        {"TextSizeStep", stepTextSizeJSON, type::Number, stepTextSize},
        {"FormatCoalesce", formatTextJSON, type::Formatted, formatText},
        {"LegacyFilterIn", legacyFilterJSON(), type::Boolean, legacyFilter},
        {"TextFieldName", R"(["get", "name"])", type::Formatted, nameText},
        {"RadiusOfRank", R"(["+", 2, ["get", "rank"]])", type::Number, radiusOfRank},
    };
    return all;
}

// Filters are plain boolean expressions; the others are property values.
ParseResult parseDocument(const Shape& shape, const rapidjson::Document& document, ExpressionParser& parser) {
    const vlr::style::conversion::GenericValue value(document);
    return isType<type::BooleanType>(shape.type) ? parser.parse(value)
                                                 : parser.parsePropertyExpression(value);
}

// Returns null after printing the parser's message. The document and the parser end with this
// call, while the expression lives on.
std::unique_ptr<Expression> parse(const Shape& shape) {
    rapidjson::Document document;
    document.Parse(shape.json.c_str());
    ExpressionParser parser(shape.type);
    auto result = parseDocument(shape, document, parser);
    if (!result) {
        std::fprintf(stderr, "%s does not parse: %s\n", shape.name, parser.errorText().c_str());
        return nullptr;
    }
    return std::move(*result);
}

// Falls strictly between the road width's stops, so the curve is really computed, above the
// filter's limit of 10, and inside the step from 12 to 15. It is also among the zooms that agree()
// checks.
constexpr float timedZoom = 12.5f;

void BM_Parse(benchmark::State& state, const Shape* shape) {
    // The JSON text is read once outside the loop, so only turning the document into an expression
    // is timed, including making the parser and destroying the result.
    rapidjson::Document document;
    document.Parse(shape->json.c_str());
    const Meter meter;
    for (auto _ : state) {
        ExpressionParser parser(shape->type);
        auto result = parseDocument(*shape, document, parser);
        benchmark::DoNotOptimize(result);
    }
    meter.report(state);
}

void BM_Expression(benchmark::State& state, const Shape* shape) {
    // Not null here, because main() registers only shapes that agree() has already parsed.
    auto expression = parse(*shape);
    const auto all = features();
    EvaluationContext context;
    context.zoom = timedZoom;
    std::size_t i = 0;
    const Meter meter;
    for (auto _ : state) {
        // Walks the features in turn and starts again after the tenth. The context is reused and
        // only its feature pointer changes.
        context.feature = &all[i++ % all.size()];
        auto result = expression->evaluate(context);
        benchmark::DoNotOptimize(result);
    }
    meter.report(state);
}

void BM_HandWritten(benchmark::State& state, const Shape* shape) {
    const auto all = features();
    std::size_t i = 0;
    const Meter meter;
    for (auto _ : state) {
        // Uses the same indexing as the expression's loop, so that this cost appears on both
        // sides.
        auto result = shape->handWritten(all[i++ % all.size()], timedZoom);
        benchmark::DoNotOptimize(result);
    }
    meter.report(state);
}

// Both forms must agree before they are timed.
bool agree(const Shape& shape) {
    auto expression = parse(shape);
    if (!expression) {
        return false;
    }
    for (const auto& feature : features()) {
        // The values sit on and around the edges: 5 is the first stop of the road width and 20
        // lies beyond its last, 10 is the filter's limit, and 8, 15 and 17 are steps of the text
        // size. Ten features at nine zooms make 90 comparisons per shape.
        for (float zoom : {3.0f, 5.0f, 8.0f, 9.25f, 10.0f, 12.5f, 15.0f, 17.0f, 20.0f}) {
            EvaluationContext context;
            context.zoom = zoom;
            context.feature = &feature;
            auto result = expression->evaluate(context);
            const Value expected = shape.handWritten(feature, zoom);
            // The error case is tested first, since a failed result holds no value to compare.
            if (!result || *result != expected) {
                std::fprintf(stderr, "%s at zoom %g: %s, hand-written %s\n", shape.name, double(zoom),
                             result ? stringifyJSON(*result).c_str() : result.error().message.c_str(),
                             stringifyJSON(expected).c_str());
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The first disagreement ends the program with status 1 before any benchmark has run, so no
    // times appear for a shape whose twin computes something else.
    for (const auto& shape : shapes()) {
        if (!agree(shape)) {
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("Evaluate/") + shape.name).c_str(), BM_Expression, &shape);
        benchmark::RegisterBenchmark((std::string("HandWritten/") + shape.name).c_str(), BM_HandWritten,
                                     &shape);
    }
    benchmark::RegisterBenchmark("Parse/RoadWidth", BM_Parse, &shapes().front());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
