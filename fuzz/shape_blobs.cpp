// The stored geometry of rectangles, ellipses (the 32-byte region blob) and
// circles (the 25-byte circle blob) as the item database hands it to the
// shapes. Oracles: what decodes re-encodes to the same bytes (a circle's
// radius may only come back shrunk, to keep it within latitude 85), and any
// other length gives the invalid region; the shapes then build their paths
// and answer hit tests and measures without faults.
#include <cstring>
#include <span>

#include "FuzzSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/shape/TRCircleBlob.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapRectangle.h"

using namespace tervio::fuzz;

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Paths, a hit test and the measures of a shape; only faults matter.
void exercise(const TRMapShape& shape) {
    (void)shape.newPathForBoundingDrawRectSkipPointPointCount({0, 0, 256, 256}, 1, nullptr);
    TRMapRect bounds = shape.boundingMapRectForProjection(TRMapProjectionIDWebMercator);
    if (!TRMapRectIsNull(bounds)) {
        TRMapRect query = TRMapRectMakeWithCenterAndSize(
            {TRMapRectGetMidX(bounds), TRMapRectGetMidY(bounds)}, {64, 64});
        TRMapPoint joint{};
        (void)shape.intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
            query, 1, TRMapProjectionIDWebMercator, &joint, nullptr);
    }
    (void)shape.distanceInMeters();
    (void)shape.areaInSquarMeters();
}

void checkRegionShapes(std::span<const uint8_t> bytes) {
    platform::Bytes input(bytes.begin(), bytes.end());
    TRMapRectangle rectangle;
    rectangle.setCoordinatesWithDataCoordinateType(bytes, TRCoordinateTypeReal);
    TRMapEllipse ellipse;
    ellipse.setCoordinatesWithDataCoordinateType(bytes, TRCoordinateTypeReal);
    if (bytes.size() == 32) {
        FUZZ_CHECK(rectangle.encodedCoordinatesData() == input);
        FUZZ_CHECK(ellipse.encodedCoordinatesData() == input);
    } else {
        platform::Bytes invalid = TRCoordinateRegionEncodeBlob(TRCoordinateRegionInvalid);
        FUZZ_CHECK(rectangle.encodedCoordinatesData() == invalid);
        FUZZ_CHECK(ellipse.encodedCoordinatesData() == invalid);
    }
    exercise(rectangle);
    exercise(ellipse);
}

void checkCircle(std::span<const uint8_t> bytes) {
    TRLocationCoordinate centre;
    double radius = 0;
    bool decoded = TRCircleDecodeData(bytes, &centre, &radius);
    if (decoded) {
        platform::Bytes first(bytes.begin(), bytes.begin() + TRCircleEncodedDataLength);
        FUZZ_CHECK(TRCircleEncodedData(centre, radius) == first);
    }
    auto circle = std::make_shared<TRMapCircle>();
    circle->setCoordinatesWithDataCoordinateType(bytes, TRCoordinateTypeReal);
    if (decoded) {
        TRCoordinate2D kept = circle->recordCenterCoordinate();
        FUZZ_CHECK(sameBits(kept.latlng.latitude, centre.latitude));
        FUZZ_CHECK(sameBits(kept.latlng.longitude, centre.longitude));
        FUZZ_CHECK(sameBits(circle->radiusInMeters(), radius) ||
                   (circle->coordinateList() && circle->radiusInMeters() <= radius * (1 + 1e-12)));
    } else {
        FUZZ_CHECK(circle->recordCenterCoordinate() == TRCoordinate2DInvalid);
        FUZZ_CHECK(circle->radiusInMeters() == 0);
    }
    exercise(*circle);
    TRControlPointArray handles = circle->initialControlPointsForReadOnly(false);
    FUZZ_CHECK(handles.empty() || handles.size() == 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::span<const uint8_t> bytes(data, size);
    checkRegionShapes(bytes);
    checkCircle(bytes);
    return 0;
}
