/*
 * Checks how renderer events cross from the render thread to the map thread. Calls made on the
 * forwarder are queued on the run loop it was given, and a recorder at the far end turns each
 * delivered call into a line of text. The tests then compare those lines with the expected order.
 * Shader registration is the exception that is not passed on, and destroying the forwarder
 * discards what is still queued.
 */
#include "support/test_support.hpp"

#include <renderer_observer_forwarder.hpp>

#include <vlr/gfx/shader_registry.hpp>
#include <vlr/util/run_loop.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class Recorder final : public vlr::RendererObserver {
public:
    void onInvalidate() override { record("invalidate"); }
    void onResourceError(std::exception_ptr) override { record("resource error"); }
    void onWillStartRenderingMap() override { record("start map"); }
    void onWillStartRenderingFrame() override { record("start frame"); }
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged,
                                   const vlr::gfx::RenderingStats&) override {
        // The three values are written as digits without separators, so mode 1 with no repaint but
        // changed placement gives "finish frame 101".
        record("finish frame " + std::to_string(static_cast<int>(mode)) + std::to_string(needsRepaint) +
               std::to_string(placementChanged));
    }
    void onDidFinishRenderingMap() override { record("finish map"); }
    void onRemoveUnusedStyleImages(const std::vector<std::string>& ids) override {
        // Only the first id is recorded, and at() throws if the list is empty.
        record("remove " + ids.at(0));
    }
    void onRegisterShaders(vlr::gfx::ShaderRegistry&) override { record("register shaders"); }
    void onTileAction(vlr::TileAction, const vlr::OverscaledTileID&, const std::string& source) override {
        record("tile " + source);
    }

    // Each override ends up here, so the thread check covers every event, not just those a test
    // looks at.
    void record(std::string event) {
        EXPECT_EQ(std::this_thread::get_id(), thread);
        events.push_back(std::move(event));
    }

    // Taken at construction, so the recorder must be created on the thread that turns the loop.
    std::thread::id thread = std::this_thread::get_id();
    std::vector<std::string> events;
};

} // namespace

TEST(RendererObserverForwarder, CarriesEventsInOrderToTheMapThread) {
    vlr::util::RunLoop loop;
    Recorder recorder;
    auto forwarder = std::make_unique<QVellora::RendererObserverForwarder>(recorder, loop);
    std::thread renderThread([&] {
        forwarder->onWillStartRenderingMap();
        forwarder->onWillStartRenderingFrame();
        forwarder->onDidFinishRenderingFrame(vlr::RendererObserver::RenderMode::Full, false, true,
                                             vlr::gfx::RenderingStats{});
        forwarder->onRemoveUnusedStyleImages({"marker"});
        forwarder->onTileAction(vlr::TileAction{}, vlr::OverscaledTileID(0, 0, 0), "streets");
        forwarder->onResourceError(std::make_exception_ptr(std::runtime_error("x")));
        forwarder->onDidFinishRenderingMap();
        forwarder->onInvalidate();
    });
    renderThread.join();
    // The render thread has finished but the loop has not turned yet, so nothing may have been
    // delivered. An event here would mean that the forwarder called the recorder directly.
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(vlr::test::waitFor([&] { return recorder.events.size() == 8; }));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start map", "start frame", "finish frame 101", "remove marker",
                                        "tile streets", "resource error", "finish map", "invalidate"}));
}

TEST(RendererObserverForwarder, KeepsTheShaderRegistryOnTheRenderThread) {
    vlr::util::RunLoop loop;
    Recorder recorder;
    QVellora::RendererObserverForwarder forwarder(recorder, loop);
    vlr::gfx::ShaderRegistry registry;
    forwarder.onRegisterShaders(registry);
    // The invalidate comes after the registration and serves as a fence: once it is recorded, an
    // earlier forwarded registration would be in the list too.
    forwarder.onInvalidate();
    ASSERT_TRUE(vlr::test::waitFor([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"invalidate"}));
}

TEST(RendererObserverForwarder, DropsEventsOnceGone) {
    vlr::util::RunLoop loop;
    Recorder recorder;
    auto forwarder = std::make_unique<QVellora::RendererObserverForwarder>(recorder, loop);
    forwarder->onInvalidate();
    forwarder.reset();
    bool fenced = false;
    // Scheduled behind the dropped event, so when this runs the invalidate has had its turn and an
    // empty list is conclusive.
    loop.schedule([&] { fenced = true; });
    ASSERT_TRUE(vlr::test::waitFor([&] { return fenced; }));
    EXPECT_TRUE(recorder.events.empty());
}
