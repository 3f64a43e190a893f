// Two ways to put many points on the map, each beside the other in the same run, at 1920 x 1080
// on the GL backend of the tests:
//
//   clusters     100,000 points as a clustering GeoJSON source drawn as circles at zoom 5, beside
//                the same points pre-tiled (zooms 0 to 5, extent 4096, no clustering) in an
//                MBTiles archive under a vector source with the same circle layer;
//   annotations  10,000 point annotations, then frames at zoom 3, beside the same points as a
//                GeoJSON source under a symbol layer with the same icon.
//
// For each side: the time from installing the style (or adding the points) until the map is fully
// loaded (first-frame time to loaded), the time of the add calls alone (annotations), and the
// engine share of a steady frame: the render thread's CPU time in the renderer, with the frame's
// wall time including glFinish beside it (llvmpipe rasterises on threads of its own). Each round
// builds both sides anew, in alternating order with a pause between; the ratios (first side over
// second) are quoted as the median and the range over the rounds. Both sides must render the same
// tiles with the same number of draws (the clustering side draws fewer circles: clusters stand for
// their points); the annotations and their GeoJSON twin must also show the same number of icons,
// and more than none.
//
// Usage: bench-point_sources [clusters|annotations] [rounds]; needs a display (xvfb-run -a,
// QT_QPA_PLATFORM=xcb).
#include <vlr/annotation/annotation.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/renderer/renderer_impl.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/style.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/tile_cover.hpp>

#include "support/gl_backend.hpp"
#include "support/tile_archive.hpp"
#include "support/vector_tile_writer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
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
constexpr int steadyFrames = 40;

double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

double processCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

double wallMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Points spread over the world between the latitudes ±80, the same for every run.
std::vector<LatLng> makePoints(std::size_t count) {
    std::vector<LatLng> points;
    points.reserve(count);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const double lon = next() * 360 - 180;
        const double lat = next() * 160 - 80;
        points.emplace_back(lat, lon);
    }
    return points;
}

// The points as one point layer "points" per tile, zooms 0 to 5.
std::map<CanonicalTileID, std::string> pointTiles(const std::vector<LatLng>& points) {
    constexpr std::uint32_t extent = 4096;
    std::map<CanonicalTileID, test::LayerFields> layers;
    for (std::uint8_t z = 0; z <= 5; ++z) {
        const double n = std::exp2(z);
        for (const LatLng& p : points) {
            const double x = (p.longitude() + 180) / 360 * n;
            const double phi = p.latitude() * std::numbers::pi / 180;
            const double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * n;
            const auto tx = static_cast<std::uint32_t>(std::min(std::floor(x), n - 1));
            const auto ty = static_cast<std::uint32_t>(std::min(std::floor(y), n - 1));
            auto& layer = layers[CanonicalTileID(z, tx, ty)];
            layer.name = "points";
            layer.extent = extent;
            test::FeatureFields feature;
            feature.type = 1;
            feature.geometry = {test::command(1, 1), test::zz(std::int32_t(std::lround((x - tx) * extent))),
                                test::zz(std::int32_t(std::lround((y - ty) * extent)))};
            layer.features.push_back(std::move(feature));
        }
    }
    std::map<CanonicalTileID, std::string> tiles;
    for (auto& [id, layer] : layers) {
        tiles.emplace(id, *test::tile({layer}));
    }
    return tiles;
}

FeatureCollection pointFeatures(const std::vector<LatLng>& points) {
    FeatureCollection features;
    features.reserve(points.size());
    for (const LatLng& p : points) {
        features.push_back(GeoJSONFeature{Point<double>(p.longitude(), p.latitude()), {}, {}});
    }
    return features;
}

std::unique_ptr<style::Image> icon() {
    PremultipliedImage image({8, 8});
    std::fill(image.data.get(), image.data.get() + image.bytes(), std::uint8_t(200));
    return std::make_unique<style::Image>("dot", std::move(image), 1.0f);
}

std::unique_ptr<test::GLBackend> theBackend;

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

class FailObserver final : public MapObserver {
public:
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        std::fprintf(stderr, "the style failed to load: %s\n", message.c_str());
        std::exit(1);
    }
};

struct Side {
    double addMicros = 0;  // the add calls alone (annotations), else 0
    double loadMicros = 0; // from the style (or the add) until fully loaded, wall
    double loadCpuMicros = 0;
    double frameCpuMicros = 0; // median render-thread CPU of a steady frame
    double frameWallMicros = 0;
    double draws = 0;
    // Icons the last placement shows.
    std::size_t icons = 0;
    std::set<OverscaledTileID> cover;
};

// A map on the shared backend, at a camera, that a side fills and then measures.
class Scene {
public:
    Scene(double zoom)
        : frontend(*theBackend)
        , map(frontend, observer,
              MapOptions().withMapMode(MapMode::Continuous).withSize(viewSize).withPixelRatio(1),
              ResourceOptions().setCachePath(":memory:")) {
        CameraOptions camera;
        camera.center = LatLng(20, 10);
        camera.zoom = zoom;
        map.jumpTo(camera);
    }

    // Renders what the map asks for until it is fully loaded.
    void loadAll() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (frontend.pending) {
                frontend.render();
            } else if (map.isFullyLoaded()) {
                return;
            }
        }
        std::fprintf(stderr, "the map did not load in 120 s\n");
        std::exit(1);
    }

    void measureFrames(Side& side) {
        const auto& stats = theBackend->context().renderingStats();
        const auto draws = stats.totalDrawCalls;
        std::vector<double> cpu;
        std::vector<double> wall;
        for (int i = 0; i < steadyFrames; ++i) {
            map.triggerRepaint();
            const double wallStart = wallMicros();
            const double start = threadCpuMicros();
            frontend.render();
            cpu.push_back(threadCpuMicros() - start);
            platform::glFinish();
            wall.push_back(wallMicros() - wallStart);
            QCoreApplication::processEvents();
        }
        side.frameCpuMicros = median(cpu);
        side.frameWallMicros = median(wall);
        side.draws = double(stats.totalDrawCalls - draws) / steadyFrames;
    }

    void describe(Side& side, const std::string& sourceID) {
        const auto* source = dynamic_cast<const RenderTileSource*>(
            frontend.renderer->orchestrator().getRenderSource(sourceID));
        if (!source) {
            std::fprintf(stderr, "no render source %s\n", sourceID.c_str());
            std::exit(1);
        }
        for (const RenderTile& tile : *source->getRenderTiles()) {
            side.cover.insert(tile.tile.id);
        }
        if (const auto& placement = frontend.renderer->orchestrator().getPlacement()) {
            for (const auto& [id, placed] : placement->getPlacements()) {
                side.icons += placed.icon ? 1 : 0;
            }
        }
    }

    Frontend frontend;
    FailObserver observer;
    Map map;
};

template <class Fill> Side runSide(double zoom, const std::string& sourceID, Fill&& fill) {
    Scene scene(zoom);
    Side side;
    const double wallStart = wallMicros();
    const double cpuStart = processCpuMicros();
    fill(scene.map, side);
    scene.loadAll();
    side.loadMicros = wallMicros() - wallStart;
    side.loadCpuMicros = processCpuMicros() - cpuStart;
    scene.measureFrames(side);
    scene.describe(side, sourceID);
    return side;
}

std::string circleStyle(const std::string& source) {
    return R"({"version": 8, "sources": {)" + source + R"(}, "layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#f0f0f0"}},
      {"id": "points", "type": "circle", "source": "points", "source-layer": "points",
       "paint": {"circle-radius": 4, "circle-color": "#c03000"}}]})";
}

const std::string emptyStyle = R"({"version": 8, "sources": {}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#f0f0f0"}}]})";

// The annotations' point layer's like: the icon at each point, nothing else.
const std::string symbolStyle = R"({"version": 8, "sources": {"points": {"type": "geojson",
    "data": {"type": "FeatureCollection", "features": []}}}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#f0f0f0"}},
  {"id": "points", "type": "symbol", "source": "points",
   "layout": {"icon-image": "dot", "icon-allow-overlap": true}}]})";

void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

struct Comparison {
    const char* first;
    const char* second;
    std::function<Side()> runFirst;
    std::function<Side()> runSecond;
    bool withAdd = false;
    bool withIcons = false;
};

void printSide(const char* name, const Side& side) {
    std::printf("  %-12s add %9.1f ms  loaded %9.1f ms (cpu %9.1f ms)  frame cpu %8.3f ms  wall %8.3f ms  "
                "draws %6.0f  icons %6zu  tiles %3zu\n",
                name, side.addMicros / 1000, side.loadMicros / 1000, side.loadCpuMicros / 1000,
                side.frameCpuMicros / 1000, side.frameWallMicros / 1000, side.draws, side.icons,
                side.cover.size());
}

void quote(const char* what, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-28s %.3f  (range %.3f to %.3f over %zu rounds)\n", what, median(ratios), ratios.front(),
                ratios.back(), ratios.size());
}

int compare(const Comparison& comparison, int rounds) {
    std::vector<double> add;
    std::vector<double> load;
    std::vector<double> frameCpu;
    std::vector<double> frameWall;
    for (int round = 0; round < rounds; ++round) {
        // Work a side leaves on the pool when its map goes would count against the side after it:
        // the order alternates, and each side starts after a pause.
        Side a;
        Side b;
        if (round % 2 == 0) {
            a = comparison.runFirst();
            settle();
            b = comparison.runSecond();
        } else {
            b = comparison.runSecond();
            settle();
            a = comparison.runFirst();
        }
        settle();
        std::printf("round %d\n", round + 1);
        printSide(comparison.first, a);
        printSide(comparison.second, b);
        if (a.cover != b.cover || a.cover.empty() || a.draws != b.draws) {
            std::fprintf(stderr, "the two sides rendered different tiles or draws\n");
            return 1;
        }
        if (comparison.withIcons && (a.icons == 0 || a.icons != b.icons)) {
            std::fprintf(stderr, "the two sides showed different icons, or none\n");
            return 1;
        }
        if (comparison.withAdd) {
            add.push_back(a.addMicros / b.addMicros);
        }
        load.push_back(a.loadMicros / b.loadMicros);
        frameCpu.push_back(a.frameCpuMicros / b.frameCpuMicros);
        frameWall.push_back(a.frameWallMicros / b.frameWallMicros);
    }
    std::printf("%s over %s:\n", comparison.first, comparison.second);
    if (comparison.withAdd) {
        quote("  add time", add);
    }
    quote("  first frame to loaded", load);
    quote("  frame engine share (cpu)", frameCpu);
    quote("  frame wall with glFinish", frameWall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QGuiApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "clusters";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    theBackend = std::make_unique<test::GLBackend>(viewSize);
    if (!theBackend->isValid()) {
        std::fprintf(stderr, "no GL context: %s\n", theBackend->version().c_str());
        return 1;
    }
    int status = 0;
    if (which == "clusters") {
        const auto points = makePoints(100000);
        const test::TileArchive archive(pointTiles(points));
        if (!archive.error().empty()) {
            std::fprintf(stderr, "%s\n", archive.error().c_str());
            return 1;
        }
        const FeatureCollection features = pointFeatures(points);
        Comparison comparison{
            "geojson", "archive",
            [&] {
                return runSide(5, "points", [&](Map& map, Side&) {
                    map.getStyle().loadJSON(circleStyle(R"("points": {"type": "geojson", "cluster": true,
                        "data": {"type": "FeatureCollection", "features": []}})"));
                    auto* source = static_cast<style::GeoJSONSource*>(map.getStyle().getSource("points"));
                    source->setGeoJSON(features);
                });
            },
            [&] {
                return runSide(5, "points", [&](Map& map, Side&) {
                    map.getStyle().loadJSON(
                        circleStyle(R"("points": {"type": "vector", "url": ")" + archive.url() + R"("})"));
                });
            }};
        status = compare(comparison, rounds);
    } else if (which == "annotations") {
        const auto points = makePoints(10000);
        const FeatureCollection features = pointFeatures(points);
        Comparison comparison{"annotations",
                              "geojson",
                              [&] {
                                  return runSide(3, "org.vellora.annotations", [&](Map& map, Side& side) {
                                      map.getStyle().loadJSON(emptyStyle);
                                      map.addAnnotationImage(icon());
                                      const double start = wallMicros();
                                      for (const LatLng& p : points) {
                                          map.addAnnotation(SymbolAnnotation{
                                              Point<double>(p.longitude(), p.latitude()), "dot"});
                                      }
                                      side.addMicros = wallMicros() - start;
                                  });
                              },
                              [&] {
                                  return runSide(3, "points", [&](Map& map, Side& side) {
                                      map.getStyle().loadJSON(symbolStyle);
                                      map.getStyle().addImage(icon());
                                      const double start = wallMicros();
                                      static_cast<style::GeoJSONSource*>(map.getStyle().getSource("points"))
                                          ->setGeoJSON(features);
                                      side.addMicros = wallMicros() - start;
                                  });
                              },
                              true,
                              true};
        status = compare(comparison, rounds);
    } else {
        std::fprintf(stderr, "usage: %s [clusters|annotations] [rounds]\n", argv[0]);
        status = 2;
    }
    theBackend.reset();
    return status;
}
