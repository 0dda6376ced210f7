/*
 * Builds routes of known shape: points are laid out by distance and direction, turned into
 * coordinate lists and fed to a TRUserDirectionRoute. pointsAlong() makes the points of a leg with
 * toward(), and routeOfLegs() adds a step for each leg and then closes the route. Azimuths are in
 * radians from north, with east at pi / 2, and distances are in metres.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Bundle.h"

namespace route_test {

inline constexpr TRLocationCoordinate kStart{0.5, 10};

inline TRLocationCoordinate toward(TRLocationCoordinate from, double azimuth, double meters) {
    return TRCoordinateAtDistanceAndAzimuth(from, azimuth, meters);
}
inline TRLocationCoordinate east(TRLocationCoordinate from, double meters) {
    return toward(from, M_PI / 2, meters);
}
inline TRLocationCoordinate north(TRLocationCoordinate from, double meters) {
    return toward(from, 0, meters);
}

inline std::shared_ptr<TRCoordinateList> listOf(const std::vector<TRLocationCoordinate>& points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

// Points every `spacing` metres from `from` along the azimuth, both ends
// included.
inline std::vector<TRLocationCoordinate> pointsAlong(TRLocationCoordinate from, double azimuth,
                                                     double meters, double spacing = 100) {
    // Each point is measured from the start and not from the point before, so errors do not add
    // up. The count is rounded to whole spacings: 1000 m at 100 gives 11 points, and 250 m gives
    // 4, the last at 300 m.
    std::vector<TRLocationCoordinate> points;
    int count = int(std::lround(meters / spacing));
    for (int i = 0; i <= count; ++i)
        points.push_back(toward(from, azimuth, spacing * i));
    return points;
}

template <typename Step = TRMapDirectionStepAnnotation>
std::shared_ptr<Step> stepAt(TRLocationCoordinate where, TRAnnotationType type, int32_t index,
                             const char* title = nullptr) {
    auto step = std::make_shared<Step>();
    step->setRecordCoordinateRecordType(where, TRCoordinateTypeReal);
    step->setAnnotationType(type);
    step->setIndexInRoute(index);
    // A null title is left unset, since a std::string cannot be made from a null pointer.
    if (title)
        step->setTitle(std::string(title));
    return step;
}

// A route built as a directions reader builds it: a step per leg (its
// points), then the arrival step at the last point unless told otherwise.
template <typename Step = TRMapDirectionStepAnnotation>
std::shared_ptr<TRUserDirectionRoute>
routeOfLegs(const std::vector<std::vector<TRLocationCoordinate>>& legs, bool arrival = true,
            std::vector<std::shared_ptr<Step>>* steps = nullptr) {
    // Each leg needs at least one point, and an arrival needs at least one leg, because front()
    // and back() read them. Two legs give start step 0, route step 1 and arrival step 2.
    auto route = std::make_shared<TRUserDirectionRoute>();
    int32_t index = 0;
    for (const auto& leg : legs) {
        auto step = stepAt<Step>(
            leg.front(), index == 0 ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep,
            index);
        // The raw pointer comes from a temporary that gives up its hold when this statement ends,
        // so the route has to take what it keeps during the call.
        route->addStepWithCoordinateList(step, listOf(leg).get());
        if (steps)
            steps->push_back(step);
        ++index;
    }
    if (arrival) {
        auto end = stepAt<Step>(legs.back().back(), TRAnnotationTypeRouteEnd, index);
        route->addEndStep(end);
        if (steps)
            steps->push_back(end);
    } else {
        route->endAddingStep();
    }
    return route;
}

inline std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace route_test
