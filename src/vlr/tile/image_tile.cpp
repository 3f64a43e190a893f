/*
 * Takes a tile from fetched bytes to a bucket ready to draw. The loader hands bytes to setData(),
 * which posts them to the worker; the answer returns through the tile's mailbox as onParsed() or
 * onError(), and the observer is told. correlationID_ tells the latest parse from older ones,
 * while obsolete_, set by cancel(), turns away further bytes and buckets.
 */
#include <vlr/tile/image_tile.hpp>

#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/tile/raster_tile_render_data.hpp>
#include <vlr/tile/tile_loader_impl.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/util/tileset.hpp>

namespace vlr {

// The mailbox uses the scheduler current at construction, so the worker's answers run there while
// its parsing runs on the pool. It has to exist before worker_, which receives a reference to it.
template <class BucketT>
ImageTile<BucketT>::ImageTile(Kind kind_, const OverscaledTileID& id_, std::string sourceID_,
                              const TileParameters& parameters, const Tileset& tileset,
                              TileObserver* observer_)
    : Tile(kind_, id_, std::move(sourceID_), observer_)
    , threadPool_(parameters.threadPool)
    , mailbox_(std::make_shared<Mailbox>(*Scheduler::getCurrent()))
    , worker_(*threadPool_.scheduler(), ActorRef<ImageTile>(*this, mailbox_))
    , decoding_{parameters.maxTextureSize, tileset.encoding}
    , loader_(*this, id_, parameters, tileset) {}

template <class BucketT> ImageTile<BucketT>::~ImageTile() {
    // Closes the mailbox before the members go, so no later answer is delivered to a dying tile.
    cancel();
    if (bucket_ && threadPool_) {
        // The task holds the tile's reference, so if it is the last one the bucket is freed on the
        // pool, not on this thread.
        threadPool_.schedule([bucket = std::move(bucket_)] {});
    }
}

template <class BucketT> std::unique_ptr<TileRenderData> ImageTile<BucketT>::createRenderData() {
    return std::make_unique<RasterTileRenderData>(bucket_);
}

template <class BucketT> void ImageTile<BucketT>::setNecessity(TileNecessity necessity) {
    loader_.setNecessity(necessity);
}

template <class BucketT>
void ImageTile<BucketT>::setUpdateParameters(const TileUpdateParameters& parameters) {
    loader_.setUpdateParameters(parameters);
}

template <class BucketT> void ImageTile<BucketT>::cancel() {
    obsolete_ = true;
    if (pending) {
        notifyTileAction(TileAction::Cancelled);
        pending = false;
    }
    mailbox_->close();
}

template <class BucketT> void ImageTile<BucketT>::setMask(TileMask&& mask) {
    if (bucket_) {
        bucket_->setMask(std::move(mask));
    }
}

template <class BucketT> void ImageTile<BucketT>::setError(std::exception_ptr error) {
    loaded = true;
    observer->onTileError(*this, std::move(error));
}

template <class BucketT> void ImageTile<BucketT>::setTriedOptional() {
    triedOptional = true;
    observer->onTileChanged(*this);
}

template <class BucketT> void ImageTile<BucketT>::setData(const std::shared_ptr<const std::string>& data) {
    if (obsolete_) {
        return;
    }
    ++correlationID_;
    // Two calls in a row give ids 1 and 2 but one StartParse. Answer 1 replaces the bucket and
    // leaves the tile pending; answer 2 ends it with one EndParse.
    if (!pending) {
        notifyTileAction(TileAction::StartParse);
    }
    pending = true;
    worker_.self().invoke(&ImageTileWorker<BucketT>::parse, data, correlationID_, decoding_);
}

template <class BucketT>
void ImageTile<BucketT>::onParsed(std::shared_ptr<BucketT> bucket, std::uint64_t correlationID) {
    if (obsolete_) {
        return;
    }
    bucket_ = std::move(bucket);
    bucketReplaced();
    loaded = true;
    if (correlationID == correlationID_) {
        pending = false;
        notifyTileAction(TileAction::EndParse);
    }
    // Null bytes come back as a null bucket, which leaves the tile loaded but not renderable.
    renderable = bucket_ != nullptr;
    observer->onTileChanged(*this);
}

template <class BucketT>
void ImageTile<BucketT>::onError(std::exception_ptr error, std::uint64_t correlationID) {
    loaded = true;
    if (correlationID == correlationID_) {
        pending = false;
        notifyTileAction(TileAction::Error);
    }
    // The bucket stays: a tile that fails to parse again keeps showing its last image.
    observer->onTileError(*this, std::move(error));
}

// The template bodies are in source files, so a further bucket type needs its own instantiations
// here.
template class ImageTile<RasterBucket>;
template class ImageTile<HillshadeBucket>;
template class TileLoader<ImageTile<RasterBucket>>;
template class TileLoader<ImageTile<HillshadeBucket>>;

} // namespace vlr
