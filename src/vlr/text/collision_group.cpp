/*
 * Gives each source its collision group, made on first request and kept in a map, or one shared
 * group without a predicate when sources may collide.
 */
#include <vlr/text/collision_group.hpp>

namespace vlr {

const CollisionGroup& SourceCollisionGroups::groupFor(const std::string& sourceID) {
    if (crossSourceCollisions_) {
        static const CollisionGroup everything;
        return everything;
    }
    auto it = groups_.find(sourceID);
    if (it == groups_.end()) {
        // Incremented first, so ids start at 1 and 0 stays with the shared group.
        const std::uint16_t id = ++maxGroupID_;
        it = groups_
                 .emplace(sourceID, CollisionGroup{id,
                                                   [id](const IndexedSubfeature& other) {
                                                       return other.collisionGroupId == id;
                                                   }})
                 .first;
    }
    return it->second;
}

} // namespace vlr
