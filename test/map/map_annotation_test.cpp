/*
 * Drives annotations through a real Map whose frontend collects the updates it is sent, and checks
 * both places where a change shows: the style, which holds icons, shape layers and the points
 * layer under prefixed ids, and the updates meant for the render side. The render side reaches the
 * annotation manager through the weak handle in an update and takes the changes with updateData.
 * Loading another style puts the annotations into that style again. The last test uses a frontend
 * that takes the manager on a second thread while the map is still waiting in update.
 */
#include "map/recording_frontend.hpp"
#include "support/log_lines.hpp"

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/style.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;
using vlr::test::RecordingFrontend;

namespace {

// Counts the loaded styles and keeps the failure messages, so that a test can tell a load that
// ended well from one that merely did not throw.
class StyleObserver final : public MapObserver {
public:
    void onDidFinishLoadingStyle() override { ++stylesLoaded; }
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        failures.push_back(message);
    }

    int stylesLoaded = 0;
    std::vector<std::string> failures;
};

// The map comes last because it is built on references to the frontend and the observer. Members
// are destroyed in reverse order, so both still exist while the map's destructor runs and answers
// a pending still image.
struct Fixture {
    explicit Fixture(MapMode mode = MapMode::Continuous)
        : map(frontend, observer, MapOptions().withMapMode(mode).withSize({256, 256}), ResourceOptions()) {}

    // Keeps the style's own order, the bottom layer first, so comparing the whole list checks the
    // stacking as well as the ids.
    std::vector<std::string> layerIDs() {
        std::vector<std::string> ids;
        for (const style::Layer* layer : map.getStyle().getLayers()) {
            ids.push_back(layer->getID());
        }
        return ids;
    }

    RecordingFrontend frontend;
    StyleObserver observer;
    Map map;
};

const char* const firstStyle =
    R"({"version": 8, "sources": {}, "layers": [{"id": "background", "type": "background"}]})";
const char* const secondStyle =
    R"({"version": 8, "sources": {}, "layers": [{"id": "land", "type": "background"}]})";
// A style of its own under the points layer's id.
const char* const clashingStyle = R"({"version": 8, "sources": {}, "layers": [
    {"id": "org.vellora.annotations.points", "type": "background"}]})";

// Builds an equal line on each call, so a test can add it and later pass it again as an update.
LineAnnotation line() {
    LineAnnotation annotation{LineString<double>{{0, 0}, {10, 10}}};
    annotation.width = 3.0f;
    return annotation;
}

} // namespace

TEST(MapAnnotations, OperationsSendAnUpdateOnlyWhenSomethingChanged) {
    Fixture f;
    f.map.getStyle().loadJSON(firstStyle);
    // Loading the style sends updates too; they would spoil the exact counts below.
    f.frontend.updates.clear();

    PremultipliedImage pixels(Size{1, 1});
    f.map.addAnnotationImage(std::make_unique<style::Image>("pin", std::move(pixels), 1.0f));
    // Only the style's own notice of a new image: the icon adds none of its own.
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    // The icon was added as "pin"; the style holds it under the annotations' prefix, apart from
    // any "pin" of its own.
    EXPECT_TRUE(f.map.getStyle().getImage("org.vellora.annotations.pin"));

    f.frontend.updates.clear();
    // Symbols and shapes share one run of ids from 0: this symbol gets 0 and the line after it 1.
    EXPECT_EQ(f.map.addAnnotation(SymbolAnnotation{{1, 2}, "pin"}), 0u);
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    // A shape's layer also reaches the style, which sends its own updates.
    EXPECT_EQ(f.map.addAnnotation(line()), 1u);
    EXPECT_GE(f.frontend.updates.size(), 2u);

    // The render side has not yet taken the changes: the flag is still set, so an update goes.
    f.frontend.updates.clear();
    f.map.updateAnnotation(0, SymbolAnnotation{{1, 2}, "pin"});
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    // Stands in for the render side: it locks the weak handle, gets the manager through the guard
    // and takes the changes. After that the same symbol at {1, 2} sends nothing and the count
    // stays at 1, while moving it to {1, 3} makes it 2 and removing it 3.
    auto guard = f.frontend.last().annotationManager.lock();
    f.frontend.last().annotationManager.get(guard)->updateData();
    guard.release();
    f.map.updateAnnotation(0, SymbolAnnotation{{1, 2}, "pin"});
    EXPECT_EQ(f.frontend.updates.size(), 1u) << "nothing changed";
    f.map.updateAnnotation(0, SymbolAnnotation{{1, 3}, "pin"});
    EXPECT_EQ(f.frontend.updates.size(), 2u);
    f.map.removeAnnotation(0);
    EXPECT_EQ(f.frontend.updates.size(), 3u);

    // A shape's layer leaves the style within the call, without waiting for the render side.
    f.map.removeAnnotation(1);
    EXPECT_EQ(f.map.getStyle().getLayer("org.vellora.annotations.shape.1"), nullptr);

    // The point is longitude, then latitude, so -95 lies beyond the pole and is refused. The
    // refused call still uses up id 2, which is why the next symbol gets 3.
    EXPECT_THROW(f.map.addAnnotation(SymbolAnnotation{{0, -95}, ""}), std::domain_error);
    EXPECT_EQ(f.map.addAnnotation(SymbolAnnotation{{0, 0}, ""}), 3u);
}

TEST(MapAnnotations, ANewStyleGetsTheShapesBelowThePointsAndTheIconsBack) {
    Fixture f;
    f.map.getStyle().loadJSON(firstStyle);
    const AnnotationID id = f.map.addAnnotation(line());
    f.map.addAnnotationImage(std::make_unique<style::Image>("pin", PremultipliedImage(Size{2, 2}), 1.0f));
    const std::string shape = "org.vellora.annotations.shape." + std::to_string(id);
    EXPECT_EQ(f.layerIDs(),
              (std::vector<std::string>{"background", shape, "org.vellora.annotations.points"}));

    // This style names neither the line nor the icon, so whatever is found besides "land" was put
    // back by the map.
    f.map.getStyle().loadJSON(secondStyle);
    EXPECT_EQ(f.layerIDs(), (std::vector<std::string>{"land", shape, "org.vellora.annotations.points"}));
    ASSERT_TRUE(f.map.getStyle().getImage("org.vellora.annotations.pin"));
    // The size of 2 by 2 shows that the icon's own pixels came back, not just an entry with its
    // id.
    EXPECT_EQ((*f.map.getStyle().getImage("org.vellora.annotations.pin"))->image.size, Size(2, 2));
    EXPECT_NE(f.map.getStyle().getSource(AnnotationManager::SourceID), nullptr);
}

TEST(MapAnnotations, AStyleHoldingThePointsLayersIdStillLoads) {
    Fixture f;
    test::LogLines log;
    f.map.addAnnotationImage(std::make_unique<style::Image>("pin", PremultipliedImage(Size{1, 1}), 1.0f));
    // The clash over the id must end in the log: an exception leaving loadJSON, or a reported
    // failure, would turn a usable style into a failed load.
    EXPECT_NO_THROW(f.map.getStyle().loadJSON(clashingStyle));
    EXPECT_EQ(f.observer.stylesLoaded, 1) << "the style-loaded notification follows";
    EXPECT_TRUE(f.observer.failures.empty());
    EXPECT_EQ(log.with("Failed to add the annotations to the style").size(), 1u);
    // The style's own layer stays; there is no annotation layer.
    const style::Layer* points = f.map.getStyle().getLayer(AnnotationManager::PointLayerID);
    ASSERT_NE(points, nullptr);
    // Both possible layers carry the same id, so only the type tells them apart: "background" is
    // the style's, "symbol" the annotations'.
    EXPECT_STREQ(points->getTypeInfo()->type, "background");
    EXPECT_EQ(f.layerIDs().size(), 1u);

    // Until another style loads.
    f.map.getStyle().loadJSON(firstStyle);
    EXPECT_EQ(f.observer.stylesLoaded, 2);
    points = f.map.getStyle().getLayer(AnnotationManager::PointLayerID);
    ASSERT_NE(points, nullptr);
    EXPECT_STREQ(points->getTypeInfo()->type, "symbol");
    EXPECT_TRUE(f.map.getStyle().getImage("org.vellora.annotations.pin"));
}

TEST(MapAnnotations, DestroyingTheMapAnswersAPendingStillImage) {
    // Declared outside the block because the first callback runs while the fixture is being
    // destroyed.
    std::vector<std::string> answers;
    {
        // Still images need a static or tile map; a continuous one would answer with an error at
        // once and leave nothing pending.
        Fixture f(MapMode::Static);
        f.map.renderStillImage([&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::runtime_error& e) {
                answers.push_back(e.what());
            }
        });
        EXPECT_TRUE(answers.empty());
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{"The map was destroyed before its still image was rendered"}));

    // Abandoned by its owner first, it is answered once.
    answers.clear();
    {
        Fixture f(MapMode::Static);
        f.map.renderStillImage(
            [&](std::exception_ptr error) { answers.push_back(error ? "error" : "success"); });
        // The request is answered within this call, so the destructor that follows finds none left
        // and the count stays at 1.
        f.map.abandonStillImage();
        EXPECT_EQ(answers, (std::vector<std::string>{"error"}));
    }
    EXPECT_EQ(answers.size(), 1u);
}

namespace {

// Renders each update at once on another thread while update holds the caller, as a frontend
// does that takes its renderer's lock in update while the render thread holds it to draw.
class RenderingFrontend final : public RecordingFrontend {
public:
    void update(std::shared_ptr<UpdateParameters> parameters) override {
        // Copied first, since the next line moves the parameters away.
        auto handle = parameters->annotationManager;
        RecordingFrontend::update(std::move(parameters));
        // Shared with the thread, so the promise stays alive even if this call gives up waiting
        // and returns.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> rendered = done->get_future();
        // Detached rather than joined: if the caller holds the manager's lock the thread cannot
        // finish, and a join would hang the test instead of letting it fail.
        std::thread([handle, done] {
            auto guard = handle.lock();
            if (auto* manager = handle.get(guard)) {
                manager->updateData();
            }
            done->set_value();
        }).detach();
        // The thread finishes quickly unless it is kept from the manager, so running into the
        // limit means that the caller of update was holding the lock.
        if (rendered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            stalled = true;
        }
    }
    bool stalled = false;
};

} // namespace

// Runs through the operations that edit the style on behalf of annotations: adding an icon and a
// line, updating and removing the line, and loading a second style. An update sent while the
// manager's lock is held would set stalled.
TEST(MapAnnotations, StyleEditsOfAnnotationsDoNotHoldTheManagersLock) {
    RenderingFrontend frontend;
    StyleObserver observer;
    Map map(frontend, observer, MapOptions().withSize({256, 256}), ResourceOptions());
    map.getStyle().loadJSON(firstStyle);
    map.addAnnotationImage(std::make_unique<style::Image>("pin", PremultipliedImage(Size{1, 1}), 1.0f));
    const AnnotationID id = map.addAnnotation(line());
    map.updateAnnotation(id, line());
    map.getStyle().loadJSON(secondStyle);
    map.removeAnnotation(id);
    EXPECT_FALSE(frontend.stalled);
    EXPECT_EQ(observer.stylesLoaded, 2);
}
