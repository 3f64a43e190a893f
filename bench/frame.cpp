// One frame of a dense style on the render thread at 1920 x 1080, through the engine map in
// continuous mode and vlr::Renderer on the GL backend of the tests: the demo's layers repeated to
// 30 fills, 30 lines and 30 circles, each filtered to one continent (the places, which carry only
// a name, to one range of initials), with colours and widths read from the features. Zooms 2 and
// 4; steady frames (the map asks for a repaint) and frames panning 10 pixels each, back and forth
// over tiles loaded before measuring.
//
// The render thread's CPU time per frame is split at the boundaries the renderer has: until the
// map hears the frame begin (orchestration: the render tree and its preparation), until the main
// render pass binds the framebuffer (layer update with tweakers and uploads), until render
// returns (GL submission). Beside it the wall time of the frame including glFinish: llvmpipe
// rasterises on threads of its own.
//
// Baseline in the same run: the bare tile cover of the view, and the same number of draws issued
// straight through GL, each a quad over one tile of the cover with one program.
//
// Counters (microseconds, _med the median and _p95 the 95th percentile): orch, layers and gl, the
// phases (for the baseline, orch is the cover and gl its draws); cpu, their sum; wall, the frame
// with glFinish. Per frame: draws, GL buffers made (buffers), vertex bytes updated, and the share
// of frames drawn while a tile was still pending (partial). The engine's cases check that the
// pyramid holds the loaded cover of the last view; each baseline issues the draw count of the
// engine's case before it, so run the cases together.
//
// BM_FramePitched: steady frames of the same style at pitch 60, its fills flat (the baseline) or
// extruded in 3D by population, to quote the extrusions' share of the frame as the ratio of the
// two; both check the loaded cover of their view.
// Needs a display: run under xvfb-run -a with QT_QPA_PLATFORM=xcb.
#include <vlr/gl/gl_functions.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/renderer/renderer_impl.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/style.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/tile_cover.hpp>

#include <benchmark/benchmark.h>

#include "support/gl_backend.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vlr;

namespace {

constexpr Size viewSize{1920, 1080};
constexpr int groupCount = 30;
// Pans go this many frames one way, then as many back, within the tiles loaded beforehand.
constexpr int panLeg = 40;
constexpr double panPixels = 10;

double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

double wallMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QJsonObject layerNamed(const QJsonArray& layers, const QString& id) {
    for (const auto& layer : layers) {
        if (layer.toObject().value("id").toString() == id) {
            return layer.toObject();
        }
    }
    std::fprintf(stderr, "the demo style has no layer %s\n", qPrintable(id));
    std::exit(1);
}

// The demo style with its fill, line and circle layers repeated per continent, and its source's
// archive named by absolute path; extruded, its fills rise by their population.
std::string denseStyle(bool extruded = false) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the demo style\n");
        std::exit(1);
    }
    QJsonObject style = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject sources = style.value("sources").toObject();
    QJsonObject source = sources.value("natural-earth").toObject();
    source["url"] = QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/natural-earth.mbtiles");
    sources["natural-earth"] = source;
    style["sources"] = sources;

    const QJsonArray demo = style.value("layers").toArray();
    const QJsonObject countries = layerNamed(demo, "countries");
    const QJsonObject borders = layerNamed(demo, "borders");
    const QJsonObject places = layerNamed(demo, "places");
    const QString continents[] = {
        "Africa",       "Antarctica", "Asia", "Europe", "North America", "Oceania", "Seven seas (open ocean)",
        "South America"};
    const QString initials[] = {"", "D", "H", "L", "N", "R", "S", "T", "~"};

    QJsonArray fills;
    QJsonArray lines;
    QJsonArray circles;
    for (int i = 0; i < groupCount; ++i) {
        const int group = i % 8;
        const QString suffix = QStringLiteral("-%1").arg(i);
        const QJsonArray byContinent{"==", QJsonArray{"get", "continent"}, continents[group]};

        QJsonObject fill = countries;
        fill["id"] = "countries" + suffix;
        fill["filter"] = byContinent;
        QJsonObject fillPaint = fill.value("paint").toObject();
        // The demo's colour for the continent, darkened by population.
        QJsonArray match = fillPaint.value("fill-color").toArray();
        QJsonValue base = match.last();
        for (int k = 2; k + 1 < match.size(); k += 2) {
            if (match.at(k).toString() == continents[group]) {
                base = match.at(k + 1);
            }
        }
        fillPaint["fill-color"] = QJsonArray{"interpolate",
                                             QJsonArray{"linear"},
                                             QJsonArray{"to-number", QJsonArray{"get", "pop_est"}, 0},
                                             0,
                                             base,
                                             300000000,
                                             "#303030"};
        fill["paint"] = fillPaint;
        if (extruded) {
            fill["type"] = "fill-extrusion";
            fill["paint"] =
                QJsonObject{{"fill-extrusion-color", fillPaint.value("fill-color")},
                            {"fill-extrusion-height",
                             json(R"(["*", ["sqrt", ["to-number", ["get", "pop_est"], 0]], 30])")}};
        }
        fills.append(fill);

        QJsonObject line = borders;
        line["id"] = "borders" + suffix;
        line["filter"] = byContinent;
        QJsonObject linePaint = line.value("paint").toObject();
        linePaint["line-color"] = json(R"(["interpolate", ["linear"], ["to-number", ["get", "gdp_md_est"], 0],
                     0, "#5c5c5c", 1000000, "#101010"])");
        linePaint["line-width"] = json(R"(["interpolate", ["linear"], ["zoom"],
                     0, ["+", 0.25, ["/", ["ln", ["+", 1, ["to-number", ["get", "gdp_md_est"], 0]]], 40]],
                     5, ["+", 0.75, ["/", ["ln", ["+", 1, ["to-number", ["get", "gdp_md_est"], 0]]], 10]]])");
        line["paint"] = linePaint;
        lines.append(line);

        QJsonObject circle = places;
        circle["id"] = "places" + suffix;
        const QJsonArray name{"to-string", QJsonArray{"get", "name"}};
        circle["filter"] = QJsonArray{"all", QJsonArray{">=", name, initials[group]},
                                      QJsonArray{"<", name, initials[group + 1]}};
        QJsonObject circlePaint = circle.value("paint").toObject();
        circlePaint["circle-color"] =
            json(R"(["interpolate", ["linear"], ["length", ["to-string", ["get", "name"]]],
                     3, "#ffffff", 15, "#ffcc00"])");
        circlePaint["circle-radius"] = json(R"(["interpolate", ["linear"], ["zoom"],
                     0, ["+", 1, ["/", ["length", ["to-string", ["get", "name"]]], 8]],
                     5, ["+", 2.5, ["/", ["length", ["to-string", ["get", "name"]]], 4]]])");
        circle["paint"] = circlePaint;
        circles.append(circle);
    }
    QJsonArray layers{layerNamed(demo, "ocean")};
    for (const QJsonArray* part : {&fills, &lines, &circles}) {
        for (const auto& layer : *part) {
            layers.append(layer);
        }
    }
    style["layers"] = layers;
    return QJsonDocument(style).toJson(QJsonDocument::Compact).toStdString();
}

struct Sample {
    bool full;
    double orchestration;
    double layers;
    double submission;
    double cpu;
    double wall;
};

// The render thread's clock at the boundaries of the frame being measured.
struct PhaseClock {
    bool measuring = false;
    double start = 0;
    double orchestrated = 0;
    double updated = 0;
};

class FrameObserver final : public MapObserver {
public:
    explicit FrameObserver(PhaseClock& clock_)
        : clock(clock_) {}
    void onWillStartRenderingFrame() override {
        if (clock.measuring) {
            clock.orchestrated = threadCpuMicros();
        }
    }
    void onDidFinishRenderingFrame(const RenderFrameStatus& status) override {
        full = status.mode == RenderMode::Full;
    }
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        std::fprintf(stderr, "the style failed to load: %s\n", message.c_str());
        std::exit(1);
    }

    bool full = false;

private:
    PhaseClock& clock;
};

std::set<OverscaledTileID> coverOf(const TransformState& state) {
    const double zoom = state.getZoom();
    const auto z = static_cast<std::uint8_t>(std::min(std::floor(zoom), 5.0));
    const auto ids =
        util::tileCover({state, 3.0, 1.0, std::numbers::pi / 3}, z, static_cast<std::uint8_t>(zoom));
    return {ids.begin(), ids.end()};
}

void reportPercentiles(benchmark::State& state, const char* name, std::vector<double> samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters[std::string(name) + "_med"] = samples[samples.size() / 2];
    state.counters[std::string(name) + "_p95"] =
        samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

void reportSamples(benchmark::State& state, const std::vector<Sample>& samples) {
    const auto column = [&](double Sample::*member) {
        std::vector<double> values;
        values.reserve(samples.size());
        for (const Sample& sample : samples) {
            values.push_back(sample.*member);
        }
        return values;
    };
    reportPercentiles(state, "orch", column(&Sample::orchestration));
    reportPercentiles(state, "layers", column(&Sample::layers));
    reportPercentiles(state, "gl", column(&Sample::submission));
    reportPercentiles(state, "cpu", column(&Sample::cpu));
    reportPercentiles(state, "wall", column(&Sample::wall));
}

// Made inside main, while the application exists; one GL context for every case.
std::unique_ptr<test::GLBackend> theBackend;
// Draws per frame of the engine's cases, by (zoom, panning), for the baseline of the same view.
std::map<std::pair<int, bool>, double> engineDraws;

// Hands the map's newest update to a renderer on this thread when a frame is asked for, as the
// Qt map renderer does on its render thread.
class Frontend final : public RendererFrontend {
public:
    explicit Frontend(gfx::RendererBackend& backend_)
        : backend(backend_)
        , renderer(std::make_unique<Renderer::Impl>(backend_, 1.0f, std::nullopt)) {}

    void reset() override { renderer.reset(); }
    void setObserver(RendererObserver& observer) override { renderer->setObserver(&observer); }
    void update(std::shared_ptr<UpdateParameters> parameters) override { pending = std::move(parameters); }
    SchedulerHandle getThreadPool() const override { return backend.getThreadPool(); }

    void render() {
        if (pending) {
            renderer->render(std::exchange(pending, nullptr));
        }
    }

    gfx::RendererBackend& backend;
    std::unique_ptr<Renderer::Impl> renderer;
    std::shared_ptr<UpdateParameters> pending;
};

// The engine map with the dense style at the view's zoom, every tile of the pan's path loaded.
class Scene {
public:
    Scene(double zoom, bool panning, double pitch = 0, bool extruded = false)
        : frontend(*theBackend)
        , observer(clock)
        , map(frontend, observer,
              MapOptions().withMapMode(MapMode::Continuous).withSize(viewSize).withPixelRatio(1),
              ResourceOptions().setCachePath(":memory:")) {
        map.getStyle().loadJSON(denseStyle(extruded));
        CameraOptions camera;
        camera.center = LatLng(20, 10);
        camera.zoom = zoom;
        camera.pitch = pitch;
        map.jumpTo(camera);
        loadAll();
        if (panning) {
            for (int i = 0; i < 2 * panLeg; ++i) {
                pan();
                loadAll();
            }
        }
    }

    // One measured frame; the next pan step when panning.
    Sample frame(bool panning) {
        if (panning) {
            pan();
        } else {
            map.triggerRepaint();
        }
        clock = {true, 0, 0, 0};
        const double wallStart = wallMicros();
        clock.start = threadCpuMicros();
        frontend.render();
        const double end = threadCpuMicros();
        platform::glFinish();
        const double wallEnd = wallMicros();
        clock.measuring = false;
        // Tile work finished on the pool reaches the render thread between frames.
        QCoreApplication::processEvents();
        return {observer.full,
                clock.orchestrated - clock.start,
                clock.updated - clock.orchestrated,
                end - clock.updated,
                end - clock.start,
                wallEnd - wallStart};
    }

    // The view the map shows now.
    TransformState view() const {
        const CameraOptions camera = map.getCameraOptions();
        TransformState state;
        state.setSize(viewSize);
        state.setLatLngZoom(*camera.center, *camera.zoom);
        state.setPitch(camera.pitch.value_or(0) * std::numbers::pi / 180);
        return state;
    }

    // Whether every tile of the view's cover is loaded in the renderer's pyramid, once the map has
    // loaded what the last frame asked for.
    bool coverLoaded() {
        loadAll();
        const auto* source = dynamic_cast<const RenderTileSource*>(
            frontend.renderer->orchestrator().getRenderSource("natural-earth"));
        if (!source) {
            return false;
        }
        std::set<OverscaledTileID> loaded;
        for (const auto& [id, tile] : source->getTilePyramid().getTiles()) {
            if (tile->isComplete()) {
                loaded.insert(id);
            }
        }
        const auto cover = coverOf(view());
        return std::includes(loaded.begin(), loaded.end(), cover.begin(), cover.end());
    }

    PhaseClock clock;

private:
    // Out for one leg, back for the next.
    void pan() {
        map.moveBy({step_ < panLeg ? -panPixels : panPixels, 0});
        step_ = (step_ + 1) % (2 * panLeg);
    }

    void loadAll() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (frontend.pending) {
                frontend.render();
            } else if (map.isFullyLoaded()) {
                return;
            }
        }
        std::fprintf(stderr, "the tiles did not load in 30 s\n");
        std::exit(1);
    }

    Frontend frontend;
    FrameObserver observer;
    Map map;
    int step_ = 0;
};

void BM_Frame(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool panning = state.range(1) != 0;
    auto& backend = *theBackend;
    Scene scene(zoom, panning);
    backend.onBind = [&] {
        if (scene.clock.measuring && scene.clock.updated == 0) {
            scene.clock.updated = threadCpuMicros();
        }
    };
    const auto& stats = backend.context().renderingStats();
    const auto draws = stats.totalDrawCalls;
    const auto buffers = stats.totalBuffers;
    const auto vertexBytes = stats.vertexUpdateBytes;
    std::vector<Sample> samples;
    for (auto _ : state) {
        samples.push_back(scene.frame(panning));
    }
    backend.onBind = nullptr;
    const double frames = double(samples.size());
    engineDraws[{int(zoom), panning}] = double(stats.totalDrawCalls - draws) / frames;
    const auto full = std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.full; });
    state.counters["partial"] = 1.0 - double(full) / frames;
    state.counters["draws"] = double(stats.totalDrawCalls - draws) / frames;
    state.counters["buffers"] = double(stats.totalBuffers - buffers) / frames;
    state.counters["vertex_bytes"] = double(stats.vertexUpdateBytes - vertexBytes) / frames;
    if (!scene.coverLoaded()) {
        state.SkipWithError("the pyramid lacks loaded tiles of the cover");
    }
    reportSamples(state, samples);
}

// Steady frames at pitch 60 of the dense style, its fills flat or extruded.
void BM_FramePitched(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool extruded = state.range(1) != 0;
    auto& backend = *theBackend;
    Scene scene(zoom, false, 60, extruded);
    backend.onBind = [&] {
        if (scene.clock.measuring && scene.clock.updated == 0) {
            scene.clock.updated = threadCpuMicros();
        }
    };
    const auto& stats = backend.context().renderingStats();
    const auto draws = stats.totalDrawCalls;
    std::vector<Sample> samples;
    for (auto _ : state) {
        samples.push_back(scene.frame(false));
    }
    backend.onBind = nullptr;
    state.counters["draws"] = double(stats.totalDrawCalls - draws) / double(samples.size());
    if (!scene.coverLoaded()) {
        state.SkipWithError("the pyramid lacks loaded tiles of the cover");
    }
    reportSamples(state, samples);
}

// One program and one quad for the baseline's draws, straight through GL.
class BareDraws {
public:
    BareDraws() {
        const char* const vertexSource = "#version 300 es\n"
                                         "uniform highp mat4 u_matrix;\n"
                                         "layout (location = 0) in vec2 a_pos;\n"
                                         "void main() { gl_Position = u_matrix * vec4(a_pos, 0.0, 1.0); }\n";
        const char* const fragmentSource = "#version 300 es\n"
                                           "out lowp vec4 fragColor;\n"
                                           "void main() { fragColor = vec4(0.25, 0.25, 0.25, 0.5); }\n";
        program_ = platform::glCreateProgram();
        for (const auto& [type, source] :
             {std::pair{GL_VERTEX_SHADER, vertexSource}, std::pair{GL_FRAGMENT_SHADER, fragmentSource}}) {
            const GLuint shader = platform::glCreateShader(type);
            platform::glShaderSource(shader, 1, &source, nullptr);
            platform::glCompileShader(shader);
            platform::glAttachShader(program_, shader);
            platform::glDeleteShader(shader);
        }
        platform::glLinkProgram(program_);
        GLint linked = 0;
        platform::glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        valid_ = linked == GL_TRUE;
        matrixLocation_ = platform::glGetUniformLocation(program_, "u_matrix");

        const std::int16_t positions[] = {0, 0, 8192, 0, 0, 8192, 8192, 8192};
        const std::uint16_t indices[] = {0, 1, 2, 1, 3, 2};
        platform::glGenVertexArrays(1, &vertexArray_);
        platform::glBindVertexArray(vertexArray_);
        platform::glGenBuffers(2, buffers_);
        platform::glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        platform::glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
        platform::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        platform::glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        platform::glEnableVertexAttribArray(0);
        platform::glVertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 4, nullptr);
        platform::glBindVertexArray(0);
        theBackend->context().setDirtyState();
    }
    ~BareDraws() {
        platform::glDeleteVertexArrays(1, &vertexArray_);
        platform::glDeleteBuffers(2, buffers_);
        platform::glDeleteProgram(program_);
        theBackend->context().setDirtyState();
    }
    BareDraws(const BareDraws&) = delete;
    BareDraws& operator=(const BareDraws&) = delete;

    bool isValid() const { return valid_; }

    // A cleared frame of `count` blended quads, spread evenly over the tiles' matrices.
    void frame(const std::vector<std::array<float, 16>>& matrices, int count) {
        platform::glBindFramebuffer(GL_FRAMEBUFFER, theBackend->framebuffer());
        platform::glViewport(0, 0, GLsizei(viewSize.width), GLsizei(viewSize.height));
        platform::glClearColor(0.66f, 0.8f, 0.89f, 1.0f);
        platform::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        platform::glEnable(GL_BLEND);
        platform::glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        platform::glUseProgram(program_);
        platform::glBindVertexArray(vertexArray_);
        for (int i = 0; i < count; ++i) {
            const auto& matrix = matrices[std::size_t(i) * matrices.size() / std::size_t(count)];
            platform::glUniformMatrix4fv(matrixLocation_, 1, GL_FALSE, matrix.data());
            platform::glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        platform::glBindVertexArray(0);
        platform::glDisable(GL_BLEND);
        theBackend->context().setDirtyState();
    }

private:
    bool valid_ = false;
    GLuint program_ = 0;
    GLint matrixLocation_ = -1;
    GLuint vertexArray_ = 0;
    GLuint buffers_[2] = {0, 0};
};

// The least a frame of the same view does: its tile cover, then as many draws as the engine's
// frame issued, over the cover's tiles.
void BM_Baseline(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool panning = state.range(1) != 0;
    const auto engine = engineDraws.find({int(zoom), panning});
    if (engine == engineDraws.end()) {
        state.SkipWithError("runs only after the engine's case of the same view");
        return;
    }
    const int draws = int(std::lround(engine->second));
    BareDraws bare;
    if (!bare.isValid()) {
        state.SkipWithError("the baseline's program does not link");
        return;
    }
    // The engine's pan: 10 screen pixels in longitude at the zoom, one leg out and one back.
    const double step = panPixels * 360.0 / (512.0 * std::exp2(zoom));
    double longitude = 10;
    int leg = 0;
    std::vector<Sample> samples;
    for (auto _ : state) {
        if (panning) {
            longitude += leg < panLeg ? step : -step;
            leg = (leg + 1) % (2 * panLeg);
        }
        const double wallStart = wallMicros();
        const double start = threadCpuMicros();
        TransformState view;
        view.setSize(viewSize);
        view.setLatLngZoom(LatLng(20, longitude), zoom);
        const auto cover = coverOf(view);
        const TransformParameters transform(view);
        std::vector<std::array<float, 16>> matrices;
        matrices.reserve(cover.size());
        for (const auto& id : cover) {
            mat4 matrix;
            matrix::multiply(matrix, transform.projMatrix, view.matrixFor(id.toUnwrapped()));
            std::array<float, 16>& floats = matrices.emplace_back();
            std::transform(matrix.begin(), matrix.end(), floats.begin(), [](double v) { return float(v); });
        }
        const double covered = threadCpuMicros();
        if (!matrices.empty()) {
            bare.frame(matrices, draws);
        }
        const double end = threadCpuMicros();
        platform::glFinish();
        samples.push_back({true, covered - start, 0, end - covered, end - start, wallMicros() - wallStart});
        if (matrices.empty()) {
            state.SkipWithError("the view covers no tile");
            break;
        }
    }
    state.counters["draws"] = draws;
    reportSamples(state, samples);
}

} // namespace

BENCHMARK(BM_Frame)->ArgsProduct({{2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Baseline)->ArgsProduct({{2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FramePitched)->ArgsProduct({{2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication app(argc, argv);
    theBackend = std::make_unique<test::GLBackend>(viewSize);
    if (!theBackend->isValid()) {
        std::fprintf(stderr, "no GL context: %s\n", theBackend->version().c_str());
        theBackend.reset();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theBackend.reset();
    return 0;
}
