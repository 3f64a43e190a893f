/*
 * Hands out identities from an atomic counter; relaxed ordering still keeps concurrent draws
 * distinct.
 */
#include <vlr/util/unique_identity.hpp>

#include <atomic>

namespace vlr::util {

namespace {
std::atomic<UniqueIdentity> identityCounter{1};
} // namespace

UniqueIdentity makeUniqueIdentity() {
    return identityCounter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace vlr::util
