/*
 * Renders a style to an image through a real map and the GL test backend, and holds the helpers
 * that compare or store such images. renderPixels builds backend, frontend and map in that order,
 * asks for one still image and keeps drawing until the map's callback answers. Load failures and
 * the still image's own error land in one list, and pixels are read back only while that list is
 * empty. The teardown order matters: the map goes first, then the thread pool is drained, then the
 * backend and its context go.
 */
#include "support/pixel_map.hpp"

#include "support/demo_data.hpp"
#include "support/gl_backend.hpp"
#include "support/test_renderer_frontend.hpp"
#include "support/test_support.hpp"

#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/map_options.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/color.hpp>

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <exception>
#include <memory>
#include <utility>

namespace vlr::test {

namespace {

// Hands every update on to the test frontend with the debug flags the map cannot set.
class DebugFrontend final : public RendererFrontend {
public:
    DebugFrontend(TestRendererFrontend& frontend, MapDebugOptions debugOptions)
        : frontend_(frontend)
        , debugOptions_(debugOptions) {}

    void reset() override { frontend_.reset(); }
    void setObserver(RendererObserver& observer) override { frontend_.setObserver(observer); }
    SchedulerHandle getThreadPool() const override { return frontend_.getThreadPool(); }
    void update(std::shared_ptr<UpdateParameters> parameters) override {
        // With equal flags the parameters pass through untouched, which spares the copy below.
        if (debugOptions_ == parameters->debugOptions) {
            frontend_.update(std::move(parameters));
            return;
        }
        const UpdateParameters& p = *parameters;
        // The values are positional and must follow the field order of UpdateParameters;
        // debugOptions_ in fourth place is the one value not taken from the map. A field added to
        // that struct has to be added here too, or the frontend would not receive the map's value
        // for it.
        frontend_.update(std::make_shared<UpdateParameters>(UpdateParameters{p.styleLoaded,
                                                                             p.mode,
                                                                             p.pixelRatio,
                                                                             debugOptions_,
                                                                             p.timePoint,
                                                                             p.transformState,
                                                                             p.glyphURL,
                                                                             p.fontFiles,
                                                                             p.spriteLoaded,
                                                                             p.transitionOptions,
                                                                             p.light,
                                                                             p.images,
                                                                             p.sources,
                                                                             p.layers,
                                                                             p.annotationManager,
                                                                             p.fileSource,
                                                                             p.parentPrefetchDepth,
                                                                             p.stillImageRequest,
                                                                             p.crossSourceCollisions,
                                                                             p.detailMinRadius,
                                                                             p.detailScale,
                                                                             p.detailPitchThreshold,
                                                                             p.tileZoomShift}));
    }

private:
    TestRendererFrontend& frontend_;
    const MapDebugOptions debugOptions_;
};

// Appends to a list owned by the caller, the same one the still image callback writes to, so
// errors from both sources keep the order in which they came.
class FailureObserver final : public MapObserver {
public:
    explicit FailureObserver(std::vector<std::string>& errors)
        : errors_(errors) {}
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        errors_.push_back(message);
    }

private:
    std::vector<std::string>& errors_;
};

// Rethrowing is how the message is got out of an exception_ptr. The pointer must not be null,
// which the caller checks first.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

std::array<std::uint8_t, 4> PixelImage::at(std::uint32_t x, std::uint32_t y) const {
    // The last test also covers an image whose bytes are fewer than its size calls for, such as
    // one with a size set and no pixels.
    if (x >= size.width || y >= size.height || rgba.size() < std::size_t{size.width} * size.height * 4) {
        return {0, 0, 0, 0};
    }
    // For a width of 512, the point (3, 2) gives (2 * 512 + 3) * 4 = 4108, the index of its red
    // byte.
    const std::size_t i = (std::size_t{y} * size.width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool PixelImage::save(const std::string& path) const {
    if (isEmpty()) {
        return false;
    }
    // QImage wraps these bytes without copying them, so rgba must stay unchanged until the save
    // below is done. The row length is passed because the rows are tightly packed.
    const QImage image(rgba.data(), static_cast<int>(size.width), static_cast<int>(size.height),
                       static_cast<qsizetype>(size.width) * 4, QImage::Format_RGBA8888_Premultiplied);
    return image.save(QString::fromStdString(path), "PNG");
}

PixelImage PixelImage::load(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        return {};
    }
    // Brings any source format to the byte order and premultiplied alpha that at() and save()
    // expect.
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    PixelImage result;
    result.size = {static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
    result.rgba.resize(std::size_t{result.size.width} * result.size.height * 4);
    // Rows are copied one by one, since QImage finds each by its own row length while the result
    // is packed without gaps.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        std::copy(line, line + std::size_t{result.size.width} * 4,
                  result.rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t(y) * result.size.width * 4));
    }
    return result;
}

PixelRender renderPixels(const std::string& styleJSON, const PixelCamera& camera,
                         const PixelMapOptions& options) {
    PixelRender result;
    // Fractions are cut off: a width of 101 at a ratio of 1.5 gives 151 pixels, not 152. The map
    // below still gets the logical size and the ratio separately.
    const Size pixels{static_cast<std::uint32_t>(options.size.width * options.pixelRatio),
                      static_cast<std::uint32_t>(options.size.height * options.pixelRatio)};
    GLBackend backend(pixels, options.contextMode);
    if (!backend.isValid()) {
        // For an invalid backend, version() holds the reason for the failure.
        result.errors.push_back(backend.version());
        return result;
    }
    // Set before the frontend and its renderer exist, because only shader groups registered
    // afterwards pick it up.
    if ((options.debugOptions & debugOverdrawInspector) != 0) {
        backend.setOverdrawInspectorPrograms(options.pixelRatio);
    }
    // Through the context's cache, so that the renderer's own clear colour is never skipped.
    backend.bind();
    const auto& c = options.hostClearColor;
    // Clears the colour alone; the two empty values leave depth and stencil as they are.
    backend.context().clear(Color(c[0], c[1], c[2], c[3]), std::nullopt, std::nullopt);
    TestRendererFrontend frontend(backend, options.pixelRatio);
    DebugFrontend debugFrontend(frontend, options.debugOptions);
    FailureObserver observer(result.errors);
    {
        bool answered = false;
        // The map lives in an inner block, so it is destroyed before the pool is drained below. It
        // is declared after answered, which the callback holds by reference, so that flag outlives
        // it.
        Map map(debugFrontend, observer,
                MapOptions()
                    .withMapMode(MapMode::Static)
                    .withSize(options.size)
                    .withPixelRatio(options.pixelRatio),
                ResourceOptions());
        CameraOptions cameraOptions;
        cameraOptions.center = camera.center;
        cameraOptions.zoom = camera.zoom;
        cameraOptions.bearing = camera.bearing;
        cameraOptions.pitch = camera.pitch;
        map.jumpTo(cameraOptions);
        map.getStyle().loadJSON(styleJSON);
        for (const style::Image& image : options.images) {
            map.getStyle().addImage(std::make_unique<style::Image>(image));
        }
        if (options.beforeRender) {
            options.beforeRender(map);
        }
        map.renderStillImage([&](std::exception_ptr error) {
            answered = true;
            if (error) {
                result.errors.push_back(describe(error));
            }
        });
        const bool done = waitFor(
            [&] {
                // Drawing is part of the condition: the map needs frames to finish its still
                // image, so waiting without rendering would run into the timeout.
                frontend.render();
                return answered;
            },
            options.timeout);
        if (!done) {
            result.errors.push_back("no still image within the timeout");
        } else if (result.errors.empty()) {
            // A loading failure also keeps the image empty, even if the map did answer, so a
            // caller cannot mistake a partial rendering for a good one.
            result.image = {pixels, backend.readPixels()};
        }
    }
    // The map's tiles hand their buckets to the pool to be released there; their GL buffers
    // reach into the backend's context, so the context must not go first.
    backend.getThreadPool().waitUntilDrained();
    return result;
}

std::string demoArchiveURL() {
    return "mbtiles://" + demoMBTilesPath();
}

std::string runGdalReference(const std::vector<std::string>& arguments) {
    QStringList list{QStringLiteral(VELLORA_TEST_SUPPORT_DIR "/gdal_reference.py")};
    for (const auto& argument : arguments) {
        list.append(QString::fromStdString(argument));
    }
    QProcess process;
    // The arguments go to the process as a list and not through a shell, so spaces and quotes in
    // them survive.
    process.start(QStringLiteral("/usr/bin/python3"), list);
    // Waits up to two minutes. False also comes back when the process could not be started, so the
    // message carries Qt's error text.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        process.waitForFinished();
        return "gdal_reference.py did not finish: " + process.errorString().toStdString();
    }
    // The exit status is tested as well, because the exit code of a crashed process says nothing
    // reliable.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return "gdal_reference.py exited with " + std::to_string(process.exitCode()) + ": " +
               process.readAllStandardError().toStdString();
    }
    return {};
}

} // namespace vlr::test
