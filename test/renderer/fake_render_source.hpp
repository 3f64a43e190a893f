#pragma once

#include "renderer/stub_tile.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <memory>
#include <vector>

namespace vlr::test {

// A render source whose tiles the test lays out by hand: one stub tile per id.
class FakeRenderSource final : public RenderSource {
public:
    explicit FakeRenderSource(std::string id = "source")
        : RenderSource(std::make_shared<const style::TileSource::Impl>(style::SourceType::Vector,
                                                                       std::move(id), 512)) {}

    void setTiles(const std::vector<OverscaledTileID>& ids) {
        auto storage = std::make_shared<std::vector<RenderTile>>();
        std::vector<std::unique_ptr<StubTile>> tiles;
        for (const auto& id : ids) {
            tiles.push_back(std::make_unique<StubTile>(id));
        }
        for (const auto& tile : tiles) {
            storage->emplace_back(tile->id.toUnwrapped(), *tile);
        }
        auto list = std::make_shared<std::vector<std::reference_wrapper<const RenderTile>>>(storage->begin(),
                                                                                            storage->end());
        tiles_.push_back(std::move(tiles));
        storage_ = std::move(storage);
        list_ = std::move(list);
    }

    // Lists the same tiles anew with their render data moved over, as the next frame's prepare
    // does; the earlier list stays alive.
    void relist() {
        auto storage = std::make_shared<std::vector<RenderTile>>();
        for (const RenderTile& tile : *storage_) {
            storage->emplace_back(tile.id, tile.tile);
            storage->back().renderData = std::move(const_cast<RenderTile&>(tile).renderData);
        }
        earlierStorage_.push_back(std::move(storage_));
        list_ = std::make_shared<std::vector<std::reference_wrapper<const RenderTile>>>(storage->begin(),
                                                                                        storage->end());
        storage_ = std::move(storage);
    }

    // Gives the i-th tile of the last layout the render data its layers draw from.
    void setRenderData(std::size_t i, std::unique_ptr<TileRenderData> data) {
        const_cast<RenderTile&>((*storage_)[i]).renderData = std::move(data);
    }

    bool isLoaded() const override { return loaded; }
    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool, const SourceUpdateParameters&) override {
        baseImpl = std::move(impl);
        enabled = needsRendering;
        lastLayers = layers.size();
        ++updates;
    }
    std::unique_ptr<RenderItem> createRenderItem() override { return nullptr; }
    void prepare(const SourcePrepareParameters&) override { ++prepares; }
    void updateFadingTiles() override {}
    bool hasFadingTiles() const override { return false; }
    RenderTiles getRenderTilesWithoutFading() const override { return list_; }
    RenderTiles getRenderTilesSortedByRotatedY() const override { return list_; }
    // Gives the tiles of the last layout the matrices a frame of the state gives them.
    void setMatrices(const TransformState& state) {
        mat4 projection;
        state.getProjMatrix(projection);
        for (const RenderTile& tile : *storage_) {
            matrix::multiply(const_cast<RenderTile&>(tile).matrix, projection, state.matrixFor(tile.id));
        }
    }
    RenderTileStorage getRenderTiles() const override {
        return storage_ ? storage_ : RenderSource::getRenderTiles();
    }
    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>&, const TransformState&,
                                          const std::unordered_map<std::string, const RenderLayer*>&,
                                          const FeatureQueryOptions&, const mat4&) const override {
        return {};
    }
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions&) const override { return {}; }
    void reduceMemoryUse() override {}
    void dumpDebugLogs() const override {}
    const ImageSourceRenderData* getImageRenderData() const override { return imageData; }
    std::uint8_t getMaxZoom() const override { return maxZoom; }

    bool loaded = true;
    // What an image source would hand its layers this frame.
    const ImageSourceRenderData* imageData = nullptr;
    std::uint8_t maxZoom = 15;
    int updates = 0;
    int prepares = 0;
    std::size_t lastLayers = 0;

private:
    // Earlier tiles stay alive: the layer may still hold references into an older list.
    std::vector<std::vector<std::unique_ptr<StubTile>>> tiles_;
    RenderTileStorage storage_;
    std::vector<RenderTileStorage> earlierStorage_;
    RenderTiles list_;
};

} // namespace vlr::test
