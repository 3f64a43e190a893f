/*
 * Runs the demo world tile through a geometry tile and its worker with a real symbol layer, font
 * and sprite. The expected number of labels is first counted straight from the decoded tile. Each
 * of two rounds then builds a fresh tile, lets the worker send its glyph requests, and supplies
 * glyphs and images in one order or the other. After the first half nothing may be installed;
 * after the second exactly one change must be reported, with a bucket whose instances and vertices
 * agree with the count. Schedulers are drained by hand, so each intermediate state can be checked.
 */
#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/sprite/sprite_parser.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>

#include "actor/manual_scheduler.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/demo_data.hpp"
#include "support/recording_backend.hpp"
#include "support/test_support.hpp"
#include "tile/scripted_file_source.hpp"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

// A file that cannot be opened yields an empty string, not an error, which is why the glyph
// answers check for emptiness. Binary mode keeps the bytes of images and glyph files unchanged.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream data;
    data << file.rdbuf();
    return data.str();
}

// The demo archive's world tile, inflated.
std::shared_ptr<const std::string> worldTile() {
    std::shared_ptr<const std::string> bytes;
    {
        // The inner scope destroys the query and the database handle before removeDatabase, which
        // Qt requires: a connection must not be removed while objects still use it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tile-worker-symbols");
        db.setDatabaseName(QString::fromStdString(test::demoMBTilesPath()));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        QSqlQuery query("SELECT tile_data FROM tiles WHERE zoom_level = 0", db);
        EXPECT_TRUE(query.exec());
        // Without a row the pointer stays null, and the caller's assertion stops the test.
        if (query.next()) {
            const QByteArray blob = query.value(0).toByteArray();
            bytes = std::make_shared<const std::string>(
                util::decompress(std::string(blob.data(), blob.size()), 47));
        }
    }
    QSqlDatabase::removeDatabase("tile-worker-symbols");
    return bytes;
}

class ChangeCounter final : public TileObserver {
public:
    void onTileChanged(Tile&) override { ++changes; }
    // Errors are counted separately, so a failed layout can be told from one that is merely still
    // waiting.
    void onTileError(Tile&, std::exception_ptr) override { ++errors; }
    int changes = 0;
    int errors = 0;
};

} // namespace

// The places of the world tile labelled with the demo font and the demo sprite's icon through the
// tile and its worker: the worker asks for the glyphs and the icon, lays out only once both have
// come, whichever comes first, and the tile installs a symbol bucket that passes its checks.
TEST(TileWorkerSymbols, ASymbolLayerIsLaidOutOnceItsGlyphsAndImagesHaveArrived) {
    const auto bytes = worldTile();
    ASSERT_TRUE(bytes);
    // Named places inside the tile: one label and one icon each.
    std::size_t namedPlaces = 0;
    {
        VectorTileData data(bytes);
        auto places = data.getLayer("places");
        ASSERT_TRUE(places);
        for (std::size_t i = 0; i < places->featureCount(); ++i) {
            const auto feature = places->getFeature(i);
            const auto name = feature->getValue("name");
            // A name that is missing, not a string or empty adds nothing to the count.
            if (!name || !name->getIf<std::string>() || name->getIf<std::string>()->empty()) {
                continue;
            }
            for (const auto& points : feature->getGeometries()) {
                for (const auto& p : points) {
                    // The range is half open, so a point at 8191 counts and one at 8192 belongs to
                    // the next tile. Points in the buffer around the tile are left out in the same
                    // way.
                    namedPlaces += p.x >= 0 && p.x < 8192 && p.y >= 0 && p.y < 8192 ? 1 : 0;
                }
            }
        }
    }
    // Guards against an empty comparison: with no named places the later equalities would hold for
    // an empty bucket too.
    ASSERT_GT(namedPlaces, 20u);

    style::SymbolLayer layer("labels", "demo");
    layer.setSourceLayer("places");
    // setJSON gives back something that tests false on success, hence the negated checks.
    ASSERT_FALSE(setJSON(layer, "text-field", R"(["get", "name"])"));
    ASSERT_FALSE(setJSON(layer, "text-font", R"(["DejaVu Sans"])"));
    ASSERT_FALSE(setJSON(layer, "icon-image", R"("capital")"));
    // The closing slash matters, as the range's file name is appended directly.
    const std::string fonts = test::fixturePath("../../demo/fonts/DejaVu Sans/");

    struct Case {
        const char* name;
        bool glyphsFirst;
    };
    for (const Case c : {Case{"glyphs first", true}, Case{"images first", false}}) {
        SCOPED_TRACE(c.name);
        auto pool = std::make_shared<test::ManualScheduler>();
        auto render = std::make_shared<test::ManualScheduler>();
        Scheduler* previous = Scheduler::getCurrent(false);
        Scheduler::setCurrent(render.get());
        {
            auto fileSource = std::make_shared<test::ScriptedFileSource>(false);
            auto glyphManager = std::make_shared<GlyphManager>();
            glyphManager->setURL("glyphs/{fontstack}/{range}.pbf");
            // Not loaded yet: the icon request waits for the sprite.
            auto imageManager = std::make_shared<ImageManager>();
            test::RecordingBackend backend;
            // The atlas is built on the backend's context, so the backend is declared first and
            // destroyed last.
            auto atlas = std::make_shared<gfx::DynamicTextureAtlas>(backend.getContext(), 4096);
            TransformState transformState;
            ChangeCounter observer;
            const TileParameters parameters{1.0f,
                                            0,
                                            transformState,
                                            fileSource,
                                            MapMode::Continuous,
                                            {},
                                            imageManager,
                                            glyphManager,
                                            4,
                                            SchedulerHandle(util::makeUniqueIdentity(), pool),
                                            3,
                                            1,
                                            std::numbers::pi / 3,
                                            0,
                                            atlas};
            GeometryTile tile({0, 0, 0, 0, 0}, "demo", parameters, &observer);
            const auto settle = [&] {
                while (pool->runOne() || render->runOne()) {
                }
            };
            tile.setLayers({test::evaluated<EvaluatedSymbolLayer>(layer, 0)});
            tile.setData(std::make_unique<VectorTileData>(bytes));
            settle();
            ASSERT_FALSE(fileSource->sent.empty()) << "the worker asks for the glyphs of the names";
            // A set, because the order of the requests and any repetition among them do not matter
            // here.
            std::set<std::string> urls;
            for (const auto& sent : fileSource->sent) {
                urls.insert(sent.resource.url);
            }
            EXPECT_TRUE(urls.contains("glyphs/DejaVu%20Sans/0-255.pbf"));
            EXPECT_EQ(tile.getLayoutResult(), nullptr) << "nothing has arrived";
            EXPECT_TRUE(tile.isPending());

            const auto answerGlyphs = [&] {
                for (std::size_t i = 0; i < fileSource->sent.size(); ++i) {
                    const std::string& url = fileSource->sent[i].resource.url;
                    // Takes what follows the last slash: "glyphs/DejaVu%20Sans/0-255.pbf" gives
                    // "0-255.pbf", which is the file's name in the font directory. This avoids
                    // having to undo the percent-encoding of the font name.
                    const std::string range = url.substr(url.rfind('/') + 1);
                    Response response;
                    response.data = std::make_shared<const std::string>(readFile(fonts + range));
                    // Inside this lambda a failed assertion leaves only the lambda, and the test
                    // body goes on.
                    ASSERT_FALSE(response.data->empty()) << range;
                    fileSource->answer(i, response);
                }
            };
            const auto loadSprite = [&] {
                for (auto& image : parseSpriteSheet("default", readFile(test::demoSpritePath() + ".png"),
                                                    readFile(test::demoSpritePath() + ".json"))) {
                    imageManager->addImage(std::move(image));
                }
                // Comes after all images have been added, because marking the manager as loaded is
                // what lets the waiting icon request be answered.
                imageManager->setLoaded(true);
            };
            if (c.glyphsFirst) {
                answerGlyphs();
            } else {
                loadSprite();
            }
            settle();
            EXPECT_EQ(tile.getLayoutResult(), nullptr) << "the symbol phase waits for the other half";
            EXPECT_EQ(observer.changes, 0);
            if (c.glyphsFirst) {
                loadSprite();
            } else {
                answerGlyphs();
            }
            settle();

            EXPECT_EQ(observer.errors, 0);
            // One change over the whole round means that the first half caused no layout of its
            // own.
            EXPECT_EQ(observer.changes, 1);
            EXPECT_FALSE(tile.isPending());
            const auto& result = tile.getLayoutResult();
            ASSERT_NE(result, nullptr);
            EXPECT_FALSE(result->glyphPositions.empty());
            EXPECT_EQ(result->iconPositions.count("capital"), 1u);
            const auto found = result->layerRenderData.find("labels");
            ASSERT_NE(found, result->layerRenderData.end());
            // The cast is unchecked; it holds because the tile's only layer is the symbol layer
            // "labels".
            const auto& bucket = static_cast<const SymbolBucket&>(*found->second.bucket);
            EXPECT_TRUE(bucket.checkIntegrity(VLR_SOURCE_LOCATION));
            EXPECT_EQ(bucket.instances.size(), namedPlaces);
            std::size_t glyphs = 0;
            for (const SymbolInstance& instance : bucket.instances) {
                EXPECT_TRUE(instance.hasText());
                EXPECT_TRUE(instance.hasIcon());
                // Adds up the code units of all labels as an upper bound for the text quads.
                // Characters such as spaces need no quad, so the text check below is an inequality
                // while the icon count is exact.
                glyphs += instance.key.size();
            }
            EXPECT_EQ(bucket.icon.vertices.elements(), 4 * namedPlaces) << "one icon quad per place";
            EXPECT_GT(bucket.text.vertices.elements(), 0u);
            EXPECT_LE(bucket.text.vertices.elements(), 4 * glyphs) << "at most a quad per code unit";
        }
        // Runs after the inner block has destroyed the tile and managers, and before the next
        // round saves the current scheduler again.
        Scheduler::setCurrent(previous);
    }
}
