// The style with the engine's own document parser.
#include "style_test_util.hpp"

#include <vlr/map/camera.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/light.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::ManualSpriteLoader;
using vlr::test::RecordingObserver;
using vlr::test::StubFileSource;

namespace {

// Everything but the GeoJSON point is a URL, so loading this text needs no network. The test below
// checks each named part against the values written here.
const char* const streets = R"({
    "version": 8, "name": "Streets", "center": [13.4, 52.5], "zoom": 11, "bearing": 30, "pitch": 20,
    "transition": {"duration": 100, "delay": 50},
    "light": {"intensity": 0.25},
    "sources": {
        "base": {"type": "vector", "url": "https://example.com/base.json"},
        "pins": {"type": "geojson", "data": {"type": "Point", "coordinates": [13.4, 52.5]}}
    },
    "sprite": [{"id": "icons", "url": "https://example.com/icons"}],
    "glyphs": "https://example.com/fonts/{fontstack}/{range}.pbf",
    "layers": [
        {"id": "land", "type": "background", "paint": {"background-color": "#eee"}},
        {"id": "water", "type": "fill", "source": "base", "source-layer": "water"},
        {"id": "pins", "type": "circle", "source": "pins"}
    ]
})";

template <class List> std::vector<std::string> idsOf(const List& impls) {
    std::vector<std::string> ids;
    for (const auto& impl : *impls) {
        ids.push_back(impl->id);
    }
    return ids;
}

class StyleParsingTest : public ::testing::Test {
protected:
    // The style owns the sprite loader after the move. The raw pointer kept in sprites is
    // therefore valid only while the style lives.
    StyleParsingTest() {
        auto loader = std::make_unique<ManualSpriteLoader>();
        sprites = loader.get();
        style = std::make_unique<Style>(fileSource, SchedulerHandle(util::noIdentity, nullptr), 1.0f,
                                        Style::ParserFactory(), std::move(loader));
        style->setObserver(&observer);
    }

    // Members are destroyed in reverse order, so the style goes first and the observer it points
    // to is still alive at that moment.
    std::shared_ptr<StubFileSource> fileSource = std::make_shared<StubFileSource>();
    ManualSpriteLoader* sprites = nullptr;
    RecordingObserver observer;
    std::unique_ptr<Style> style;
};

TEST_F(StyleParsingTest, ADocumentInstallsEverythingItNames) {
    style->loadJSON(streets);
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_FALSE(observer.styleErrors.size()) << util::toString(observer.styleErrors.front());
    const Style::Impl& impl = style->impl();
    EXPECT_TRUE(impl.loaded);
    EXPECT_EQ(idsOf(impl.getSourceImpls()), (std::vector<std::string>{"base", "pins"}));
    EXPECT_EQ(idsOf(impl.getLayerImpls()), (std::vector<std::string>{"land", "water", "pins"}));
    EXPECT_EQ(style->getName(), "Streets");
    const CameraOptions camera = style->getDefaultCamera();
    // The document writes the center as longitude, latitude, while LatLng takes latitude first. So
    // [13.4, 52.5] becomes LatLng(52.5, 13.4).
    EXPECT_EQ(camera.center, LatLng(52.5, 13.4));
    EXPECT_EQ(camera.zoom, 11.0);
    EXPECT_EQ(camera.bearing, 30.0);
    EXPECT_EQ(camera.pitch, 20.0);
    EXPECT_EQ(style->getTransitionOptions().duration, std::chrono::milliseconds(100));
    EXPECT_EQ(style->getTransitionOptions().delay, std::chrono::milliseconds(50));
    EXPECT_EQ(impl.light->getIntensity(), PropertyValue<float>(0.25f));
    EXPECT_EQ(impl.glyphURL, "https://example.com/fonts/{fontstack}/{range}.pbf");
    // The manual loader only records the request here. No sheet is delivered, yet the document
    // itself counts as loaded.
    EXPECT_EQ(sprites->requested, std::vector<std::string>{"icons"});
    // The vector source asks for its TileJSON.
    ASSERT_EQ(fileSource->requests.size(), 1u);
    EXPECT_EQ(fileSource->requests[0]->resource.url, "https://example.com/base.json");
}

// A document that does not parse changes nothing that a frame could see, and says why.
TEST_F(StyleParsingTest, AFailedDocumentLeavesTheLoadedStyle) {
    style->loadJSON(streets);
    const Style::Impl& impl = style->impl();
    // These handles are taken before the failing loads, so the loop can compare what the style
    // hands out later with what it had after the good document.
    const auto sourceImpls = impl.getSourceImpls();
    const auto layerImpls = impl.getLayerImpls();
    const auto lightImpl = impl.getLightImpl();
    const auto images = impl.getImageImpls();
    // Drops the calls of the successful load, so that the first case sees only its own.
    observer.take();

    // The prefix {"layers":  with its trailing space is 11 characters long, and 20000 brackets
    // follow. The expected offset 20011 is thus the end of the text: the parser must get through
    // all the nesting and complain only about the cut.
    const std::string deepAndCut = std::string(20000, '[');
    struct Case {
        std::string text;
        std::string error;
    };
    // The first text ends after one character, hence offset 1. The second is valid JSON with the
    // wrong root, so its message carries no offset.
    const Case cases[] = {
        {"{", "Missing a name for object member. at offset 1"},
        {"[]", "style must be an object"},
        {R"({"layers": )" + deepAndCut, "Invalid value. at offset 20011"},
    };
    for (const auto& c : cases) {
        style->loadJSON(c.text);
        EXPECT_EQ(observer.take(),
                  (std::vector<std::string>{"styleLoading", "styleError Failed to parse style: " + c.error,
                                            "resourceError " + c.error}));
        EXPECT_TRUE(impl.loaded);
        EXPECT_EQ(impl.getSourceImpls(), sourceImpls);
        EXPECT_EQ(impl.getLayerImpls(), layerImpls);
        EXPECT_EQ(impl.getLightImpl(), lightImpl);
        EXPECT_EQ(impl.getImageImpls(), images);
        EXPECT_EQ(style->getName(), "Streets");
        // The text of the failed document is not kept; getJSON still returns the one that is
        // installed.
        EXPECT_EQ(style->getJSON(), streets);
    }
    // take() hands out the recorded calls but leaves styleErrors alone, so the exceptions of the
    // cases are still here and back() belongs to the last one.
    ASSERT_FALSE(observer.styleErrors.empty());
    EXPECT_THROW(std::rethrow_exception(observer.styleErrors.back()), util::StyleParseException);
}

TEST_F(StyleParsingTest, AnAnswerThatDoesNotParseLeavesTheLoadedStyle) {
    style->loadURL("https://example.com/style.json");
    ASSERT_TRUE(fileSource->respond("https://example.com/style.json", StubFileSource::data(streets)));
    const auto layerImpls = style->impl().getLayerImpls();
    observer.take();

    // The loading call is reported when the URL is requested and not again when its answer is
    // parsed, so the list below has it once.
    style->loadURL("https://example.com/broken.json");
    // In this text the bracket sits at index 11 and the stray brace at index 12, which is the
    // offset reported.
    ASSERT_TRUE(
        fileSource->respond("https://example.com/broken.json", StubFileSource::data("{\"layers\": [}")));
    EXPECT_EQ(observer.take(),
              (std::vector<std::string>{"styleLoading",
                                        "styleError Failed to parse style: Invalid value. at offset 12",
                                        "resourceError Invalid value. at offset 12"}));
    EXPECT_EQ(style->impl().getLayerImpls(), layerImpls);
    EXPECT_EQ(style->getName(), "Streets");
}

} // namespace
