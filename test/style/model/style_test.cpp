#include "style_test_util.hpp"

#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::Document;
using vlr::test::ManualSource;
using vlr::test::ManualSpriteLoader;
using vlr::test::PlainLayer;
using vlr::test::RecordingObserver;
using vlr::test::StandInParser;
using vlr::test::StubFileSource;
using Calls = std::vector<std::string>;

namespace {

PremultipliedImage pixels(std::uint32_t width = 1, std::uint32_t height = 1) {
    return PremultipliedImage(Size{width, height});
}

// The implementation outlives the temporary image, because the returned handle shares its
// ownership.
Immutable<style::Image::Impl> imageImpl(const std::string& id) {
    return style::Image(id, pixels(), 1.0f).baseImpl;
}

std::vector<std::string> idsOf(const Immutable<std::vector<Immutable<style::Image::Impl>>>& images) {
    std::vector<std::string> ids;
    for (const auto& image : *images) {
        ids.push_back(image->id);
    }
    return ids;
}

template <class List> std::vector<std::string> idsOfImpls(const List& impls) {
    std::vector<std::string> ids;
    for (const auto& impl : *impls) {
        ids.push_back(impl->id);
    }
    return ids;
}

class StyleTest : public ::testing::Test {
protected:
    // Without a file source the pointer stays null, and the style has no way to fetch a URL.
    explicit StyleTest(bool withFileSource = true) {
        if (withFileSource) {
            fileSource = std::make_shared<StubFileSource>();
        }
        auto loader = std::make_unique<ManualSpriteLoader>();
        // Ownership moves to the style a few lines below; the raw pointer lets tests finish or
        // fail a sheet for as long as the style exists.
        sprites = loader.get();
        // The factory runs when a document is loaded, not here. Tests can therefore add their
        // entries to the map after the fixture has been built.
        style = std::make_unique<Style>(
            fileSource, SchedulerHandle(util::noIdentity, nullptr), 1.0f,
            [this] { return std::make_unique<StandInParser>(documents); }, std::move(loader));
        style->setObserver(&observer);
    }

    // A document with a source "a" that loads when told, a layer on it and no sprite.
    void defineBasic() {
        // Each load of this document creates a new source, and basicSource then points to the
        // newest. The style owns it, so the pointer must not be used once another document has
        // replaced it.
        documents["doc:basic"].fill = [this](StyleDocumentParser& parser) {
            auto source = std::make_unique<ManualSource>("a");
            basicSource = source.get();
            parser.sources.push_back(std::move(source));
            parser.layers.push_back(std::make_unique<PlainLayer>("l1", "a"));
            parser.name = "Basic";
            parser.zoom = 3.0;
        };
    }

    // The map, the file source and the observer are declared before the style and so are destroyed
    // after it, since the style refers to them until its end.
    std::map<std::string, Document> documents;
    std::shared_ptr<StubFileSource> fileSource;
    ManualSpriteLoader* sprites = nullptr;
    RecordingObserver observer;
    std::unique_ptr<Style> style;
    ManualSource* basicSource = nullptr;
};

class StyleWithoutFileSource : public StyleTest {
protected:
    StyleWithoutFileSource()
        : StyleTest(false) {}
};

TEST_F(StyleTest, LoadsFromAURLInOrder) {
    defineBasic();
    style->loadURL("https://example.com/style.json");
    // The loading call and the new URL are visible before any answer has arrived.
    EXPECT_EQ(observer.take(), Calls{"styleLoading"});
    EXPECT_EQ(style->getURL(), "https://example.com/style.json");

    ASSERT_TRUE(fileSource->respond("https://example.com/style.json", StubFileSource::data("doc:basic")));
    // Of the three updates, one comes from the layer, one goes with the sprite result and one is
    // reported even for an empty document. The source adds none until it has loaded.
    EXPECT_EQ(observer.take(), (Calls{"update", "update", "update", "spriteLoaded (none)", "styleLoaded"}));
    EXPECT_EQ(style->getName(), "Basic");
    EXPECT_EQ(style->getDefaultCamera().zoom, 3.0);
    EXPECT_EQ(style->getJSON(), "doc:basic");
    // The document sets no transition, so this is the default duration.
    EXPECT_EQ(style->getTransitionOptions().duration, std::chrono::milliseconds(300));
    // The flag says only that a document has been installed; isLoaded() also waits for sources and
    // sprites.
    EXPECT_TRUE(style->impl().loaded);
    EXPECT_FALSE(style->isLoaded()) << "the source is still loading";
    EXPECT_EQ(basicSource->startCount, 1);

    basicSource->finishLoading();
    EXPECT_EQ(observer.take(), (Calls{"sourceLoaded a", "update"}));
    EXPECT_TRUE(style->isLoaded());
    // The snapshot list carries the source's new implementation.
    EXPECT_EQ(style->impl().getSourceImpls()->front(), basicSource->baseImpl);
}

// The second argument makes the source finish as soon as it is started. Its two calls therefore
// come before the updates of the layer and the rest, giving four updates instead of three.
TEST_F(StyleTest, SourcesThatLoadAtOnceReportWhileTheDocumentIsInstalled) {
    documents["doc:inline"].fill = [](StyleDocumentParser& parser) {
        parser.sources.push_back(std::make_unique<ManualSource>("inline", true));
        parser.layers.push_back(std::make_unique<PlainLayer>("l1", "inline"));
    };
    style->loadJSON("doc:inline");
    EXPECT_EQ(observer.take(), (Calls{"styleLoading", "sourceLoaded inline", "update", "update", "update",
                                      "update", "spriteLoaded (none)", "styleLoaded"}));
    EXPECT_TRUE(style->isLoaded());

    // A new description is loaded again at once.
    auto& source = static_cast<ManualSource&>(*style->getSource("inline"));
    // The style starts the source a second time within this call, so the count reaches 2 and the
    // style is loaded again when the call returns.
    source.changeDescription();
    EXPECT_EQ(observer.take(), (Calls{"sourceDescriptionChanged inline", "sourceLoaded inline", "update"}));
    EXPECT_EQ(source.startCount, 2);
    EXPECT_EQ(style->impl().getSourceImpls()->front(), source.baseImpl);
    EXPECT_TRUE(style->isLoaded());
}

TEST_F(StyleWithoutFileSource, LoadURLFailsAtOnce) {
    style->loadURL("https://example.com/style.json");
    ASSERT_EQ(observer.styleErrors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(observer.styleErrors[0]), util::StyleLoadException);
    // The missing file source is noticed before anything else happens. There is no loading call,
    // and the URL stays empty.
    EXPECT_EQ(observer.take(), Calls{"styleError Unable to find resource provider for style url."});
    EXPECT_EQ(style->getURL(), "");
}

TEST_F(StyleWithoutFileSource, ParsedDocumentNeverFinishesWithoutSprites) {
    // Naming the key creates an entry without a fill function, which stands for an empty document.
    documents["doc:empty"];
    style->loadJSON("doc:empty");
    EXPECT_EQ(observer.take(),
              (Calls{"styleLoading", "update",
                     "resourceError Unable to find resource provider for sprite url.", "update",
                     "spriteError (none): Unable to find resource provider for sprite url.", "styleLoaded"}));
    // A failed sheet normally counts as done, but the missing provider does not: the style stays
    // unfinished although the document was installed and reported as loaded.
    EXPECT_FALSE(style->isLoaded());
    EXPECT_EQ(util::toString(style->getLastError()), "Unable to find resource provider for sprite url.");
}

TEST_F(StyleTest, FailedAnswersKeepTheStyle) {
    defineBasic();
    style->loadJSON("doc:basic");
    observer.take();

    // Starting a URL load clears the loaded flag but keeps the content. After the failure below,
    // the flag is false while the old layer is still there.
    style->loadURL("https://example.com/broken.json");
    observer.take();
    fileSource->respond("https://example.com/broken.json", StubFileSource::error("boom"));
    ASSERT_EQ(observer.styleErrors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(observer.styleErrors[0]), util::StyleLoadException);
    // The style error wraps the reason in its own message; the resource error passes it on bare.
    EXPECT_EQ(observer.take(), (Calls{"styleError loading style failed: boom", "resourceError boom"}));
    EXPECT_FALSE(style->impl().loaded);
    EXPECT_EQ(style->impl().layers.size(), 1u) << "the old content stays";

    // Answers that bring no new data, either unchanged or empty, must cause neither a parse nor a
    // report.
    Response notModified;
    notModified.notModified = true;
    Response empty;
    empty.noContent = true;
    fileSource->respond("https://example.com/broken.json", notModified);
    fileSource->respond("https://example.com/broken.json", empty);
    EXPECT_TRUE(observer.take().empty());
}

TEST_F(StyleTest, TextThatDoesNotParseLeavesTheLoadedStyle) {
    defineBasic();
    style->loadJSON("doc:basic");
    observer.take();
    style->loadJSON("{");
    EXPECT_EQ(observer.take(),
              (Calls{"styleLoading", "styleError Failed to parse style: Invalid value. at offset 0",
                     "resourceError Invalid value. at offset 0"}));
    ASSERT_EQ(observer.styleErrors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(observer.styleErrors[0]), util::StyleParseException);
    // Unlike a URL load, loading text leaves the flag alone until the text has parsed, so a bad
    // text does not make a loaded style look unloaded.
    EXPECT_TRUE(style->impl().loaded);
    EXPECT_EQ(style->impl().layers.size(), 1u);
    EXPECT_EQ(style->getJSON(), "doc:basic");
    EXPECT_EQ(style->getURL(), "");
}

TEST_F(StyleTest, LoadJSONCancelsARunningURLLoad) {
    defineBasic();
    documents["doc:other"].fill = [](StyleDocumentParser& parser) { parser.name = "Other"; };
    style->loadURL("https://example.com/late.json");
    // Loading text drops the pending request. If it stayed open, its answer would replace "Other"
    // with "Basic" later on.
    style->loadJSON("doc:other");
    // The late answer no longer reaches the style.
    EXPECT_FALSE(fileSource->respond("https://example.com/late.json", StubFileSource::data("doc:basic")));
    EXPECT_EQ(style->getName(), "Other");
}

TEST_F(StyleTest, ASecondURLCancelsTheFirst) {
    defineBasic();
    documents["doc:other"].fill = [](StyleDocumentParser& parser) { parser.name = "Other"; };
    style->loadURL("https://example.com/first.json");
    style->loadURL("https://example.com/second.json");
    // The stub returns false when nobody waits for the URL any more, which shows that the first
    // request was cancelled and not merely ignored.
    EXPECT_FALSE(fileSource->respond("https://example.com/first.json", StubFileSource::data("doc:basic")));
    EXPECT_TRUE(fileSource->respond("https://example.com/second.json", StubFileSource::data("doc:other")));
    EXPECT_EQ(style->getName(), "Other");
}

TEST_F(StyleTest, AnEditedStyleIgnoresLaterAnswers) {
    defineBasic();
    documents["doc:other"].fill = [](StyleDocumentParser& parser) { parser.name = "Other"; };
    style->loadURL("https://example.com/style.json");
    fileSource->respond("https://example.com/style.json", StubFileSource::data("doc:basic"));
    style->getLayers(); // even a listing counts as an edit
    EXPECT_TRUE(style->impl().mutated);
    // Installing this newer answer would throw away what the caller changed through the API, so an
    // edited style keeps its content.
    fileSource->respond("https://example.com/style.json", StubFileSource::data("doc:other"));
    EXPECT_EQ(style->getName(), "Basic");
}

TEST_F(StyleTest, EveryNonConstAccessMarksTheStyleChanged) {
    // The ids do not exist, so even a lookup that finds nothing or a removal without effect counts
    // as a change.
    const std::vector<std::function<void(Style&)>> accesses = {
        [](Style& s) { s.getSources(); },     [](Style& s) { s.getSource("x"); },
        [](Style& s) { s.getLayers(); },      [](Style& s) { s.getLayer("x"); },
        [](Style& s) { s.removeLayer("x"); }, [](Style& s) { s.removeSource("x"); },
        [](Style& s) { s.removeImage("x"); }, [](Style& s) { s.setTransitionOptions({}); },
    };
    documents["doc:empty"];
    for (const auto& access : accesses) {
        // Loading a document resets the flag, so each access starts from false and is tested on
        // its own.
        style->loadJSON("doc:empty");
        ASSERT_FALSE(style->impl().mutated);
        access(*style);
        EXPECT_TRUE(style->impl().mutated);
    }
    style->loadJSON("doc:empty");
    // Reading an image or the loading state leaves the flag alone.
    style->getImage("x");
    style->isLoaded();
    EXPECT_FALSE(style->impl().mutated);
}

TEST_F(StyleTest, SpritesCountAsDoneWhenLoadedOrFailed) {
    documents["doc:sprites"].fill = [](StyleDocumentParser& parser) {
        parser.sprites = {Sprite("a", "https://example.com/a"), Sprite("b", "https://example.com/b")};
    };
    style->loadJSON("doc:sprites");
    // Both sheets are requested while the document is being installed, before the style reports
    // itself as loaded.
    EXPECT_EQ(observer.take(),
              (Calls{"styleLoading", "update", "spriteRequested a", "spriteRequested b", "styleLoaded"}));
    EXPECT_FALSE(style->isLoaded());

    // One sheet has now failed, but the other is still open and keeps the style unfinished.
    sprites->fail("a", "no sheet");
    EXPECT_EQ(observer.take(), (Calls{"resourceError no sheet", "update", "spriteError a: no sheet"}));
    EXPECT_EQ(util::toString(style->getLastError()), "no sheet");
    EXPECT_FALSE(style->isLoaded());

    // The images arrive in reverse order and come out sorted. The style takes their ids as the
    // loader delivers them and adds no prefix of its own.
    sprites->finish("b", {imageImpl("b2"), imageImpl("b1")});
    EXPECT_EQ(observer.take(), (Calls{"update", "spriteLoaded b"}));
    EXPECT_TRUE(style->isLoaded());
    EXPECT_EQ(idsOf(style->impl().getImageImpls()), (std::vector<std::string>{"b1", "b2"}));

    // A later document keeps the entries of this one.
    documents["doc:c"].fill = [](StyleDocumentParser& parser) {
        parser.sprites = {Sprite("c", "https://example.com/c")};
    };
    style->loadJSON("doc:c");
    // A sheet without images still counts as loaded. The finished entries "a" and "b" of the
    // earlier document do not hold this one back.
    sprites->finish("c", {});
    EXPECT_TRUE(style->isLoaded());
    EXPECT_TRUE(style->impl().getImageImpls()->empty()) << "a new document starts without images";
}

TEST_F(StyleTest, SpriteImagesReplaceImagesWithTheirIDs) {
    documents["doc:sprites"].fill = [](StyleDocumentParser& parser) {
        parser.sprites = {Sprite("a", "https://example.com/a")};
    };
    style->loadJSON("doc:sprites");
    // Both images are added while the sheet is pending. "m" is also in the sheet and gets
    // replaced, while "x" is not and must survive the merge.
    style->addImage(std::make_unique<style::Image>("m", pixels(), 1.0f));
    style->addImage(std::make_unique<style::Image>("x", pixels(), 1.0f));
    auto replacement = imageImpl("m");
    sprites->finish("a", {imageImpl("z"), replacement, imageImpl("b")});
    EXPECT_EQ(idsOf(style->impl().getImageImpls()), (std::vector<std::string>{"b", "m", "x", "z"}));
    // Compares with the very object from the sheet, since the id alone would also match the image
    // added earlier.
    EXPECT_EQ(*style->getImage("m"), replacement);
}

TEST_F(StyleTest, SourceErrorsAreReported) {
    defineBasic();
    style->loadJSON("doc:basic");
    observer.take();
    const auto before = style->impl().getSourceImpls();
    // Both reports arrive without an update, because nothing that is drawn has changed.
    basicSource->fail("unreachable");
    EXPECT_EQ(observer.take(), (Calls{"sourceError a: unreachable", "resourceError unreachable"}));
    EXPECT_EQ(util::toString(style->getLastError()), "unreachable");
    EXPECT_EQ(style->impl().getSourceImpls(), before) << "no new list for a failure";
}

TEST_F(StyleTest, RefusedObjectsOfADocumentAreSkipped) {
    documents["doc:clash"].fill = [](StyleDocumentParser& parser) {
        parser.sources.push_back(std::make_unique<ManualSource>("a"));
        // The second source "a" is refused. The same happens to the layer "raster", whose type
        // does not fit its source, and to the second layer "fill". The objects after each of them
        // are still installed.
        parser.sources.push_back(std::make_unique<ManualSource>("a"));
        parser.sources.push_back(std::make_unique<ManualSource>("b"));
        parser.layers.push_back(std::make_unique<PlainLayer>("fill", "a"));
        parser.layers.push_back(std::make_unique<PlainLayer>("raster", "a", vlr::test::rasterLayerInfo));
        parser.layers.push_back(std::make_unique<PlainLayer>("fill", "b"));
        parser.layers.push_back(std::make_unique<PlainLayer>("after", "b"));
    };
    style->loadJSON("doc:clash");
    EXPECT_TRUE(style->impl().loaded);
    EXPECT_EQ(idsOfImpls(style->impl().getSourceImpls()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(idsOfImpls(style->impl().getLayerImpls()), (std::vector<std::string>{"fill", "after"}));
    // The first of two equal ids wins: its source is "a", while the refused layer named "b".
    EXPECT_EQ(style->getLayer("fill")->getSourceID(), "a");
}

TEST_F(StyleTest, ANewLightIsInstalledWithEveryDocument) {
    documents["doc:light"].fill = [](StyleDocumentParser& parser) { parser.light->setIntensity(0.8f); };
    style->loadJSON("doc:light");
    EXPECT_EQ(style->impl().light->getIntensity(), PropertyValue<float>(0.8f));
    observer.take();
    // The update arrives only if the style has attached itself to the light taken from the
    // document and not just to its initial one.
    style->impl().light->setColor(Color(1, 0, 0, 1));
    EXPECT_EQ(observer.take(), Calls{"update"});
}

// Editing

TEST_F(StyleTest, SourcesAreAddedOnceAndRemovedWhenUnused) {
    style->addSource(std::make_unique<ManualSource>("b"));
    style->addSource(std::make_unique<ManualSource>("a"));
    style->addSource(std::make_unique<ManualSource>("c"));
    EXPECT_TRUE(observer.take().empty()) << "sources report once they load";
    try {
        style->addSource(std::make_unique<ManualSource>("a"));
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "a second source a was added";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Source a already exists");
    }
    // Added order for editing, id order for the renderer.
    std::vector<std::string> added;
    for (Source* source : style->getSources()) {
        added.push_back(source->getID());
    }
    EXPECT_EQ(added, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(idsOfImpls(style->impl().getSourceImpls()), (std::vector<std::string>{"a", "b", "c"}));
    // Adding the source started it once, and the refused duplicate neither replaced nor restarted
    // it.
    EXPECT_EQ(static_cast<ManualSource*>(style->getSource("a"))->startCount, 1);

    style->addLayer(std::make_unique<PlainLayer>("l", "a"));
    // A source that a layer uses stays in place, so a caller has to remove the layer first. The
    // null result is the same as for an unknown id.
    EXPECT_EQ(style->removeSource("a"), nullptr) << "in use";
    EXPECT_NE(style->getSource("a"), nullptr);
    EXPECT_EQ(style->removeSource("absent"), nullptr);

    observer.take();
    // Ownership passes to the caller. An unused source is not drawn, so its removal reports no
    // update.
    auto removed = style->removeSource("b");
    ASSERT_NE(removed, nullptr);
    EXPECT_TRUE(observer.take().empty());
    EXPECT_EQ(idsOfImpls(style->impl().getSourceImpls()), (std::vector<std::string>{"a", "c"}));
    // Detached: its reports no longer reach the style.
    static_cast<ManualSource&>(*removed).finishLoading();
    EXPECT_TRUE(observer.take().empty());
}

TEST_F(StyleTest, LayersAreOrderedByTheirBeforeIDs) {
    style->addLayer(std::make_unique<PlainLayer>("top", "a"));
    // Each layer goes directly in front of the named one. "first" and then "second" are put before
    // "top", which leaves them in the order they were added.
    style->addLayer(std::make_unique<PlainLayer>("first", "a"), std::string("top"));
    style->addLayer(std::make_unique<PlainLayer>("second", "a"), std::string("top"));
    // An unknown id is no error; the layer goes to the end.
    style->addLayer(std::make_unique<PlainLayer>("last", "a"), std::string("missing"));
    EXPECT_EQ(idsOfImpls(style->impl().getLayerImpls()),
              (std::vector<std::string>{"first", "second", "top", "last"}));
    EXPECT_EQ(observer.take(), (Calls{"update", "update", "update", "update"}));

    auto removed = style->removeLayer("second");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(observer.take(), Calls{"update"});
    // A second removal finds nothing, returns null and reports no update.
    EXPECT_EQ(style->removeLayer("second"), nullptr);
    EXPECT_TRUE(observer.take().empty());
    removed->setVisibility(VisibilityType::None);
    EXPECT_TRUE(observer.take().empty()) << "a removed layer reports to nobody";
}

TEST_F(StyleTest, LayersAreCheckedAgainstTheirSources) {
    struct Case {
        std::string id;
        const LayerTypeInfo* info;
        const char* message;
    };
    style->addSource(std::make_unique<ManualSource>("vector"));
    style->addLayer(std::make_unique<PlainLayer>("taken", "vector"));
    // The last case breaks both rules at once, so its message shows which one is tested first.
    const Case cases[] = {
        {"taken", &vlr::test::geometryLayerInfo, "Layer taken already exists"},
        {"raster", &vlr::test::rasterLayerInfo, "Layer 'raster' is not compatible with source 'vector'"},
        // The compatibility test comes first.
        {"taken", &vlr::test::rasterLayerInfo, "Layer 'taken' is not compatible with source 'vector'"},
    };
    for (const auto& c : cases) {
        try {
            style->addLayer(std::make_unique<PlainLayer>(c.id, "vector", *c.info));
            // Records the failure and lets the loop go on, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A source the style does not have yet is not checked.
    EXPECT_NE(
        style->addLayer(std::make_unique<PlainLayer>("later", "raster-source", vlr::test::rasterLayerInfo)),
        nullptr);
    // Only "taken" and "later" are there; the three refused layers have left nothing behind.
    EXPECT_EQ(style->impl().layers.size(), 2u);
}

TEST_F(StyleTest, ImagesStaySortedAndReplaceByID) {
    style->addImage(std::make_unique<style::Image>("b", pixels(), 1.0f));
    style->addImage(std::make_unique<style::Image>("a", pixels(), 1.0f));
    const auto snapshot = style->impl().getImageImpls();
    // The equal id replaces the entry, so two images remain after three additions. The replacement
    // reports an update like the others.
    style->addImage(std::make_unique<style::Image>("b", pixels(2, 2), 2.0f));
    EXPECT_EQ(observer.take(), (Calls{"update", "update", "update"}));
    EXPECT_EQ(idsOf(style->impl().getImageImpls()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ((*style->getImage("b"))->pixelRatio, 2.0f);
    // The snapshot is also sorted, so its last image is "b", still with the ratio 1 it had before
    // the replacement.
    EXPECT_EQ(snapshot->back()->pixelRatio, 1.0f) << "an earlier snapshot keeps its images";

    // Removing an image reports no update, whether or not the id exists.
    style->removeImage("a");
    style->removeImage("absent");
    EXPECT_TRUE(observer.take().empty());
    EXPECT_EQ(idsOf(style->impl().getImageImpls()), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(style->getImage("a"));
}

TEST_F(StyleTest, ALayerEditCopiesOnlyTheListAndTheEditedLayer) {
    for (int i = 0; i < 4; ++i) {
        style->addLayer(std::make_unique<PlainLayer>("l" + std::to_string(i), "a"));
    }
    observer.take();
    const auto snapshot = style->impl().getLayerImpls();
    // The edit must give the layer a new implementation and leave the old one untouched, because
    // the snapshot still refers to it.
    style->getLayer("l2")->setMinZoom(5.0f);
    EXPECT_EQ(observer.take(), Calls{"update"});
    const auto& current = *style->impl().getLayerImpls();
    ASSERT_EQ(current.size(), 4u);
    // Index 2 is left out because it is the edited layer "l2".
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(current[i], (*snapshot)[i]) << "untouched layers are shared";
    }
    EXPECT_NE(current[2], (*snapshot)[2]);
    EXPECT_EQ(current[2]->minZoom, 5.0f);
    // Negative infinity is the minimum zoom of a layer that was never given one, so the 5 has not
    // been written into the shared object.
    EXPECT_EQ((*snapshot)[2]->minZoom, -std::numeric_limits<float>::infinity());
}

} // namespace
