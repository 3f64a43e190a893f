#pragma once

#include <vlr/text/collision_index.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace vlr {

// The boxes a symbol of one source may collide with: with a predicate, only those of its group.
struct CollisionGroup {
    std::uint16_t id = 0;
    CollisionGroupPredicate predicate;
};

// One collision group per source when sources do not collide with one another; one group for all
// when they do.
class SourceCollisionGroups {
public:
    explicit SourceCollisionGroups(bool crossSourceCollisions)
        : crossSourceCollisions_(crossSourceCollisions) {}

    const CollisionGroup& groupFor(const std::string& sourceID);

private:
    std::map<std::string, CollisionGroup> groups_;
    std::uint16_t maxGroupID_ = 0;
    bool crossSourceCollisions_;
};

} // namespace vlr
