/*
 * Passes what its owner sends straight to the reporting methods of the base class, which decide
 * about delivery; a single fix travels as a batch of one.
 */
#include "location/source/TRScriptedLocationSource.h"

#include <utility>

std::shared_ptr<TRScriptedLocationSource> TRScriptedLocationSource::create() {
    // The constructor is protected, so make_shared cannot reach it.
    return std::shared_ptr<TRScriptedLocationSource>(new TRScriptedLocationSource());
}

void TRScriptedLocationSource::sendLocation(const TRLocationFix& location) {
    reportLocations({location});
}

void TRScriptedLocationSource::sendLocations(std::vector<TRLocationFix> locations) {
    reportLocations(std::move(locations));
}

void TRScriptedLocationSource::sendHeading(const TRLocationHeading& heading) {
    reportHeading(heading);
}

void TRScriptedLocationSource::sendErrorCode(TRLocationErrorCode code) {
    reportErrorCode(code);
}
