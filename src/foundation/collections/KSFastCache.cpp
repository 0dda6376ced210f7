/*
 * Turns a cache item's status byte into a short display name, with "Invalid" for values outside
 * the named statuses.
 */
#include "foundation/collections/KSFastCache.h"

namespace ks_detail {

std::string cacheStatusName(uint8_t status) {
    switch (status) {
    case KSCacheItemStatusUnuse:
        return "Unuse";
    case KSCacheItemStatusUse:
        return "Use";
    case KSCacheItemStatusNotAvailable:
        return "N/A";
    default:
        return "Invalid";
    }
}

} // namespace ks_detail
