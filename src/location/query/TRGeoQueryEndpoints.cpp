/*
 * Keeps one process-wide endpoints record, copied out or replaced whole under one mutex.
 */
#include "location/query/TRGeoQueryEndpoints.h"

#include <mutex>

namespace {

std::mutex& endpointsMutex() {
    // Allocated once and never deleted, so calls during static destruction still work.
    static auto* mutex = new std::mutex;
    return *mutex;
}

TRGeoQueryEndpoints& endpointsRecord() {
    static auto* record = new TRGeoQueryEndpoints;
    return *record;
}

} // namespace

TRGeoQueryEndpoints TRGeoQueryCurrentEndpoints() {
    std::lock_guard lock(endpointsMutex());
    return endpointsRecord();
}

void TRGeoQuerySetEndpoints(const TRGeoQueryEndpoints& endpoints) {
    std::lock_guard lock(endpointsMutex());
    endpointsRecord() = endpoints;
}
