#pragma once

#include <vlr/storage/offline_region_definition.hpp>
#include <vlr/storage/response.hpp>

#include <cstdint>
#include <vector>

namespace vlr {

// The application's bytes, stored unchanged.
using OfflineRegionMetadata = std::vector<std::uint8_t>;

enum class OfflineRegionDownloadState : std::uint8_t {
    Inactive = 0,
    Active = 1,
};

// Progress of a region; completed counts include its tiles, sizes are stored bytes.
struct OfflineRegionStatus {
    OfflineRegionDownloadState downloadState = OfflineRegionDownloadState::Inactive;
    std::uint64_t completedResourceCount = 0;
    std::uint64_t completedResourceSize = 0;
    std::uint64_t completedTileCount = 0;
    std::uint64_t requiredTileCount = 0;
    std::uint64_t completedTileSize = 0;
    std::uint64_t requiredResourceCount = 0;
    bool requiredResourceCountIsPrecise = false;
};

// A stored region: its row id, definition and metadata.
class OfflineRegion {
public:
    OfflineRegion(std::int64_t id_, OfflineRegionDefinition definition_, OfflineRegionMetadata metadata_)
        : id(id_)
        , definition(std::move(definition_))
        , metadata(std::move(metadata_)) {}

    std::int64_t id;
    OfflineRegionDefinition definition;
    OfflineRegionMetadata metadata;
};

// Told of a download's progress, on the database thread.
class OfflineRegionObserver {
public:
    virtual ~OfflineRegionObserver() = default;

    virtual void statusChanged(OfflineRegionStatus) {}
    virtual void responseError(Response::Error) {}
    virtual void tileCountLimitExceeded(std::uint64_t /*limit*/) {}
};

} // namespace vlr
