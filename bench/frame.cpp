// One frame of a dense style on the render thread at 1920 x 1080, through the engine map in
// continuous mode and vlr::Renderer on the GL backend of the tests: the demo's layers repeated to
// 30 fills, 30 lines and 30 circles, each filtered to one continent (the places, which carry only
// a name, to one range of initials), with colours and widths read from the features. Zooms 2 and
// 4; steady frames (the map asks for a repaint) and frames panning 10 pixels each, back and forth
// over tiles loaded before measuring.
//
// The styles (the last argument of BM_Frame): 0 that dense style; 1 the same with the demo's
// labels (its symbol layers: country names at their poles, place names beside an icon of the
// demo sprite with variable anchors, border labels along the lines from zoom 3) drawn over it;
// 2 the demo style without its labels and 3 the demo style as it is.
//
// The render thread's CPU time per frame is split at the boundaries the renderer has: until the
// renderer begins placing symbols and after it has placed them and updated their opacities
// (orchestration: the render tree and its preparation), the placement itself, from there until
// the map hears the frame begin, until the main render pass binds the framebuffer (layer update
// with tweakers and uploads), until render returns (GL submission). Beside it the wall time of
// the frame including glFinish: llvmpipe rasterises on threads of its own.
//
// Baseline in the same run: the bare tile cover of the view, and the same number of draws issued
// straight through GL, each a quad over one tile of the cover with one program.
//
// Counters (microseconds, _med the median, _p95 the 95th percentile, _mean the mean): orch,
// place, layers and gl, the phases (for the baseline, orch is the cover and gl its draws);
// engine, orch + place + layers; cpu, all of them; wall, the frame with glFinish. Placement runs
// on the frames after each fade, so its mean tells more than its median. Per frame: draws, GL
// buffers made (buffers), vertex bytes updated, the share of frames drawn while a tile was still
// pending (partial), and labels, the symbols placed with their text or icon shown. The engine's
// cases check that the pyramid holds the loaded cover of the last view, and the labelled ones
// that labels were placed; each baseline issues the draw count of the engine's case before it,
// so run the cases together.
//
// BM_FramePitched: steady frames of the same style at pitch 60, its fills flat (the baseline) or
// extruded in 3D by population, to quote the extrusions' share of the frame as the ratio of the
// two; both check the loaded cover of their view.
//
// BM_Replay: steady frames of the dense style beside a replay of one of them. The GL calls of a
// steady frame are recorded with their arguments and the bytes they read while going to GL
// (capture/gl_capture.cpp), then each iteration draws an engine frame and replays exactly those
// calls through the same GL functions, each timed on the render thread. Before timing, the
// replay must draw the frame's picture, read back from the framebuffer, and as many draws as
// the frame. Counters: frame_cpu and replay_cpu (medians), overhead = (frame - replay) / replay,
// engine (orch + layers of the frame), calls, draws, left_out (calls on objects of earlier
// frames that the replay leaves out).
//
// At the end the run prints, over the repetitions (--benchmark_repetitions=N): the labelled
// frames' engine share over the same frames without labels, and the frames' CPU over the
// replay's, each as median with the extremes. BM_Frame and BM_Replay run a fixed number of
// frames, so that each repetition is one run of the case; a repetition of a case reuses the map
// of the one before.
//
// Needs a display: run under xvfb-run -a with QT_QPA_PLATFORM=xcb.
#include <vlr/gl/gl_functions.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/renderer/renderer_impl.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/style.hpp>
#include <vlr/text/placement.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/tile_cover.hpp>

#include <benchmark/benchmark.h>

#include "capture/gl_capture.hpp"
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

// The demo style with its source's archive, its sprite and its glyphs named by absolute path.
QJsonObject demoStyle() {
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
    style["sprite"] = QStringLiteral("file://" VELLORA_DEMO_DIR "/sprite/demo");
    style["glyphs"] = QStringLiteral("file://" VELLORA_DEMO_DIR "/fonts/{fontstack}/{range}.pbf");
    return style;
}

bool isSymbolLayer(const QJsonValue& layer) {
    return layer.toObject().value("type").toString() == "symbol";
}

// The labels of the demo style: its symbol layers.
QJsonArray labelLayers(const QJsonArray& demo) {
    QJsonArray labels;
    for (const auto& layer : demo) {
        if (isSymbolLayer(layer)) {
            labels.append(layer);
        }
    }
    if (labels.isEmpty()) {
        std::fprintf(stderr, "the demo style has no labels\n");
        std::exit(1);
    }
    return labels;
}

// The demo style, with its labels or without them.
std::string plainStyle(bool labelled) {
    QJsonObject style = demoStyle();
    const QJsonArray demo = style.value("layers").toArray();
    QJsonArray layers;
    for (const auto& layer : demo) {
        if (!isSymbolLayer(layer)) {
            layers.append(layer);
        }
    }
    if (labelled) {
        for (const auto& layer : labelLayers(demo)) {
            layers.append(layer);
        }
    }
    style["layers"] = layers;
    return QJsonDocument(style).toJson(QJsonDocument::Compact).toStdString();
}

// The demo style with its fill, line and circle layers repeated per continent; extruded, its fills
// rise by their population; labelled, the demo's labels are drawn over it.
std::string denseStyle(bool extruded = false, bool labelled = false) {
    QJsonObject style = demoStyle();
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
    QJsonArray labels = labelled ? labelLayers(demo) : QJsonArray();
    for (const QJsonArray* part : {&fills, &lines, &circles, &labels}) {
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
    double placement;
    double layers;
    double submission;
    double cpu;
    double wall;
};

// The render thread's clock at the boundaries of the frame being measured.
struct PhaseClock {
    bool measuring = false;
    double start = 0;
    double placing = 0;
    double placed = 0;
    double orchestrated = 0;
    double updated = 0;
};

// Passes every report on to the map, taking the render thread's clock at the phases' bounds.
class PhaseObserver final : public RendererObserver {
public:
    PhaseObserver(RendererObserver& map_, PhaseClock& clock_)
        : map(map_)
        , clock(clock_) {}

    void onInvalidate() override { map.onInvalidate(); }
    void onResourceError(std::exception_ptr error) override { map.onResourceError(std::move(error)); }
    void onWillStartRenderingMap() override { map.onWillStartRenderingMap(); }
    void onWillStartPlacingSymbols() override { take(clock.placing); }
    void onDidFinishPlacingSymbols() override { take(clock.placed); }
    void onWillStartRenderingFrame() override {
        take(clock.orchestrated);
        map.onWillStartRenderingFrame();
    }
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                   const gfx::RenderingStats& stats) override {
        map.onDidFinishRenderingFrame(mode, needsRepaint, placementChanged, stats);
    }
    void onDidFinishRenderingMap() override { map.onDidFinishRenderingMap(); }
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override {
        map.onStyleImageMissing(id, std::move(done));
    }
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override {
        map.onRemoveUnusedStyleImages(ids);
    }
    void onRegisterShaders(gfx::ShaderRegistry& registry) override { map.onRegisterShaders(registry); }
    void onPreCompileShader(gfx::ShaderID id, gfx::BackendType type, const std::string& defines) override {
        map.onPreCompileShader(id, type, defines);
    }
    void onPostCompileShader(gfx::ShaderID id, gfx::BackendType type, const std::string& defines) override {
        map.onPostCompileShader(id, type, defines);
    }
    void onShaderCompileFailed(gfx::ShaderID id, gfx::BackendType type, const std::string& defines) override {
        map.onShaderCompileFailed(id, type, defines);
    }
    void onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) override {
        map.onGlyphsLoaded(fontStack, range);
    }
    void onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                       std::exception_ptr error) override {
        map.onGlyphsError(fontStack, range, std::move(error));
    }
    void onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) override {
        map.onGlyphsRequested(fontStack, range);
    }
    void onTileAction(TileAction action, const OverscaledTileID& id, const std::string& sourceID) override {
        map.onTileAction(action, id, sourceID);
    }

private:
    void take(double& moment) const {
        if (clock.measuring) {
            moment = threadCpuMicros();
        }
    }

    RendererObserver& map;
    PhaseClock& clock;
};

class FrameObserver final : public MapObserver {
public:
    void onDidFinishRenderingFrame(const RenderFrameStatus& status) override {
        full = status.mode == RenderMode::Full;
    }
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        std::fprintf(stderr, "the style failed to load: %s\n", message.c_str());
        std::exit(1);
    }

    bool full = false;
};

std::set<OverscaledTileID> coverOf(const TransformState& state) {
    const double zoom = state.getZoom();
    const auto z = static_cast<std::uint8_t>(std::min(std::floor(zoom), 5.0));
    const auto ids =
        util::tileCover({state, 3.0, 1.0, std::numbers::pi / 3}, z, static_cast<std::uint8_t>(zoom));
    return {ids.begin(), ids.end()};
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

void reportPercentiles(benchmark::State& state, const char* name, std::vector<double> samples) {
    if (samples.empty()) {
        return;
    }
    double sum = 0;
    for (const double sample : samples) {
        sum += sample;
    }
    std::sort(samples.begin(), samples.end());
    state.counters[std::string(name) + "_med"] = samples[samples.size() / 2];
    state.counters[std::string(name) + "_p95"] =
        samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    state.counters[std::string(name) + "_mean"] = sum / double(samples.size());
}

std::vector<double> column(const std::vector<Sample>& samples, double (*value)(const Sample&)) {
    std::vector<double> values;
    values.reserve(samples.size());
    for (const Sample& sample : samples) {
        values.push_back(value(sample));
    }
    return values;
}

double engineShare(const Sample& s) {
    return s.orchestration + s.placement + s.layers;
}

void reportSamples(benchmark::State& state, const std::vector<Sample>& samples) {
    reportPercentiles(state, "orch", column(samples, [](const Sample& s) { return s.orchestration; }));
    reportPercentiles(state, "place", column(samples, [](const Sample& s) { return s.placement; }));
    reportPercentiles(state, "layers", column(samples, [](const Sample& s) { return s.layers; }));
    reportPercentiles(state, "engine", column(samples, engineShare));
    reportPercentiles(state, "gl", column(samples, [](const Sample& s) { return s.submission; }));
    reportPercentiles(state, "cpu", column(samples, [](const Sample& s) { return s.cpu; }));
    reportPercentiles(state, "wall", column(samples, [](const Sample& s) { return s.wall; }));
}

// Made inside main, while the application exists; one GL context for every case.
std::unique_ptr<test::GLBackend> theBackend;
// Draws per frame of the engine's cases, by (zoom, panning), for the baseline of the same view.
std::map<std::pair<int, bool>, double> engineDraws;

// Figures of each repetition, by case, for the summary at the end of the run.
struct Repetition {
    double engineMean = 0;
    double frameCpu = 0;
    double replayCpu = 0;
    double frameWall = 0;
    double replayWall = 0;
};
std::map<std::string, std::vector<Repetition>> repetitions;

// Hands the map's newest update to a renderer on this thread when a frame is asked for, as the
// Qt map renderer does on its render thread.
class Frontend final : public RendererFrontend {
public:
    Frontend(gfx::RendererBackend& backend_, PhaseClock& clock_)
        : backend(backend_)
        , renderer(std::make_unique<Renderer::Impl>(backend_, 1.0f, std::nullopt))
        , clock(clock_) {}

    void reset() override { renderer.reset(); }
    void setObserver(RendererObserver& observer_) override {
        observer = std::make_unique<PhaseObserver>(observer_, clock);
        renderer->setObserver(observer.get());
    }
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

private:
    PhaseClock& clock;
    std::unique_ptr<PhaseObserver> observer;
};

enum class StyleKind { Dense = 0, DenseLabelled = 1, Demo = 2, DemoLabelled = 3 };

std::string styleOf(StyleKind kind, bool extruded = false) {
    switch (kind) {
    case StyleKind::Dense:
        return denseStyle(extruded, false);
    case StyleKind::DenseLabelled:
        return denseStyle(extruded, true);
    case StyleKind::Demo:
        return plainStyle(false);
    case StyleKind::DemoLabelled:
        return plainStyle(true);
    }
    return {};
}

// The engine map with a style at the view's zoom, every tile of the pan's path loaded.
class Scene {
public:
    Scene(double zoom, bool panning, const std::string& style, double pitch = 0)
        : frontend(*theBackend, clock)
        , map(frontend, observer,
              MapOptions().withMapMode(MapMode::Continuous).withSize(viewSize).withPixelRatio(1),
              ResourceOptions().setCachePath(":memory:")) {
        map.getStyle().loadJSON(style);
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
    // With a capture, it records the GL calls of the frame's rendering, glFinish left out.
    Sample frame(bool panning, bench::GLCapture* capture = nullptr) {
        if (panning) {
            pan();
        } else {
            map.triggerRepaint();
        }
        clock = {true, 0, 0, 0, 0, 0};
        if (capture) {
            capture->start();
        }
        const double wallStart = wallMicros();
        clock.start = threadCpuMicros();
        frontend.render();
        const double end = threadCpuMicros();
        if (capture) {
            capture->stop();
        }
        platform::glFinish();
        const double wallEnd = wallMicros();
        clock.measuring = false;
        // Tile work finished on the pool reaches the render thread between frames.
        QCoreApplication::processEvents();
        // A frame without a render tree has no placement: its bounds stay unset.
        const double placement = clock.placed > clock.placing ? clock.placed - clock.placing : 0;
        return {observer.full,       clock.orchestrated - clock.start - placement,
                placement,           clock.updated - clock.orchestrated,
                end - clock.updated, end - clock.start,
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

    // Symbols of the current placement shown with their text or their icon.
    std::size_t labelsPlaced() {
        const auto& placement = frontend.renderer->orchestrator().getPlacement();
        if (!placement) {
            return 0;
        }
        std::size_t placed = 0;
        for (const auto& [id, decision] : placement->getPlacements()) {
            placed += decision.text || decision.icon ? 1 : 0;
        }
        return placed;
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
        while (timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (frontend.pending) {
                frontend.render();
            } else if (map.isFullyLoaded()) {
                return;
            }
        }
        std::fprintf(stderr, "the tiles did not load in 60 s\n");
        std::exit(1);
    }

    FrameObserver observer;
    Frontend frontend;
    Map map;
    int step_ = 0;
};

// The scene of the last case, kept for the repetitions of the same case that follow it; released
// in main before the GL context.
std::unique_ptr<Scene> cachedScene;
std::string cachedKey;

Scene& sceneFor(double zoom, bool panning, StyleKind kind, double pitch = 0, bool extruded = false) {
    const std::string key = std::to_string(zoom) + "/" + std::to_string(int(panning)) + "/" +
                            std::to_string(int(kind)) + "/" + std::to_string(pitch) + "/" +
                            std::to_string(int(extruded));
    if (!cachedScene || cachedKey != key) {
        cachedScene.reset();
        cachedScene = std::make_unique<Scene>(zoom, panning, styleOf(kind, extruded), pitch);
        cachedKey = key;
    }
    return *cachedScene;
}

std::string caseName(double zoom, bool panning, StyleKind kind) {
    static const char* const styles[] = {"dense", "dense with labels", "demo", "demo with labels"};
    return std::string(styles[int(kind)]) + ", zoom " + std::to_string(int(zoom)) +
           (panning ? ", panning" : ", steady");
}

// Marks the end of the layer update: the main render pass binds the framebuffer.
void clockLayerUpdate(Scene& scene) {
    theBackend->onBind = [&scene] {
        if (scene.clock.measuring && scene.clock.updated == 0) {
            scene.clock.updated = threadCpuMicros();
        }
    };
}

void BM_Frame(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool panning = state.range(1) != 0;
    const auto kind = StyleKind(state.range(2));
    const bool labelled = kind == StyleKind::DenseLabelled || kind == StyleKind::DemoLabelled;
    auto& backend = *theBackend;
    Scene& scene = sceneFor(zoom, panning, kind);
    clockLayerUpdate(scene);
    const auto& stats = backend.context().renderingStats();
    const auto draws = stats.totalDrawCalls;
    const auto buffers = stats.totalBuffers;
    const auto vertexBytes = stats.vertexUpdateBytes;
    std::vector<Sample> samples;
    std::size_t labels = scene.labelsPlaced();
    for (auto _ : state) {
        samples.push_back(scene.frame(panning));
        labels = std::min(labels, scene.labelsPlaced());
    }
    backend.onBind = nullptr;
    const double frames = double(samples.size());
    if (kind == StyleKind::Dense) {
        engineDraws[{int(zoom), panning}] = double(stats.totalDrawCalls - draws) / frames;
    }
    const auto full = std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.full; });
    state.counters["partial"] = 1.0 - double(full) / frames;
    state.counters["draws"] = double(stats.totalDrawCalls - draws) / frames;
    state.counters["buffers"] = double(stats.totalBuffers - buffers) / frames;
    state.counters["vertex_bytes"] = double(stats.vertexUpdateBytes - vertexBytes) / frames;
    state.counters["labels"] = double(labels);
    if (!scene.coverLoaded()) {
        state.SkipWithError("the pyramid lacks loaded tiles of the cover");
    } else if (labelled && labels == 0) {
        state.SkipWithError("a frame was drawn without a label placed");
    }
    reportSamples(state, samples);
    const auto engine = column(samples, engineShare);
    double sum = 0;
    for (const double value : engine) {
        sum += value;
    }
    repetitions[caseName(zoom, panning, kind)].push_back({sum / frames});
}

// Steady frames at pitch 60 of the dense style, its fills flat or extruded.
void BM_FramePitched(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool extruded = state.range(1) != 0;
    auto& backend = *theBackend;
    Scene& scene = sceneFor(zoom, false, StyleKind::Dense, 60, extruded);
    clockLayerUpdate(scene);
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
        samples.push_back(
            {true, covered - start, 0, 0, end - covered, end - start, wallMicros() - wallStart});
        if (matrices.empty()) {
            state.SkipWithError("the view covers no tile");
            break;
        }
    }
    state.counters["draws"] = draws;
    reportSamples(state, samples);
}

// Steady frames of the dense style, each beside a replay of the GL calls of one of them.
void BM_Replay(benchmark::State& state) {
    const double zoom = double(state.range(0));
    auto& backend = *theBackend;
    Scene& scene = sceneFor(zoom, false, StyleKind::Dense);
    clockLayerUpdate(scene);
    const auto& stats = backend.context().renderingStats();
    scene.frame(false);
    bench::GLCapture capture;
    const auto drawsBefore = stats.totalDrawCalls;
    scene.frame(false, &capture);
    const auto frameDraws = std::size_t(stats.totalDrawCalls - drawsBefore);
    const std::vector<std::uint8_t> framePicture = backend.readPixels();
    capture.replay();
    platform::glFinish();
    capture.release();
    if (capture.made() > 0) {
        backend.context().setDirtyState();
    }
    const std::vector<std::uint8_t> replayPicture = backend.readPixels();
    state.counters["calls"] = double(capture.calls());
    state.counters["draws"] = double(capture.draws());
    state.counters["left_out"] = double(capture.leftOut());
    state.counters["made"] = double(capture.made());
    if (!capture.unsupported().empty()) {
        state.SkipWithError(("the frame cannot be replayed: " + capture.unsupported()).c_str());
        backend.onBind = nullptr;
        return;
    }
    if (frameDraws == 0 || capture.draws() != frameDraws) {
        state.SkipWithError("the capture holds other draws than the frame");
        backend.onBind = nullptr;
        return;
    }
    if (replayPicture != framePicture) {
        state.SkipWithError("the replay draws another picture than the frame");
        backend.onBind = nullptr;
        return;
    }

    std::vector<Sample> frames;
    std::vector<double> replayCpu;
    std::vector<double> replayWall;
    for (auto _ : state) {
        frames.push_back(scene.frame(false));
        const double wallStart = wallMicros();
        const double start = threadCpuMicros();
        capture.replay();
        const double end = threadCpuMicros();
        platform::glFinish();
        replayWall.push_back(wallMicros() - wallStart);
        replayCpu.push_back(end - start);
        capture.release();
        if (capture.made() > 0) {
            backend.context().setDirtyState();
        }
    }
    // The replays leave the engine's frames as they were.
    scene.frame(false);
    backend.onBind = nullptr;
    if (backend.readPixels() != framePicture) {
        state.SkipWithError("the engine's frame changed after the replays");
    }
    reportSamples(state, frames);
    const double frameCpu = median(column(frames, [](const Sample& s) { return s.cpu; }));
    const double frameWall = median(column(frames, [](const Sample& s) { return s.wall; }));
    const double replay = median(replayCpu);
    state.counters["frame_cpu"] = frameCpu;
    state.counters["replay_cpu"] = replay;
    state.counters["replay_wall"] = median(replayWall);
    state.counters["overhead"] = replay > 0 ? (frameCpu - replay) / replay : 0;
    repetitions["replay, zoom " + std::to_string(int(zoom))].push_back(
        {median(column(frames, [](const Sample& s) { return s.orchestration + s.layers; })), frameCpu, replay,
         frameWall, median(replayWall)});
}

// Median and extremes of a figure over the repetitions.
struct Spread {
    double low;
    double middle;
    double high;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), median(values), values.back()};
}

// The ratios the goals are stated in, with their spread over the repetitions of the run.
void printSummary() {
    std::printf("\nover the repetitions, median (min-max):\n");
    const auto values = [](const std::vector<Repetition>& runs, double Repetition::*member) {
        std::vector<double> result;
        for (const Repetition& run : runs) {
            result.push_back(run.*member);
        }
        return result;
    };
    for (const auto& [name, runs] : repetitions) {
        const std::string::size_type labelled = name.find(" with labels");
        if (labelled == std::string::npos || runs.empty()) {
            continue;
        }
        const std::string plainName = name.substr(0, labelled) + name.substr(labelled + 12);
        const auto plain = repetitions.find(plainName);
        if (plain == repetitions.end() || plain->second.empty()) {
            continue;
        }
        const Spread l = spreadOf(values(runs, &Repetition::engineMean));
        const Spread p = spreadOf(values(plain->second, &Repetition::engineMean));
        std::printf("  %-34s engine share, mean per frame: %.0f us over %.0f us without labels: %.2fx "
                    "(%.2f-%.2fx, %zu/%zu runs)\n",
                    name.c_str(), l.middle, p.middle, l.middle / p.middle, l.low / p.high, l.high / p.low,
                    runs.size(), plain->second.size());
    }
    for (const auto& [name, runs] : repetitions) {
        if (name.rfind("replay", 0) != 0 || runs.empty()) {
            continue;
        }
        std::vector<double> overheads;
        std::vector<double> wallRatios;
        for (const Repetition& run : runs) {
            overheads.push_back((run.frameCpu - run.replayCpu) / run.replayCpu);
            wallRatios.push_back(run.frameWall / run.replayWall);
        }
        const Spread frame = spreadOf(values(runs, &Repetition::frameCpu));
        const Spread replay = spreadOf(values(runs, &Repetition::replayCpu));
        const Spread overhead = spreadOf(overheads);
        const Spread wall = spreadOf(wallRatios);
        const Spread engine = spreadOf(values(runs, &Repetition::engineMean));
        std::printf("  %-34s CPU frame %.0f us (%.0f-%.0f), replay %.0f us (%.0f-%.0f): overhead %.2fx the "
                    "replay (%.2f-%.2fx); wall frame over replay %.2fx (%.2f-%.2fx); orchestration + layer "
                    "update %.0f us (%.0f-%.0f); %zu runs\n",
                    name.c_str(), frame.middle, frame.low, frame.high, replay.middle, replay.low, replay.high,
                    overhead.middle, overhead.low, overhead.high, wall.middle, wall.low, wall.high,
                    engine.middle, engine.low, engine.high, runs.size());
    }
}

} // namespace

BENCHMARK(BM_Frame)
    ->ArgsProduct({{2, 4}, {0, 1}, {0}})
    ->Args({2, 0, 1})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->Args({4, 0, 2})
    ->Args({4, 0, 3})
    ->Args({4, 1, 2})
    ->Args({4, 1, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);
BENCHMARK(BM_Baseline)->ArgsProduct({{2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FramePitched)->ArgsProduct({{2, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Replay)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(60);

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
    printSummary();
    cachedScene.reset();
    theBackend.reset();
    return 0;
}
