/*
 * Failure paths of the queue template: a full queue throws, while a failed allocation is only
 * logged.
 */
#include "foundation/collections/KSCircularQueue.h"

namespace ks_detail {

void raiseCircularQueueFull() {
    throw KSException(KSCircularQueueFullFillException,
                      "_count reached capacity in KSCircularQueue");
}

// Returns normally, so setCapacity leaves the old buffer in place.
void logCircularQueueAllocationFailed(uint64_t from, uint64_t to) {
    KSLogError("Memory allocation for Circular queue failed, from %lu to %lu", from, to);
}

} // namespace ks_detail
