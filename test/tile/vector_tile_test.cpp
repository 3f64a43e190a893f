/*
 * Drives a vector tile through its loading steps with every outside party under the test's
 * control. A scripted file source keeps the tile's requests until a test answers them by index, an
 * observer records the changes, errors and actions the tile reports, and two manual schedulers
 * hold background and render work until `settle` runs it. A test typically makes a tile, sets its
 * necessity, answers a request and then checks the recorded actions, whose order is part of what
 * is tested. Expectations placed before `settle` therefore cover what happens synchronously.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/tile/vector_tile.hpp>
#include <vlr/util/tileset.hpp>

#include "actor/manual_scheduler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;

namespace {

// Keeps every request with its callback for the test to answer.
class ScriptedFileSource final : public FileSource {
public:
    // One request as the tile sent it. The flag is shared with the handle given to the tile, so a
    // test can still read it after the tile has destroyed that handle.
    struct Sent {
        Resource resource;
        Callback callback;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    explicit ScriptedFileSource(bool cacheOnly_)
        : cacheOnly(cacheOnly_) {}

    // Nothing is answered here: the callback is stored and runs only when a test calls `answer`.
    // Requests keep the order in which they were sent, so index 0 is the first.
    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override {
        sent.push_back({resource, std::move(callback)});
        return std::make_unique<Handle>(sent.back().cancelled);
    }
    bool canServeCacheOnly() const override { return cacheOnly; }
    bool canRequest(const Resource&) const override { return true; }
    void setResourceOptions(ResourceOptions) override {}
    ResourceOptions getResourceOptions() override { return {}; }
    void setClientOptions(ClientOptions) override {}
    ClientOptions getClientOptions() override { return {}; }

    // A copy, since answering may send the next request.
    void answer(std::size_t index, const Response& response) {
        // The next request appends to `sent`, which can move its elements while the callback is
        // still running. The cancelled flag is not looked at, so an answer can also arrive after
        // cancellation; `at` throws if no such request was sent.
        Callback callback = sent.at(index).callback;
        callback(response);
    }

    const bool cacheOnly;
    std::vector<Sent> sent;

private:
    // Destroying the handle is how a request is cancelled, so its destructor sets the shared flag.
    class Handle final : public AsyncRequest {
    public:
        explicit Handle(std::shared_ptr<bool> cancelled_)
            : cancelled(std::move(cancelled_)) {}
        ~Handle() override { *cancelled = true; }
        std::shared_ptr<bool> cancelled;
    };
};

class RecordingObserver final : public TileObserver {
public:
    void onTileChanged(Tile&) override { ++changes; }
    void onTileError(Tile&, std::exception_ptr error) override {
        // An exception_ptr gives access to its message only by being rethrown. The text is kept so
        // that tests can compare it directly.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    }
    void onTileAction(const OverscaledTileID&, const std::string&, TileAction action) override {
        actions.push_back(action);
    }
    int changes = 0;
    std::vector<std::string> errors;
    std::vector<TileAction> actions;
};

Response withError(Response::Error::Reason reason, const std::string& message = {}) {
    Response response;
    response.error = std::make_unique<Response::Error>(reason, message);
    return response;
}

// A fixed time counted from the clock's epoch, which keeps expectations independent of when the
// test runs.
Timestamp at(int seconds) {
    return Timestamp(std::chrono::seconds(seconds));
}

class VectorTileTest : public ::testing::Test {
protected:
    // The scheduler in place before is saved first, then `render` takes its role, so work a tile
    // sends back to its own thread waits for `settle`.
    VectorTileTest()
        : previous(Scheduler::getCurrent(false)) {
        Scheduler::setCurrent(render.get());
        imageManager->setLoaded(true);
    }
    // This body runs before the members are destroyed, so the current scheduler is never left
    // pointing at a `render` that is gone.
    ~VectorTileTest() override { Scheduler::setCurrent(previous); }

    std::unique_ptr<VectorTile> makeTile(std::shared_ptr<FileSource> fileSource,
                                         Tileset tileset = Tileset({"https://tiles.test/{z}/{x}/{y}.pbf"})) {
        const TileParameters parameters{1.0f,
                                        0,
                                        transformState,
                                        std::move(fileSource),
                                        MapMode::Continuous,
                                        {},
                                        imageManager,
                                        std::make_shared<GlyphManager>(),
                                        4,
                                        SchedulerHandle(util::makeUniqueIdentity(), pool),
                                        3,
                                        1,
                                        std::numbers::pi / 3,
                                        0,
                                        nullptr};
        return std::make_unique<VectorTile>(OverscaledTileID(3, 0, 3, 5, 2), "source", parameters, tileset,
                                            &observer);
    }

    // Work on one scheduler may post to the other, so one pass over each would not be enough. The
    // pool is emptied first, then one render task runs and the pool is tried again, until neither
    // has anything left.
    void settle() {
        while (pool->runOne() || render->runOne()) {
        }
    }

    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    // Not owned; kept only to be put back by the destructor.
    Scheduler* previous;
    TransformState transformState;
    std::shared_ptr<ImageManager> imageManager = std::make_shared<ImageManager>();
    RecordingObserver observer;
};

// Builds the smallest layer a tile can be given: default fill paint evaluated at zoom 3, the zoom
// of the test tile. The cast shares ownership of the implementation, so the result stays valid
// after the local `layer` is gone.
Immutable<EvaluatedLayer> fillLayer() {
    style::FillLayer layer("fill", "source");
    layer.setSourceLayer("areas");
    auto impl = std::static_pointer_cast<const style::FillLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedFillLayer>(
        impl, layer.impl().paint.untransitioned().evaluate(EvaluationParameters(3)), CrossfadeParameters{});
}

} // namespace

TEST_F(VectorTileTest, TheFirstActionIsTheCacheRequest) {
    auto source = std::make_shared<ScriptedFileSource>(true);
    auto tile = makeTile(source);
    // Constructing the tile was enough to send this request; no necessity has been set yet.
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::RequestedFromCache}));
    ASSERT_EQ(source->sent.size(), 1u);
    EXPECT_EQ(source->sent[0].resource.url, "https://tiles.test/3/5/2.pbf");
    EXPECT_EQ(source->sent[0].resource.kind, Resource::Kind::Tile);
    EXPECT_EQ(source->sent[0].resource.loadingMethod, Resource::LoadingMethod::CacheOnly);

    tile->setNecessity(TileNecessity::Required);
    EXPECT_EQ(source->sent.size(), 1u) << "a required tile waits for the cache answer";
    tile->setNecessity(TileNecessity::Optional);
    EXPECT_FALSE(*source->sent[0].cancelled) << "the cache request is kept";
}

TEST_F(VectorTileTest, WithoutCacheOnlyRequestsNothingUntilRequired) {
    auto source = std::make_shared<ScriptedFileSource>(false);
    auto tile = makeTile(source);
    EXPECT_TRUE(source->sent.empty());
    tile->setNecessity(TileNecessity::Required);
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::RequestedFromNetwork}));
    ASSERT_EQ(source->sent.size(), 1u);
    EXPECT_EQ(source->sent[0].resource.loadingMethod, Resource::LoadingMethod::NetworkOnly);

    // The tile drops its handle on the network request when it is no longer required, which sets
    // the flag. The cache request in the test above survives the same call.
    tile->setNecessity(TileNecessity::Optional);
    EXPECT_TRUE(*source->sent[0].cancelled) << "an optional tile does not wait for the network";
}

TEST_F(VectorTileTest, ACacheMissRevalidatesOnTheNetworkWithWhatItLeft) {
    auto source = std::make_shared<ScriptedFileSource>(true);
    auto tile = makeTile(source);
    // Being required before the answer matters: the network request then follows within the same
    // `answer` call, with no need for `settle`.
    tile->setNecessity(TileNecessity::Required);
    // A cache miss arrives as an error, yet the tile does not report it as one: the actions below
    // hold no Error. The etag and time that came with the miss are passed on as the prior values
    // of the network request.
    Response missing = withError(Response::Error::Reason::NotFound);
    missing.etag = "v1";
    missing.modified = at(100);
    source->answer(0, missing);
    EXPECT_TRUE(tile->hasTriedOptional());
    EXPECT_EQ(observer.changes, 1);
    ASSERT_EQ(source->sent.size(), 2u);
    const Resource& network = source->sent[1].resource;
    EXPECT_EQ(network.loadingMethod, Resource::LoadingMethod::NetworkOnly);
    EXPECT_EQ(network.priorEtag, std::optional<std::string>("v1"));
    EXPECT_EQ(network.priorModified, at(100));
    EXPECT_EQ(observer.actions,
              (std::vector<TileAction>{TileAction::RequestedFromCache, TileAction::RequestedFromNetwork}));
}

TEST_F(VectorTileTest, NotModifiedUpdatesTheExpiryAndParsesNothing) {
    auto source = std::make_shared<ScriptedFileSource>(false);
    auto tile = makeTile(source);
    tile->setNecessity(TileNecessity::Required);
    Response notModified;
    notModified.notModified = true;
    notModified.expires = at(500);
    source->answer(0, notModified);
    EXPECT_EQ(tile->expires, at(500));
    EXPECT_EQ(observer.actions,
              (std::vector<TileAction>{TileAction::RequestedFromNetwork, TileAction::LoadFromNetwork}));
    // The load is still reported as an action, but there is no StartParse and the pool stays
    // empty.
    EXPECT_EQ(pool->pending(), 0u) << "the worker is sent nothing";
    EXPECT_FALSE(tile->isPending());
}

TEST_F(VectorTileTest, NoContentGivesAnEmptyResult) {
    auto source = std::make_shared<ScriptedFileSource>(false);
    auto tile = makeTile(source);
    // Setting layers starts a parse before any data is there, which is why StartParse comes ahead
    // of the network request in the list below.
    tile->setLayers({fillLayer()});
    tile->setNecessity(TileNecessity::Required);
    Response empty;
    empty.noContent = true;
    empty.modified = at(7);
    source->answer(0, empty);
    // The empty answer still passes through the worker and back, so the layout result exists only
    // after this.
    settle();
    EXPECT_EQ(tile->modified, at(7));
    ASSERT_NE(tile->getLayoutResult(), nullptr);
    // The fill layer yields no render data without content, but the tile counts as renderable and
    // complete all the same, unlike one that failed.
    EXPECT_TRUE(tile->getLayoutResult()->layerRenderData.empty());
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_TRUE(tile->isComplete());
    EXPECT_EQ(observer.actions,
              (std::vector<TileAction>{TileAction::StartParse, TileAction::RequestedFromNetwork,
                                       TileAction::LoadFromNetwork, TileAction::EndParse}));
}

TEST_F(VectorTileTest, AFailedAnswerBecomesATileError) {
    auto source = std::make_shared<ScriptedFileSource>(true);
    auto tile = makeTile(source);
    source->answer(0, withError(Response::Error::Reason::Server, "HTTP status code 500"));
    EXPECT_EQ(observer.errors, (std::vector<std::string>{"HTTP status code 500"}));
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::RequestedFromCache, TileAction::Error}));
    // An error ends the loading too: loaded means that the tile is done waiting, not that it has
    // something to draw.
    EXPECT_TRUE(tile->isLoaded());
    EXPECT_FALSE(tile->isRenderable());
}

TEST_F(VectorTileTest, WithoutAFileSourceTheTileCannotLoad) {
    auto tile = makeTile(nullptr);
    // The error is raised during construction, since nothing has been called on the tile since.
    EXPECT_EQ(observer.errors, (std::vector<std::string>{"Can't load tile."}));
    EXPECT_TRUE(tile->isLoaded());
}

TEST_F(VectorTileTest, ATilesetWithoutTemplatesIsRefusedWithATileError) {
    auto source = std::make_shared<ScriptedFileSource>(true);
    std::unique_ptr<VectorTile> tile;
    // The constructor has to report the problem through the observer, not by throwing. `tile` is
    // declared outside the macro so that it can be used afterwards.
    ASSERT_NO_THROW(tile = makeTile(source, Tileset()));
    EXPECT_EQ(observer.errors, (std::vector<std::string>{"Tileset has no tile URL template"}));
    EXPECT_TRUE(source->sent.empty());
    tile->setNecessity(TileNecessity::Required);
    EXPECT_TRUE(source->sent.empty());
    EXPECT_EQ(observer.errors.size(), 1u) << "refused once";
    EXPECT_TRUE(tile->isLoaded());
}

TEST_F(VectorTileTest, NewUpdateParametersRestartTheNetworkRequest) {
    auto source = std::make_shared<ScriptedFileSource>(false);
    auto tile = makeTile(source);
    tile->setNecessity(TileNecessity::Required);
    // Empty braces equal the parameters the tile starts with, so the running request is left
    // alone.
    tile->setUpdateParameters({});
    EXPECT_EQ(source->sent.size(), 1u) << "unchanged parameters change nothing";
    // The old request is cancelled and a new one carries the changed values: the interval goes
    // through unchanged and `true` becomes the volatile storage policy.
    tile->setUpdateParameters({std::chrono::duration_cast<Duration>(30s), true});
    ASSERT_EQ(source->sent.size(), 2u);
    EXPECT_TRUE(*source->sent[0].cancelled);
    EXPECT_EQ(source->sent[1].resource.minimumUpdateInterval, 30s);
    EXPECT_EQ(source->sent[1].resource.storagePolicy, Resource::StoragePolicy::Volatile);
    EXPECT_EQ(observer.actions,
              (std::vector<TileAction>{TileAction::RequestedFromNetwork, TileAction::RequestedFromNetwork}));
}

TEST_F(VectorTileTest, AnAnswerAfterTheTileIsGoneIsIgnored) {
    auto source = std::make_shared<ScriptedFileSource>(true);
    auto tile = makeTile(source);
    // The scripted source still holds the callback after the tile is destroyed, so the answer
    // below is delivered to a tile that no longer exists.
    tile.reset();
    Response answer;
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    answer.data = std::make_shared<const std::string>("\x1a\x00", 2);
    source->answer(0, answer);
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::RequestedFromCache}));
    // Running whatever was queued shows that no leftover task reaches for the destroyed tile.
    settle();
}
