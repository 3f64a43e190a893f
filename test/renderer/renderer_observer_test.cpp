/*
 * Checks the default bodies of RendererObserver: how a frame notification with statistics is
 * passed on to an older overload, and that an unhandled missing image is answered immediately.
 */
#include <vlr/renderer/renderer_observer.hpp>

#include <gtest/gtest.h>

using namespace vlr;

namespace {

// Overrides only the oldest form of the frame notification.
class OldestFormObserver : public RendererObserver {
public:
    // Overriding one overload hides the others of the same name, which the using declaration below
    // undoes. The count shows that the forwarding ends here exactly once.
    void onDidFinishRenderingFrame(RenderMode mode, bool needsRepaint, bool placementChanged) override {
        calls++;
        last = {mode, needsRepaint, placementChanged};
    }
    using RendererObserver::onDidFinishRenderingFrame;

    int calls = 0;
    std::tuple<RenderMode, bool, bool> last{};
};

} // namespace

TEST(RendererObserver, StatisticsFormReachesTheOldestForm) {
    OldestFormObserver observer;
    RendererObserver& base = observer;
    gfx::RenderingStats stats;
    stats.encodingTime = 0.5;
    // Called through the base class, as the renderer would. The statistics are lost on the way and
    // the other three arguments must arrive unchanged.
    base.onDidFinishRenderingFrame(RendererObserver::RenderMode::Full, true, false, stats);
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(observer.last, std::make_tuple(RendererObserver::RenderMode::Full, true, false));
}

TEST(RendererObserver, DefaultAnswersAMissingImageAtOnce) {
    bool done = false;
    // The callback has to run before the call returns, otherwise whoever waits for the image would
    // wait forever.
    RendererObserver::null().onStyleImageMissing("marker", [&] { done = true; });
    EXPECT_TRUE(done);
    // An empty callback is not called.
    RendererObserver::null().onStyleImageMissing("marker", {});
}
