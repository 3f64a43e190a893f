#include "support/demo_data.hpp"
#include "support/recording_backend.hpp"
#include "support/test_support.hpp"

#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/render_orchestrator.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/text/placement.hpp>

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
    DemoLabels() {
        source_->tileset =
            Tileset({"mbtiles://" + test::demoMBTilesPath() + "?file={x}/{y}/{z}.pbf"}, {0, 5});
        labels_.setSourceLayer("places");
        EXPECT_EQ(test::setJSON(labels_, "text-field", R"(["get", "name"])"), std::nullopt);
        EXPECT_EQ(test::setJSON(labels_, "text-font", R"(["DejaVu Sans"])"), std::nullopt);
        state_.setSize({1024, 768});
    }

    // Frames until the view is loaded and placed; the placement of the last frame.
    std::shared_ptr<const Placement> placeAt(double zoom, double bearingDegrees, double longitude = 10) {
        state_.setLatLngZoom(LatLng(45, longitude), zoom);
        state_.setBearing(bearingDegrees * M_PI / 180);
        bool loaded = false;
        EXPECT_TRUE(test::waitFor([&] {
            auto tree = orchestrator_.createRenderTree(frame(), atlas_);
            loaded = tree && tree->getParameters().loaded;
            return loaded;
        }));
        // One more frame places what the last one loaded.
        time_ += std::chrono::seconds(1);
        orchestrator_.createRenderTree(frame(), atlas_);
        return orchestrator_.getPlacement();
    }

private:
    std::shared_ptr<UpdateParameters> frame() {
        time_ += std::chrono::milliseconds(400);
        const std::string demo = test::demoMBTilesPath();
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
    TimePoint time_{std::chrono::seconds(1)};
};

struct PlacedBox {
    std::uint16_t group;
    CollisionIndex::Grid::Box box;
};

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

TEST(DemoLabelPlacement, PlacedLabelsOfOneGroupNeverOverlap) {
    DemoLabels demo;
    for (const double zoom : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        for (const double bearing : {0.0, 45.0}) {
            const auto placement = demo.placeAt(zoom, bearing);
            ASSERT_NE(placement, nullptr);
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
    const double zoom = 3;
    const auto before = placedBoxes(*demo.placeAt(zoom, 0));
    // One pixel east: everything moves one pixel left.
    const auto placement = demo.placeAt(zoom, 0, 10 + 360.0 / (512 * std::exp2(zoom)));
    const auto after = placedBoxes(*placement);
    const auto& grid = placement->getCollisionIndex().getCollisionGrid();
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
    for (const PlacedBox& p : before) {
        if (inside(p.box)) {
            ++compared;
            EXPECT_TRUE(found(after, p.box, -1)) << p.box.x1 << "," << p.box.y1;
        }
    }
    for (const PlacedBox& p : after) {
        if (inside(p.box)) {
            EXPECT_TRUE(found(before, p.box, 1)) << p.box.x1 << "," << p.box.y1;
        }
    }
    EXPECT_GT(compared, 10u);
}

} // namespace
