#pragma once

#include <vlr/actor/actor.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/actor/scheduler.hpp>
#include <vlr/tile/image_tile_worker.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_loader.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace vlr {

class Tileset;
struct TileParameters;

// A tile whose data is one image: its loader fetches the bytes, its worker decodes them into one
// bucket on the background pool, so that the render thread never decodes an image. Each parse
// carries a new correlation id; every answer replaces the bucket, but only the answer to the
// latest ends the pending state. The raster and raster-DEM tiles take their shape from it.
// Render thread; the worker shares nothing with it but the bytes and the bucket, handed over whole.
template <class BucketT> class ImageTile : public Tile {
public:
    ~ImageTile() override;

    std::unique_ptr<TileRenderData> createRenderData() override;
    void setNecessity(TileNecessity necessity) override;
    void setUpdateParameters(const TileUpdateParameters& parameters) override;
    void cancel() override;
    bool layerPropertiesUpdated(const Immutable<EvaluatedLayer>&) override { return bucket_ != nullptr; }
    void setMask(TileMask&& mask) override;

    // From the loader.
    void setError(std::exception_ptr error);
    void setTriedOptional();
    // Null bytes make an empty tile; dropped once the tile is obsolete.
    void setData(const std::shared_ptr<const std::string>& data);

    // From the worker.
    void onParsed(std::shared_ptr<BucketT> bucket, std::uint64_t correlationID);
    void onError(std::exception_ptr error, std::uint64_t correlationID);

    const std::shared_ptr<BucketT>& getBucket() const { return bucket_; }
    const Resource& getResource() const { return loader_.getResource(); }
    bool isObsolete() const { return obsolete_; }

protected:
    ImageTile(Kind kind, const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
              const Tileset& tileset, TileObserver* observer);

    // After a parse's bucket replaced the held one, before the observer hears of it.
    virtual void bucketReplaced() {}

    std::shared_ptr<BucketT> bucket_;

private:
    SchedulerHandle threadPool_;
    std::shared_ptr<Mailbox> mailbox_;
    Actor<ImageTileWorker<BucketT>> worker_;
    std::uint64_t correlationID_ = 0;
    const ImageTileDecoding decoding_;
    std::atomic<bool> obsolete_{false};
    // Last, so that it asks for nothing before the tile can take the answer, and stops its
    // request first when the tile goes.
    TileLoader<ImageTile> loader_;
};

} // namespace vlr
