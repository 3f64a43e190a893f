/*
 * Supplies a Tile without real data, so that tests can drive code that holds tiles by setting its
 * state and reading back the calls it received.
 */
#pragma once

#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr::test {

// A tile whose loading flags the test sets, and which records what the render side told it.
class StubTile final : public Tile {
public:
    explicit StubTile(OverscaledTileID id_, TileObserver* observer_ = nullptr, std::string source = "source")
        : Tile(Kind::Geometry, id_, std::move(source), observer_) {}

    // Each call makes a new, plain TileRenderData owned by the caller.
    std::unique_ptr<TileRenderData> createRenderData() override { return std::make_unique<TileRenderData>(); }
    void cancel() override { ++cancelled; }
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return true; }
    void setNecessity(TileNecessity value) override { necessity = value; }
    void setFeatureState(const FeatureStates& states) override { featureStates = states; }
    bool holdForFade() const override { return hold; }
    void setMask(TileMask&& value) override { mask = std::move(value); }

    // Sets both flags together; setRenderable changes one alone, for a tile that can be drawn
    // without being loaded.
    void setLoaded(bool value = true) {
        loaded = value;
        renderable = value;
    }
    void setRenderable(bool value) { renderable = value; }
    void setPending(bool value) { pending = value; }

    int cancelled = 0;
    bool hold = false;
    // The optionals stay empty until the matching setter is called, so a test can tell no call
    // from a call with a default value.
    std::optional<TileNecessity> necessity;
    std::optional<FeatureStates> featureStates;
    std::optional<TileMask> mask;
};

} // namespace vlr::test
