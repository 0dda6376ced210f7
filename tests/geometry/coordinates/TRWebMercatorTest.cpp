/*
 * Checks the Web Mercator conversion both ways, first against places whose map points are known,
 * then by sending a grid of coordinates to map points and back. The known places test each
 * direction on its own, so two errors that cancel out in a round trip still show.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/coordinates/TRWebMercator.h"

namespace {

constexpr double W = 268435456.0;
// The latitude at which the square Mercator world ends.
constexpr double mercatorLimit = 85.05112877980659;

TEST(TRWebMercator, KnownPlaces) {
    struct Case {
        double lat, lng, x, y;
    };
    const Case cases[] = {
        {0, 0, W / 2, W / 2},
        {0, -180, 0, W / 2},
        {0, 180, W, W / 2},
        {mercatorLimit, 0, W / 2, 0},
        {-mercatorLimit, 90, 3 * W / 4, W},
        // One tile of zoom 1 south and east of the centre.
        {-66.51326044311186, 90, 3 * W / 4, 3 * W / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lng);
        TRMapPoint p = TRWebMercatorMapPointForCoordinate({c.lat, c.lng});
        EXPECT_NEAR(p.x, c.x, 1e-6);
        // The tolerance is wider than for x because y comes from the nonlinear Mercator latitude
        // formula, while x is linear in longitude: (90 + 180) / 360 * W = 3 * W / 4.
        EXPECT_NEAR(p.y, c.y, 1e-3);
        TRLocationCoordinate back = TRWebMercatorCoordinateForMapPoint({c.x, c.y});
        EXPECT_NEAR(back.latitude, c.lat, 1e-9);
        EXPECT_NEAR(back.longitude, c.lng, 1e-9);
    }
}

TEST(TRWebMercator, RoundTrips) {
    for (double lat = -85; lat <= 85; lat += 8.5) {
        // Steps of 22.5 are exact in binary, so the loop does reach 180 itself.
        for (double lng = -180; lng <= 180; lng += 22.5) {
            TRLocationCoordinate back =
                TRWebMercatorCoordinateForMapPoint(TRWebMercatorMapPointForCoordinate({lat, lng}));
            ASSERT_NEAR(back.latitude, lat, 1e-9);
            ASSERT_NEAR(back.longitude, lng, 1e-9);
        }
    }
}

} // namespace
