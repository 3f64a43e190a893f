/*
 * Fetches one tile's resource in two stages, recorded in resource_.loadingMethod: the constructor
 * asks the cache, and onResponse or setNecessity goes on to loadFromNetwork once the tile is
 * required. request_ is set while an answer is awaited, and the setters read it to decide whether
 * to start, restart or cancel. Answers other than a cache miss end in loadedData, which hands the
 * tile its error or data. Each answer first passes through guarded, which shares a lock and a flag
 * with the destructor.
 */
#pragma once

#include <vlr/tile/tile_loader.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/util/tileset.hpp>

#include <mutex>
#include <stdexcept>
#include <utility>

namespace vlr {

namespace detail {

// Takes the first URL template and the canonical coordinates, so world copies and overscaled
// versions of one canonical tile name the same resource.
inline Resource tileResource(const Tileset& tileset, const TileParameters& parameters,
                             const OverscaledTileID& id) {
    const Resource::TileScheme scheme =
        tileset.scheme == Tileset::Scheme::TMS ? Resource::TileScheme::TMS : Resource::TileScheme::XYZ;
    // A tileset without templates names no resource; the loader refuses it below.
    static const std::string none;
    const std::string& urlTemplate = tileset.tiles.empty() ? none : tileset.tiles.front();
    return Resource::tile(urlTemplate, parameters.pixelRatio, static_cast<std::int32_t>(id.canonical.x),
                          static_cast<std::int32_t>(id.canonical.y), id.canonical.z, scheme,
                          Resource::LoadingMethod::CacheOnly);
}

} // namespace detail

template <typename T>
TileLoader<T>::TileLoader(T& tile, const OverscaledTileID& id, const TileParameters& parameters,
                          const Tileset& tileset)
    : tile_(tile)
    , hasURL_(!tileset.tiles.empty())
    , resource_(detail::tileResource(tileset, parameters, id))
    , fileSource_(parameters.fileSource) {
    if (!hasURL_) {
        tile_.setError(std::make_exception_ptr(std::runtime_error("Tileset has no tile URL template")));
        return;
    }
    if (!fileSource_) {
        tile_.setError(std::make_exception_ptr(std::runtime_error("Can't load tile.")));
        return;
    }
    if (!fileSource_->canServeCacheOnly()) {
        // Only a required tile goes to the network, and a new one is optional.
        return;
    }
    tile_.notifyTileAction(TileAction::RequestedFromCache);
    resource_.loadingMethod = Resource::LoadingMethod::CacheOnly;
    // The callback owns a share of the guard, so the lock and flag outlive the loader; this is
    // used only after guarded has found the flag unset.
    request_ = fileSource_->request(resource_, [this, guard = guard_](Response response) {
        guarded(guard, [&] { onResponse(response); });
    });
}

template <typename T> TileLoader<T>::~TileLoader() {
    {
        // Waits for an answer being handled; later ones see the flag.
        std::unique_lock lock(guard_->mutex);
        guard_->released = true;
    }
    // The flag is already set, so an answer arriving during the cancellation is dropped without
    // touching the loader.
    request_.reset();
}

template <typename T>
template <typename Body>
void TileLoader<T>::guarded(const std::shared_ptr<Guard>& guard, Body&& body) {
    // A failed try leads back to the flag instead of blocking, so an answer that meets the
    // destructor's lock leaves as soon as the flag is set.
    while (!guard->mutex.try_lock_shared()) {
        if (guard->released) {
            return;
        }
    }
    std::shared_lock lock(guard->mutex, std::adopt_lock);
    // The lock may have been won just after the destructor released it. The flag is set under the
    // exclusive lock, so it cannot change while body runs.
    if (guard->released) {
        return;
    }
    body();
}

template <typename T> void TileLoader<T>::setNecessity(TileNecessity necessity) {
    if (necessity == necessity_) {
        return;
    }
    necessity_ = necessity;
    if (necessity_ == TileNecessity::Optional) {
        // Only a network request is cancelled; a cache request runs on, since an optional tile may
        // still use its answer.
        if (resource_.loadingMethod == Resource::LoadingMethod::NetworkOnly && request_) {
            request_.reset();
        }
    } else if (!request_) {
        // With a cache request still running nothing starts here; onResponse reads the new
        // necessity and goes to the network itself.
        loadFromNetwork();
    }
}

template <typename T> void TileLoader<T>::setUpdateParameters(const TileUpdateParameters& parameters) {
    if (parameters == updateParameters_) {
        return;
    }
    updateParameters_ = parameters;
    // The parameters are read in loadFromNetwork, so only a running network request has to start
    // over; otherwise the next one picks them up.
    if (resource_.loadingMethod == Resource::LoadingMethod::NetworkOnly && request_) {
        request_.reset();
        loadFromNetwork();
    }
}

template <typename T> void TileLoader<T>::loadFromNetwork() {
    if (!hasURL_) {
        return;
    }
    if (!fileSource_) {
        tile_.setError(std::make_exception_ptr(std::runtime_error("Can't load tile.")));
        return;
    }
    tile_.notifyTileAction(TileAction::RequestedFromNetwork);
    resource_.loadingMethod = Resource::LoadingMethod::NetworkOnly;
    resource_.minimumUpdateInterval = updateParameters_.minimumUpdateInterval;
    resource_.storagePolicy =
        updateParameters_.isVolatile ? Resource::StoragePolicy::Volatile : Resource::StoragePolicy::Permanent;
    // The running request is cancelled only once the new one is in place.
    std::unique_ptr<AsyncRequest> previous = std::move(request_);
    request_ = fileSource_->request(resource_, [this, guard = guard_](Response response) {
        guarded(guard, [&] { onNetworkResponse(response); });
    });
    previous.reset();
}

template <typename T> void TileLoader<T>::onResponse(const Response& response) {
    request_.reset();
    tile_.setTriedOptional();
    // A cache miss is no error for the tile. Whatever the answer carried is kept in the prior
    // fields, so that the network request can revalidate against it.
    if (response.error && response.error->reason == Response::Error::Reason::NotFound) {
        resource_.priorModified = response.modified;
        resource_.priorExpires = response.expires;
        resource_.priorEtag = response.etag;
        resource_.priorData = response.data;
    } else {
        loadedData(response, false);
    }
    // This also follows a cache hit or a cache error: a required tile goes to the network whatever
    // the cache said.
    if (necessity_ == TileNecessity::Required) {
        loadFromNetwork();
    }
}

template <typename T> void TileLoader<T>::onNetworkResponse(const Response& response) {
    request_.reset();
    loadedData(response, true);
}

template <typename T> void TileLoader<T>::loadedData(const Response& response, bool fromNetwork) {
    // Not found passes as an answer without an error, so the tile still gets its setData call
    // below.
    if (response.error && response.error->reason != Response::Error::Reason::NotFound) {
        tile_.setError(std::make_exception_ptr(std::runtime_error(response.error->message)));
        tile_.notifyTileAction(TileAction::Error);
        return;
    }
    tile_.notifyTileAction(fromNetwork ? TileAction::LoadFromNetwork : TileAction::LoadFromCache);
    // The tile keeps the data it has: only the times move on, and the prior etag and modification
    // time stay for the next request.
    if (response.notModified) {
        resource_.priorExpires = response.expires;
        tile_.modified = response.modified;
        tile_.expires = response.expires;
        return;
    }
    resource_.priorModified = response.modified;
    resource_.priorExpires = response.expires;
    resource_.priorEtag = response.etag;
    tile_.modified = response.modified;
    tile_.expires = response.expires;
    // Comes last, so that the tile's times are already current when setData runs. An answer marked
    // as having no content reaches the tile as null.
    tile_.setData(response.noContent ? nullptr : response.data);
}

} // namespace vlr
