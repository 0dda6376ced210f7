// The readers of the AutoNavi web service's JSON answers: the first byte
// picks the answer's kind (directions by travel mode with or without
// alternatives, place search, geocoding, reverse geocoding), the rest is the
// answer. Oracles: the handler runs exactly once; an error never comes with
// results; a reader never hands over more routes than asked for, and every
// route ends with its arrival step; geocoding answers at most one place.
#include <cstring>
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserPlacemark.h"

namespace {

void checkRoutes(uint8_t kind, const std::shared_ptr<const platform::Bytes>& data) {
    TRGeoQueryTravelMode mode = TRGeoQueryTravelMode(kind % 4 + 1);
    bool alternatives = (kind & 4) != 0;
    int calls = 0;
    TRAutoNavGeoQuery::readDirectionsAnswer(
        data, KSError(), mode, alternatives, mode == TRGeoQueryTravelModeBicycling ? 4 : 3,
        [&](std::optional<TRGeoQueryRoutes> routes, TRGeoQueryStatus status, const KSError& error) {
            ++calls;
            FUZZ_CHECK(!(error && routes));
            FUZZ_CHECK(status == TRGeoQueryStatusSuccess ||
                       status == TRGeoQueryStatusServiceError ||
                       status == TRGeoQueryStatusCommonError);
            if (!routes)
                return;
            FUZZ_CHECK(status == TRGeoQueryStatusSuccess);
            FUZZ_CHECK(routes->size() <= (alternatives ? 3u : 1u));
            for (const auto& route : *routes) {
                FUZZ_CHECK(route && route->steps().size() >= 2);
                FUZZ_CHECK(route->steps().back()->annotationType() == TRAnnotationTypeRouteEnd);
                FUZZ_CHECK(route->steps().front()->annotationType() == TRAnnotationTypeRouteStart);
            }
        });
    FUZZ_CHECK(calls == 1);
}

void checkPlaces(uint8_t kind, const std::shared_ptr<const platform::Bytes>& data) {
    int calls = 0;
    auto handler = [&](std::optional<TRGeoQueryPlacemarks> places, TRGeoQueryStatus status,
                       const KSError& error) {
        ++calls;
        FUZZ_CHECK(!(error && places));
        if (places && kind % 3 != 0)
            FUZZ_CHECK(places->size() <= 1);
        if (places && status == TRGeoQueryStatusSuccess) {
            for (const auto& place : *places)
                FUZZ_CHECK(place && place->annotationType() == TRAnnotationTypeSearchResult);
        }
    };
    switch (kind % 3) {
    case 0:
        TRAutoNavGeoQuery::readPlaceSearchAnswer(data, KSError(), handler);
        break;
    case 1:
        TRAutoNavGeoQuery::readGeocodeAnswer(data, KSError(), (kind & 4) != 0, handler);
        break;
    default:
        TRAutoNavGeoQuery::readReverseGeocodeAnswer(
            data, KSError(), {{39.9, 116.4}, TRCoordinateTypeGCJ02}, handler);
        break;
    }
    FUZZ_CHECK(calls == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    uint8_t kind = data[0];
    auto answer = std::make_shared<const platform::Bytes>(data + 1, data + size);
    if (kind & 8)
        checkPlaces(kind, answer);
    else
        checkRoutes(kind, answer);
    return 0;
}
