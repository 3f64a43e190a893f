/*
 * Drives a whole render orchestrator over the demo tiles with one text layer and checks the label
 * placement that comes out. The fixture owns the clock, the view and the orchestrator, so each
 * call to placeAt continues from the frames before it; the panning and zooming tests rely on that.
 * Results are read in two ways: the boxes held by the collision grid, and boxes projected here
 * from the buckets' anchors. Both use grid coordinates, which are view pixels shifted by the
 * padding. Boxes read through labels() belong to the latest frame, so they must be taken before
 * the next placeAt.
 */
#include "support/demo_data.hpp"
#include "support/recording_backend.hpp"
#include "support/test_support.hpp"

#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/render_orchestrator.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/text/placement.hpp>
#include <vlr/tile/tile.hpp>

#include "style/model/layers/layer_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// The demo's places labelled in its font, placed frame by frame as a map would.
class DemoLabels {
public:
    // Source and layer are completed here, before the first frame() hands them out as immutable.
    // setJSON returns an error, so nullopt means the value was accepted.
    DemoLabels() {
        source_->tileset =
            Tileset({"mbtiles://" + test::demoMBTilesPath() + "?file={x}/{y}/{z}.pbf"}, {0, 5});
        labels_.setSourceLayer("places");
        EXPECT_EQ(test::setJSON(labels_, "text-field", R"(["get", "name"])"), std::nullopt);
        EXPECT_EQ(test::setJSON(labels_, "text-font", R"(["DejaVu Sans"])"), std::nullopt);
        state_.setSize({std::uint32_t(width), std::uint32_t(height)});
    }

    // Frames until the view is loaded and placed; the placement of the last frame.
    std::shared_ptr<const Placement> placeAt(double zoom, double bearingDegrees, double longitude = 10) {
        // The state changes before the first frame is built, so every attempt of the loop below
        // already asks for tiles of the new view.
        state_.setLatLngZoom(LatLng(45, longitude), zoom);
        state_.setBearing(bearingDegrees * M_PI / 180);
        bool loaded = false;
        EXPECT_TRUE(test::waitFor([&] {
            // Each attempt is a new frame 400 ms later on the simulated clock. The tree can be
            // null, hence the check before its parameters are read.
            auto tree = orchestrator_.createRenderTree(frame(), atlas_);
            loaded = tree && tree->getParameters().loaded;
            return loaded;
        }));
        // One more frame places what the last one loaded.
        time_ += std::chrono::seconds(1);
        // With the 400 ms that frame() adds, this frame comes 1.4 s after the last one. Its tree
        // is dropped, as the tests need just the placement.
        orchestrator_.createRenderTree(frame(), atlas_);
        return orchestrator_.getPlacement();
    }

    // One label of the frame's buckets: its text, where it is anchored on the globe, the id the
    // cross-tile index gave it and its text box on the grid of the current view (pitch 0).
    struct Label {
        std::u16string text;
        double longitude;
        double latitude;
        // Also the key into getPlacements(), so a label can be matched with its decision.
        std::uint32_t id;
        CollisionIndex::Grid::Box box;
    };

    // Rebuilds the box of each label from its tile's matrix, without asking the placement, so that
    // the two can be compared. Shown and hidden labels are both listed; instances without a text
    // box are left out, and a missing layer gives an empty list. Call it after placeAt, since the
    // matrices are those of the last frame.
    std::vector<Label> labels() const {
        std::vector<Label> result;
        const RenderLayer* layer = orchestrator_.getRenderLayer("labels");
        if (!layer) {
            return result;
        }
        for (const BucketPlacementData& data : layer->getPlacementData()) {
            const RenderTile& tile = data.tile.get();
            const double tiles = std::exp2(tile.id.canonical.z);
            // View pixels per tile unit, for the box corners: 512 / 8192 = 1/16 for a tile at its
            // own zoom, 1/8 for one overscaled by a level. The fraction of the zoom stays out,
            // because it moves anchors but does not resize the text.
            const double textPixelRatio =
                std::exp2(tile.tile.id.overscaledZ - tile.id.canonical.z) * 512.0 / 8192.0;
            for (const SymbolInstance& instance : data.bucket.get().instances) {
                if (instance.textCollision.boxes.empty()) {
                    continue;
                }
                const auto& m = tile.matrix;
                const Point<float> a = instance.anchor.point;
                // Position as a fraction of the world's width. With 8 tiles across, tile 4 and an
                // anchor at 4096 give 4.5 / 8 = 0.5625, which becomes longitude 22.5 below.
                const double worldX = (double(tile.id.absoluteX()) + a.x / 8192.0) / tiles;
                const double worldY = (tile.id.canonical.y + a.y / 8192.0) / tiles;
                // The matrix is stored by columns and the anchor has z = 0, so the third column
                // drops out. Dividing by this w gives clip coordinates from -1 to 1.
                const double pw = m[3] * a.x + m[7] * a.y + m[15];
                // Clip x of 0 is the middle of the view: 512 pixels, or 612 on the grid with the
                // padding.
                const double x = ((m[0] * a.x + m[4] * a.y + m[12]) / pw + 1) / 2 * width + padding;
                // Clip y points up and grid y points down, hence the subtraction from 1.
                const double y = (1 - (m[1] * a.x + m[5] * a.y + m[13]) / pw) / 2 * height + padding;
                const CollisionBox& b = instance.textCollision.boxes.front();
                // The latitude undoes the Mercator projection: worldY 0.5 is the equator, worldY 0
                // is about 85.05 degrees north.
                result.push_back({instance.key,
                                  worldX * 360 - 180,
                                  std::atan(std::sinh(M_PI * (1 - 2 * worldY))) * 180 / M_PI,
                                  instance.crossTileId,
                                  {float(x + b.x1 * textPixelRatio), float(y + b.y1 * textPixelRatio),
                                   float(x + b.x2 * textPixelRatio), float(y + b.y2 * textPixelRatio)}});
            }
        }
        return result;
    }

    // Used both for the size of the state and for the projection in labels(); the two must agree
    // or the boxes miss the placed ones.
    static constexpr double width = 1024;
    static constexpr double height = 768;
    // Distance from the grid's origin to the view's. It has to equal the margin the collision
    // index puts around the view, as labels() boxes are tested against that grid.
    static constexpr double padding = 100;

private:
    // Builds the input of one frame and moves the clock on by 400 ms. The same source and layer
    // objects go in each time, so between frames just the time and the view differ.
    std::shared_ptr<UpdateParameters> frame() {
        time_ += std::chrono::milliseconds(400);
        const std::string demo = test::demoMBTilesPath();
        // The fonts directory is a sibling of the data directory: "/x/data/a.mbtiles" leads to
        // "/x/fonts/...".
        const std::string fonts = demo.substr(0, demo.rfind("/data/")) + "/fonts/{fontstack}/{range}.pbf";
        return std::make_shared<UpdateParameters>(
            UpdateParameters{.styleLoaded = true,
                             .mode = MapMode::Continuous,
                             .pixelRatio = 1.0f,
                             .timePoint = time_,
                             .transformState = state_,
                             .glyphURL = "file://" + fonts,
                             .spriteLoaded = true,
                             .light = std::make_shared<const style::Light::Impl>(),
                             .images = std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(),
                             .sources = std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(
                                 std::vector<Immutable<style::Source::Impl>>{source_}),
                             .layers = std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(
                                 std::vector<Immutable<style::Layer::Impl>>{labels_.baseImpl}),
                             .fileSource = fileSource_,
                             .parentPrefetchDepth = 4,
                             .crossSourceCollisions = true});
    }

    // Declared first because the atlas and the orchestrator are built from its context and thread
    // pool, and must be destroyed before it.
    test::RecordingBackend backend_;
    std::shared_ptr<FileSource> fileSource_ = FileSourceManager::get()->getFileSource(
        FileSourceType::ResourceLoader, ResourceOptions(), ClientOptions());
    std::shared_ptr<gfx::DynamicTextureAtlas> atlas_ =
        std::make_shared<gfx::DynamicTextureAtlas>(backend_.getContext(), 4096);
    RenderOrchestrator orchestrator_{true, backend_.getThreadPool()};
    std::shared_ptr<style::TileSource::Impl> source_ =
        std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, "demo", 512);
    style::SymbolLayer labels_{"labels", "demo"};
    TransformState state_;
    // Simulated time, moved on by frame() and placeAt alone, so frame times do not depend on how
    // fast the machine runs.
    TimePoint time_{std::chrono::seconds(1)};
};

struct PlacedBox {
    std::uint16_t group;
    CollisionIndex::Grid::Box box;
};

// Collects the boxes of the whole grid, ordered by their corners. A box reported more than once is
// kept once; otherwise it would be compared with its own copy and read as an overlap.
std::vector<PlacedBox> placedBoxes(const Placement& placement) {
    const auto& grid = placement.getCollisionIndex().getCollisionGrid();
    std::map<std::array<float, 4>, PlacedBox> unique;
    grid.query({0, 0, grid.width(), grid.height()}, [&](const IndexedSubfeature& key, const auto& box) {
        unique.emplace(std::array{box.x1, box.y1, box.x2, box.y2}, PlacedBox{key.collisionGroupId, box});
        return false;
    });
    std::vector<PlacedBox> boxes;
    for (const auto& [corners, placed] : unique) {
        boxes.push_back(placed);
    }
    return boxes;
}

// Ten views on one map, so all but the first are placed on top of an earlier placement rather than
// from nothing.
TEST(DemoLabelPlacement, PlacedLabelsOfOneGroupNeverOverlap) {
    DemoLabels demo;
    for (const double zoom : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        for (const double bearing : {0.0, 45.0}) {
            const auto placement = demo.placeAt(zoom, bearing);
            ASSERT_NE(placement, nullptr);
            // Guards against an empty placement, in which no pair could overlap and the test would
            // pass without checking anything.
            std::size_t shown = 0;
            for (const auto& [id, decision] : placement->getPlacements()) {
                shown += decision.text ? 1 : 0;
            }
            const auto boxes = placedBoxes(*placement);
            EXPECT_GT(shown, 0u) << zoom << " " << bearing;
            EXPECT_GE(boxes.size(), 1u);
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    const auto& a = boxes[i].box;
                    const auto& b = boxes[j].box;
                    // Strict comparisons: boxes that merely share an edge, such as one ending at x
                    // = 50 and one starting there, do not overlap.
                    const bool overlap = a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
                    EXPECT_FALSE(boxes[i].group == boxes[j].group && overlap)
                        << "zoom " << zoom << " bearing " << bearing << ": " << a.x1 << "," << a.y1 << " "
                        << b.x1 << "," << b.y1;
                }
            }
        }
    }
}

TEST(DemoLabelPlacement, PanningOnePixelKeepsEveryDecisionInsideTheView) {
    DemoLabels demo;
    // At zoom 3 the world is 512 * 8 = 4096 pixels wide, so the one pixel pan below is 360 / 4096,
    // about 0.088 degrees.
    const double zoom = 3;
    const auto before = placedBoxes(*demo.placeAt(zoom, 0));
    // One pixel east: everything moves one pixel left.
    const auto placement = demo.placeAt(zoom, 0, 10 + 360.0 / (512 * std::exp2(zoom)));
    const auto after = placedBoxes(*placement);
    const auto& grid = placement->getCollisionIndex().getCollisionGrid();
    // A box at the rim may be in the grid in just one of the two views. The sides get two pixels
    // of margin because the pan shifts boxes by one pixel in x and not in y.
    auto inside = [&](const CollisionIndex::Grid::Box& b) {
        return b.x1 > 2 && b.y1 > 1 && b.x2 < grid.width() - 2 && b.y2 < grid.height() - 1;
    };
    auto near = [](const CollisionIndex::Grid::Box& a, const CollisionIndex::Grid::Box& b, float dx) {
        return std::abs(a.x1 + dx - b.x1) < 0.05f && std::abs(a.y1 - b.y1) < 0.05f &&
               std::abs(a.x2 + dx - b.x2) < 0.05f && std::abs(a.y2 - b.y2) < 0.05f;
    };
    auto found = [&](const std::vector<PlacedBox>& list, const CollisionIndex::Grid::Box& box, float dx) {
        return std::any_of(list.begin(), list.end(),
                           [&](const PlacedBox& p) { return near(box, p.box, dx); });
    };
    std::size_t compared = 0;
    // A box with x1 = 300 before the pan must be found at 299 after it.
    for (const PlacedBox& p : before) {
        if (inside(p.box)) {
            ++compared;
            EXPECT_TRUE(found(after, p.box, -1)) << p.box.x1 << "," << p.box.y1;
        }
    }
    // The reverse direction catches labels that appear only after the pan, which the first loop
    // cannot see.
    for (const PlacedBox& p : after) {
        if (inside(p.box)) {
            EXPECT_TRUE(found(before, p.box, 1)) << p.box.x1 << "," << p.box.y1;
        }
    }
    EXPECT_GT(compared, 10u);
}

TEST(DemoLabelPlacement, ZoomingInKeepsTheIdsOfShownLabelsAndShowsThoseStillFree) {
    DemoLabels demo;
    std::vector<DemoLabels::Label> before;
    std::shared_ptr<const Placement> previous;
    // An id the placement has no decision for counts as hidden.
    auto shown = [](const Placement& placement, std::uint32_t id) {
        const auto found = placement.getPlacements().find(id);
        return found != placement.getPlacements().end() && found->second.text;
    };
    auto ascii = [](const std::u16string& text) {
        std::string name;
        for (const char16_t c : text) {
            name.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        return name;
    };
    std::size_t kept = 0;
    std::size_t uncovered = 0;
    // Hidden inside the view, each under a placed box.
    std::size_t covered = 0;
    // Half steps are exact in binary, so zoom 5 is reached. In the first round `before` is empty,
    // and `previous`, still null, is not touched.
    for (double zoom = 1; zoom <= 5; zoom += 0.5) {
        const auto placement = demo.placeAt(zoom, 0);
        ASSERT_NE(placement, nullptr);
        const auto after = demo.labels();
        const auto& grid = placement->getCollisionIndex().getCollisionGrid();
        // A pixel at the zoom before: anchors of one feature in a tile and in its children lie
        // within a fraction of it.
        const double near = 360 / (512 * std::exp2(zoom - 0.5));
        // Follows just the labels shown one step earlier. At zoom 3.5 the previous zoom is 3, so a
        // match may lie up to about 0.088 degrees away on either axis.
        for (const DemoLabels::Label& label : before) {
            if (!shown(*previous, label.id)) {
                continue;
            }
            for (const DemoLabels::Label& now : after) {
                // Ids cannot serve to find the label again, as their being equal is what is
                // tested; text and position do it instead.
                if (now.text != label.text || std::abs(now.longitude - label.longitude) > near ||
                    std::abs(now.latitude - label.latitude) > near) {
                    continue;
                }
                const std::string name = ascii(now.text);
                const auto& b = now.box;
                // A pixel of margin on each side, as the box is projected here apart from the
                // placement.
                const bool inView = b.x1 > DemoLabels::padding + 1 && b.y1 > DemoLabels::padding + 1 &&
                                    b.x2 < DemoLabels::padding + DemoLabels::width - 1 &&
                                    b.y2 < DemoLabels::padding + DemoLabels::height - 1;
                if (shown(*placement, now.id)) {
                    ++kept;
                    EXPECT_EQ(now.id, label.id) << name << " at zoom " << zoom;
                    // The box projected here is the one placed.
                    EXPECT_TRUE(!inView || grid.hitTest({b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1})) << name;
                    continue;
                }
                // Hidden: something placed must cover it, unless it left the view.
                covered += inView ? 1 : 0;
                // Grown by a pixel, while the check of a shown label shrinks its box by one: small
                // rounding differences then neither hide a neighbour that touches nor count one as
                // a hit.
                if (inView && !grid.hitTest({b.x1 - 1, b.y1 - 1, b.x2 + 1, b.y2 + 1})) {
                    ++uncovered;
                    ADD_FAILURE() << name << " hidden at zoom " << zoom << " though nothing covers " << b.x1
                                  << "," << b.y1 << " " << b.x2 << "," << b.y2;
                }
            }
        }
        // Labels and placement move on together, because the ids in `before` are looked up in
        // `previous`.
        before = after;
        previous = placement;
    }
    // The lower bounds show that both branches really ran: labels stayed visible, and some were
    // hidden by others.
    EXPECT_GT(kept, 100u);
    EXPECT_GT(covered, 0u);
    EXPECT_EQ(uncovered, 0u);
}

} // namespace
