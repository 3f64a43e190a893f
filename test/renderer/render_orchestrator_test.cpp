/*
 * Tests the orchestrator from two sides. The registry tests list, move and remove layer groups and
 * render targets directly or through queued change requests. The others feed whole frames or glyph
 * requests in and look at what the orchestrator's managers hold afterwards: the font stacks still
 * in use, the pixels in the pattern atlas, and the errors reported to an observer. Frames are
 * built from UpdateParameters whose time advances by a second, and where replies from a file
 * source matter, a manually run scheduler decides when they arrive.
 */
#include "actor/manual_scheduler.hpp"
#include "storage/fake_file_source.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/renderer/render_orchestrator.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/text/glyph_requestor.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vlr {
namespace {

// The context only makes groups and targets; whether they are listed is up to the orchestrator,
// which starts out with none.
class RegistryTest : public ::testing::Test {
protected:
    // Each call makes a new group, so two calls with the same index give two distinct objects that
    // compete for one key in the registry.
    std::shared_ptr<LayerGroupBase> group(std::int32_t index) {
        return context.createLayerGroup(index, 4, "group");
    }

    test::RecordingContext context;
    RenderOrchestrator orchestrator{true, SchedulerHandle()};
};

TEST_F(RegistryTest, LayerGroupsAreListedOnceUnderTheirIndex) {
    // Both groups sit at index 2. The registry has to keep them side by side and tell them apart
    // by object: adding a again fails, while b is accepted under the same index.
    const auto a = group(2);
    const auto b = group(2);
    EXPECT_TRUE(orchestrator.addLayerGroup(a));
    EXPECT_FALSE(orchestrator.addLayerGroup(a));
    EXPECT_TRUE(orchestrator.addLayerGroup(b));
    EXPECT_EQ(orchestrator.numLayerGroups(), 2u);
    EXPECT_FALSE(orchestrator.removeLayerGroup(nullptr));
    // A fresh group with a listed index is still unlisted. Removal that went by index alone would
    // take out a or b here.
    EXPECT_FALSE(orchestrator.removeLayerGroup(group(2)));
    EXPECT_TRUE(orchestrator.removeLayerGroup(a));
    EXPECT_FALSE(orchestrator.removeLayerGroup(a));
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
}

TEST_F(RegistryTest, MovingAGroupRekeysItOnlyWhenListed) {
    const auto listed = group(1);
    const auto unlisted = group(4);
    orchestrator.addLayerGroup(listed);
    // Moving to the index it already has must leave the entry in place.
    orchestrator.updateLayerIndex(listed, 1);
    EXPECT_EQ(orchestrator.getLayerGroups().begin()->first, 1);
    // The key in the registry and the index stored in the group have to change together, or the
    // group would be drawn at one index and looked up under another.
    orchestrator.updateLayerIndex(listed, 3);
    EXPECT_EQ(orchestrator.getLayerGroups().begin()->first, 3);
    EXPECT_EQ(listed->getLayerIndex(), 3);
    // An unlisted group takes the new index but is not added by the move, so the count stays at 1.
    orchestrator.updateLayerIndex(unlisted, 7);
    EXPECT_EQ(unlisted->getLayerIndex(), 7);
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
    // Nothing is checked afterwards; the call only has to return when there is no group.
    orchestrator.updateLayerIndex(nullptr, 2);
}

TEST_F(RegistryTest, RenderTargetsKeepTheirOrder) {
    const auto a = context.createRenderTarget({8, 8}, gfx::TextureChannelDataType::UnsignedByte);
    const auto b = context.createRenderTarget({8, 8}, gfx::TextureChannelDataType::UnsignedByte);
    EXPECT_TRUE(orchestrator.addRenderTarget(a));
    EXPECT_FALSE(orchestrator.addRenderTarget(a));
    EXPECT_TRUE(orchestrator.addRenderTarget(b));
    EXPECT_TRUE(orchestrator.removeRenderTarget(a));
    EXPECT_FALSE(orchestrator.removeRenderTarget(a));
    // With a gone, b moves up to the front and the remaining targets keep their relative order.
    ASSERT_EQ(orchestrator.getRenderTargets().size(), 1u);
    EXPECT_EQ(orchestrator.getRenderTargets()[0], b);
}

// Queues another request while it runs.
class ChainedRequest final : public ChangeRequest {
public:
    // Keeps a plain reference, so the orchestrator has to outlive the request it is queued in.
    ChainedRequest(RenderOrchestrator& orchestrator_, std::shared_ptr<LayerGroupBase> group_)
        : orchestrator(orchestrator_)
        , group(std::move(group_)) {}
    // Adds the group at once and queues its removal. The number of listed groups then tells when
    // the removal ran: 1 while it is still waiting, 0 once it has been executed.
    void execute(LayerGroupRegistry& registry) override {
        registry.addLayerGroup(group);
        UniqueChangeRequestVec next;
        next.push_back(std::make_unique<RemoveLayerGroupRequest>(group));
        orchestrator.addChanges(next);
    }
    RenderOrchestrator& orchestrator;
    std::shared_ptr<LayerGroupBase> group;
};

TEST_F(RegistryTest, RequestQueuedWhileExecutingWaitsForTheNextFrame) {
    const auto a = group(0);
    UniqueChangeRequestVec changes;
    changes.push_back(std::make_unique<ChainedRequest>(orchestrator, a));
    orchestrator.addChanges(changes);
    // The requests are moved out of the vector, which stays with the caller and can be filled
    // again.
    EXPECT_TRUE(changes.empty());
    // The first pass runs only what was queued before it began. If it also picked up requests
    // added on the way, the group would be gone already and the count would be 0.
    orchestrator.processChanges();
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
    orchestrator.processChanges();
    EXPECT_EQ(orchestrator.numLayerGroups(), 0u);
}

// A glyph request needs a requestor to answer to. The glyphs themselves are of no interest in
// these tests, so the answer is dropped.
class NoGlyphsRequestor final : public GlyphRequestor {
public:
    void onGlyphsAvailable(GlyphMap, FontFaceRuns) override {}
};

// The layer keeps the id "labels" whatever the font, so passing the result for another font reads
// as the same layer changed, not as one removed and another added.
std::unique_ptr<style::SymbolLayer> labels(const FontStack& font) {
    auto layer = std::make_unique<style::SymbolLayer>("labels", "streets");
    EXPECT_EQ(test::setJSON(*layer, "text-field", R"("{name}")"), std::nullopt);
    layer->setTextFont(font);
    return layer;
}

TEST(RenderOrchestratorGlyphs, FramesSetURLAndFacesAndLayerChangesDropUnusedFontStacks) {
    // Outlives the glyph manager's requests.
    test::FakeFileSource fileSource{"glyphs", [](const Resource&) { return true; }};
    RenderOrchestrator orchestrator(true, SchedulerHandle());
    // The manager belongs to the orchestrator; holding a reference lets the test look at it
    // between frames.
    GlyphManager& glyphs = orchestrator.getGlyphManager();
    TransformState state;
    state.setSize({512, 512});
    // Incremented before use, so the first frame is at one second and each later frame is after
    // the one before it.
    int second = 0;
    // Runs one frame in which only the glyph URL, the font faces and the layers vary. The returned
    // tree is dropped, since the effect of interest is what the frame leaves behind in the glyph
    // manager.
    auto frame = [&](const std::string& url, std::shared_ptr<const FontFaces> faces,
                     std::vector<Immutable<style::Layer::Impl>> layers) {
        orchestrator.createRenderTree(
            std::make_shared<UpdateParameters>(UpdateParameters{
                .styleLoaded = true,
                .mode = MapMode::Continuous,
                .pixelRatio = 1.0f,
                .timePoint = TimePoint(std::chrono::seconds(++second)),
                .transformState = state,
                .glyphURL = url,
                .fontFiles = std::move(faces),
                .spriteLoaded = true,
                .light = std::make_shared<const style::Light::Impl>(),
                .images = std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(),
                .sources = std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(),
                .layers =
                    std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(std::move(layers))}),
            nullptr);
    };
    NoGlyphsRequestor requestor;
    // Asking for a single glyph, 0x41, is enough to make the manager hold the font stack, just as
    // a tile using that font would.
    auto request = [&](const FontStack& font) {
        glyphs.requestGlyphs(requestor, GlyphDependencies{{{font, {0x41}}}, {}}, fileSource);
    };
    const FontStack regular{"Regular"};
    const FontStack bold{"Bold"};

    const auto faces =
        std::make_shared<const FontFaces>(FontFaces{{1, "Noto Sans Arabic", {{0x0600, 0x06FF}}}});
    // Kept in a variable because the following frames pass the very same layer object again, which
    // is what makes the layer list count as unchanged.
    const auto firstLabels = labels(regular);
    frame("https://glyphs.example/{fontstack}/{range}.pbf", faces, {firstLabels->baseImpl});
    EXPECT_EQ(glyphs.getURL(), "https://glyphs.example/{fontstack}/{range}.pbf");
    EXPECT_EQ(glyphs.getFontFaces(), faces);

    // An unchanged layer list drops nothing, whatever the tiles asked for.
    request(regular);
    request(bold);
    frame("", nullptr, {firstLabels->baseImpl});
    EXPECT_EQ(glyphs.getURL(), "");
    // Passing no faces leaves an empty list behind, not a null pointer, so callers can read it
    // without a check.
    EXPECT_TRUE(glyphs.getFontFaces()->empty());
    EXPECT_EQ(glyphs.getFontStacks(), (FontStackSet{regular, bold}));

    // An added layer drops the stacks no layer uses.
    const style::LineLayer roads("roads", "streets");
    frame("", nullptr, {firstLabels->baseImpl, roads.baseImpl});
    // The line layer uses no font. What matters is that the list changed, which triggers the
    // clean-up: regular is used by the labels and stays, bold was only ever requested and goes.
    EXPECT_EQ(glyphs.getFontStacks(), FontStackSet{regular});

    // So does a changed one.
    request(bold);
    const auto boldLabels = labels(bold);
    frame("", nullptr, {boldLabels->baseImpl, roads.baseImpl});
    EXPECT_EQ(glyphs.getFontStacks(), FontStackSet{bold});
}

TEST(RenderOrchestratorImages, APatternReplacedInPlaceIsPlacedAgainWithItsNewPixels) {
    RenderOrchestrator orchestrator(true, SchedulerHandle());
    TransformState state;
    state.setSize({256, 256});
    style::BackgroundLayer background("background");
    ASSERT_EQ(test::setJSON(background, "background-pattern", R"("brick")"), std::nullopt);
    // Makes a new image object each time under the same id and size. All four pixels carry the
    // same red value, so reading any one of them identifies the version of the image.
    const auto brick = [](std::uint8_t red) {
        PremultipliedImage pixels({2, 2});
        for (std::size_t i = 0; i < 4; ++i) {
            pixels.data[i * 4] = red;
            pixels.data[i * 4 + 3] = 255;
        }
        return makeImmutable<style::Image::Impl>("brick", std::move(pixels), 1.0f);
    };
    int second = 0;
    // Runs a frame with one image and one background layer that uses it as its pattern, which is
    // what brings the image into the pattern atlas.
    const auto frame = [&](Immutable<style::Image::Impl> image) {
        orchestrator.createRenderTree(
            std::make_shared<UpdateParameters>(UpdateParameters{
                .styleLoaded = true,
                .mode = MapMode::Continuous,
                .pixelRatio = 1.0f,
                .timePoint = TimePoint(std::chrono::seconds(++second)),
                .transformState = state,
                .spriteLoaded = true,
                .light = std::make_shared<const style::Light::Impl>(),
                .images = std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(
                    std::vector<Immutable<style::Image::Impl>>{std::move(image)}),
                .sources = std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(),
                .layers = std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(
                    std::vector<Immutable<style::Layer::Impl>>{background.baseImpl})}),
            nullptr);
    };
    // Reads the red byte one pixel in from the position's corner in both directions. For a
    // position at 0, 0 in an atlas 64 pixels wide that is byte (1 * 64 + 1) * 4 = 260. The atlas
    // image is fetched on each call because a frame may change it.
    const auto redAt = [&](const ImagePosition& position) {
        const PremultipliedImage& atlas = orchestrator.getPatternAtlas().getAtlasImage();
        return atlas.data[((position.y + 1) * atlas.size.width + position.x + 1) * 4];
    };

    frame(brick(10));
    const auto first = orchestrator.getPatternAtlas().getPattern("brick");
    ASSERT_TRUE(first);
    EXPECT_EQ(redAt(*first), 10);

    // Id, size and layer are the same as before, so only the new image object tells the
    // orchestrator that the atlas is out of date.
    frame(brick(20));
    // The position is looked up again because the image may have been placed elsewhere.
    const auto second_ = orchestrator.getPatternAtlas().getPattern("brick");
    ASSERT_TRUE(second_);
    EXPECT_EQ(redAt(*second_), 20) << "the same size, replaced in place";
}

// Stores the ranges in the order they are reported and leaves out the font stack, as the test uses
// only one. Errors are kept as text so that they can be compared.
class GlyphReports final : public RendererObserver {
public:
    void onResourceError(std::exception_ptr error) override {
        resourceErrors.push_back(util::toString(error));
    }
    void onGlyphsLoaded(const FontStack&, const GlyphRange& range) override { loaded.push_back(range); }
    void onGlyphsRequested(const FontStack&, const GlyphRange& range) override { requested.push_back(range); }
    std::vector<std::string> resourceErrors;
    std::vector<GlyphRange> loaded;
    std::vector<GlyphRange> requested;
};

TEST(RenderOrchestratorGlyphs, AFailedRangeIsLoggedAndReportedAsAResourceError) {
    // Replies are delivered only when this scheduler is run, so the request is complete before the
    // first answer comes in. It has to be current before the objects below are made.
    auto render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous = Scheduler::getCurrent(false);
    Scheduler::setCurrent(render.get());
    {
        test::LogLines log;
        GlyphReports reports;
        // The second function answers each request with one response. URLs that end in
        // "/0-255.pbf" get an empty but successful answer; the rest get a 404, which covers both
        // the range 256-511 and the font file of face 3.
        test::FakeFileSource fileSource{"glyphs", [](const Resource&) { return true; },
                                        [](const Resource& resource) {
                                            std::vector<Response> answers(1);
                                            if (resource.url.find("/0-255.pbf") == std::string::npos) {
                                                answers[0].error = std::make_unique<Response::Error>(
                                                    Response::Error::Reason::NotFound,
                                                    "HTTP status code 404");
                                            } else {
                                                // No content counts as a loaded range without
                                                // glyphs, not as a failure: it appears in the loaded
                                                // list below and leaves no line in the log.
                                                answers[0].noContent = true;
                                            }
                                            return answers;
                                        }};
        RenderOrchestrator orchestrator(true, SchedulerHandle());
        orchestrator.setObserver(&reports);
        GlyphManager& glyphs = orchestrator.getGlyphManager();
        glyphs.setURL("https://glyphs.test/{fontstack}/{range}.pbf");
        // Face 3 lists no ranges of its own. It is loaded from its file and not through the URL
        // template, hence the "(font file)" in the expected log line.
        glyphs.setFontFaces(
            std::make_shared<const FontFaces>(FontFaces{{3, "https://fonts.test/three.ttf", {}}}));
        NoGlyphsRequestor requestor;
        const FontStack stack{"Open Sans Regular", "Arial Unicode MS Regular"};
        // The three glyphs fall into three ranges. 0x41 is in 0-255, and 0x141, which is 321, is
        // in 256-511. 0x3'0041 carries the face 3 above its low 16 bits and 0x41 within them, so
        // it belongs to 0-255 of face 3.
        glyphs.requestGlyphs(requestor, GlyphDependencies{{{stack, {0x41, 0x141, 0x3'0041}}}, {}},
                             fileSource);
        render->runAll();

        const auto lines = log.with("Failed to load glyph range ");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
        // Ranges go out in their order: 0-255 of face 3 before 256-511.
        EXPECT_NE(lines[0].find("[Style]: Failed to load glyph range 3(font file) for font stack Open Sans "
                                "Regular,Arial Unicode MS Regular:( HTTP status code 404)"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("[Style]: Failed to load glyph range 256-511 for font stack Open Sans "
                                "Regular,Arial Unicode MS Regular:( HTTP status code 404)"),
                  std::string::npos)
            << lines[1];
        // The observer gets the bare message of the response, once for each failure. The range and
        // the font stack are added only in the log.
        EXPECT_EQ(reports.resourceErrors, (std::vector<std::string>(2, "HTTP status code 404")));
        // The third number of a range is the face, 0 for glyphs from the URL template. All three
        // ranges are reported as requested, but only the one that got a successful answer as
        // loaded.
        EXPECT_EQ(reports.requested, (std::vector<GlyphRange>{{0, 255, 0}, {0, 255, 3}, {256, 511, 0}}));
        EXPECT_EQ(reports.loaded, (std::vector<GlyphRange>{{0, 255, 0}}));
    }
    // The orchestrator, the file source and the observer are gone by now. Work still queued has to
    // run without them, and before the previous scheduler is put back.
    render->runAll();
    Scheduler::setCurrent(previous);
}

} // namespace
} // namespace vlr
