#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vlr {

// An entry of a tile's feature index. The names live in the index, so every
// entry has one small fixed size.
struct IndexedSubfeatureView {
    std::size_t index;
    std::size_t sortIndex;
    std::reference_wrapper<const std::string> sourceLayerName;
    std::reference_wrapper<const std::string> bucketLeaderID;
    std::uint32_t bucketInstanceId = 0;
    std::uint16_t collisionGroupId = 0;
};

// An entry that owns its names, for records that outlive the index (the
// symbols' collision boxes). Copies point at their own names.
class IndexedSubfeature : public IndexedSubfeatureView {
public:
    IndexedSubfeature(std::size_t index_, std::string sourceLayerName_, std::string bucketLeaderID_,
                      std::size_t sortIndex_)
        : IndexedSubfeatureView{index_, sortIndex_, sourceLayerNameCopy_, bucketLeaderIDCopy_, 0, 0}
        , sourceLayerNameCopy_(std::move(sourceLayerName_))
        , bucketLeaderIDCopy_(std::move(bucketLeaderID_)) {
        repoint();
    }
    // Stamped with the ids of the bucket and collision group it belongs to.
    IndexedSubfeature(const IndexedSubfeatureView& other, std::uint32_t bucketInstanceId_,
                      std::uint16_t collisionGroupId_)
        : IndexedSubfeatureView{other.index,         other.sortIndex,   sourceLayerNameCopy_,
                                bucketLeaderIDCopy_, bucketInstanceId_, collisionGroupId_}
        , sourceLayerNameCopy_(other.sourceLayerName.get())
        , bucketLeaderIDCopy_(other.bucketLeaderID.get()) {
        repoint();
    }
    IndexedSubfeature(const IndexedSubfeature& other)
        : IndexedSubfeatureView(other)
        , sourceLayerNameCopy_(other.sourceLayerNameCopy_)
        , bucketLeaderIDCopy_(other.bucketLeaderIDCopy_) {
        repoint();
    }
    IndexedSubfeature(IndexedSubfeature&& other) noexcept
        : IndexedSubfeatureView(other)
        , sourceLayerNameCopy_(std::move(other.sourceLayerNameCopy_))
        , bucketLeaderIDCopy_(std::move(other.bucketLeaderIDCopy_)) {
        repoint();
        other.repoint();
    }
    IndexedSubfeature& operator=(const IndexedSubfeature& other) {
        if (this != &other) {
            static_cast<IndexedSubfeatureView&>(*this) = other;
            sourceLayerNameCopy_ = other.sourceLayerNameCopy_;
            bucketLeaderIDCopy_ = other.bucketLeaderIDCopy_;
            repoint();
        }
        return *this;
    }
    IndexedSubfeature& operator=(IndexedSubfeature&& other) noexcept {
        if (this != &other) {
            static_cast<IndexedSubfeatureView&>(*this) = other;
            sourceLayerNameCopy_ = std::move(other.sourceLayerNameCopy_);
            bucketLeaderIDCopy_ = std::move(other.bucketLeaderIDCopy_);
            repoint();
            other.repoint();
        }
        return *this;
    }
    ~IndexedSubfeature() = default;

private:
    void repoint() {
        sourceLayerName = std::cref(sourceLayerNameCopy_);
        bucketLeaderID = std::cref(bucketLeaderIDCopy_);
    }

    std::string sourceLayerNameCopy_;
    std::string bucketLeaderIDCopy_;
};

} // namespace vlr
