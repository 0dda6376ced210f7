/*
 * Checks the stored bytes of circles, rectangles and ellipses against Python's struct module, so
 * that writer and reader cannot agree on the same mistake. A circle is a version byte and three
 * doubles, 25 bytes; the other two share a form of four doubles, 32 bytes. Bytes go in through the
 * shape's setter, and the tests then read back the record values and the encoded data. A circle
 * blob that is short or of another version is logged and leaves an invalid circle, while a region
 * blob of the wrong length gives a region of infinities.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AreaShapeTestSupport.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/shape/TRCircleBlob.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapRectangle.h"
#include "support/TestHome.h"

using namespace area_shape_test;

namespace {

// Python's own packing of the same numbers.
std::string pythonPack(const std::string& format, const std::string& values) {
    // Callers start the format with "<", which means little-endian without padding. With native
    // alignment "B3d" would typically get 7 bytes after the version byte and be 32 bytes long
    // instead of 25.
    std::string hex = tervio::test::runPython("import struct\nprint(struct.pack('" + format +
                                              "', " + values + ").hex())\n");
    // Strips the line end that print adds, which is two characters on Windows; hexOf gives none,
    // so the comparison would fail.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    return hex;
}

// Only infinity is tested, not its sign, and all four edges must have it.
bool isInvalidRegion(const TRCoordinateRegion& r) {
    return std::isinf(r.southwest.latitude) && std::isinf(r.southwest.longitude) &&
           std::isinf(r.northeast.latitude) && std::isinf(r.northeast.longitude);
}

} // namespace

TEST(AreaShapeBlobs, CircleBlobReadsAndWritesTheSameBytes) {
    platform::Bytes blob = bytesOfHex(pythonPack("<B3d", "1, 48.0, 11.0, 100.0"));
    // One version byte and three doubles of 8 bytes.
    ASSERT_EQ(blob.size(), 25u);
    EXPECT_EQ(hexOf(TRCircleEncodedData({48.0, 11.0}, 100.0)), hexOf(blob));

    TRMapCircle circle;
    circle.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
    EXPECT_EQ(circle.recordCenterCoordinate().latlng, TRLocationCoordinateMake(48.0, 11.0));
    // The coordinate type is not in the blob; it comes from the setter's second argument.
    EXPECT_EQ(circle.recordCenterCoordinate().type, TRCoordinateTypeReal);
    EXPECT_EQ(circle.radiusInMeters(), 100.0);
    // Stops here on null, because the next line dereferences the data.
    ASSERT_TRUE(circle.encodedCoordinatesData());
    EXPECT_EQ(hexOf(*circle.encodedCoordinatesData()), hexOf(blob));
}

TEST(AreaShapeBlobs, CircleBlobsOfOtherNumbersMatchPython) {
    struct Case {
        double latitude, longitude, radius;
        const char* values;
    };
    // Each text must repeat the numbers beside it, after the version 1. Both languages round a
    // decimal to the nearest double, so even 1e-3 gives identical bytes.
    const Case cases[] = {{-33.8688, 151.2093, 2500.5, "1, -33.8688, 151.2093, 2500.5"},
                          {0.0, -180.0, 1e-3, "1, 0.0, -180.0, 1e-3"},
                          {84.999, 179.5, 4000000.0, "1, 84.999, 179.5, 4000000.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        EXPECT_EQ(hexOf(TRCircleEncodedData({c.latitude, c.longitude}, c.radius)),
                  pythonPack("<B3d", c.values));
    }
}

TEST(AreaShapeBlobs, CircleBlobOfAnotherVersionIsRefusedAndLogged) {
    ErrorLog log;
    platform::Bytes blob = TRCircleEncodedData({48.0, 11.0}, 100.0);
    // Byte 0 holds the version; the rest stays a valid circle, so only the version can cause the
    // refusal.
    blob[0] = 2;
    // Starts as a valid circle with radius 500 to show that a refused blob clears the old values
    // instead of leaving them in place.
    TRMapCircle circle({{10, 10}, TRCoordinateTypeReal}, 500);
    circle.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
    EXPECT_TRUE(log.contains("Circle Encode version :2 is not supported"));
    EXPECT_EQ(circle.recordCenterCoordinate().latlng, TRLocationCoordinateMake(-180, -180));
    EXPECT_EQ(circle.recordCenterCoordinate().type, TRCoordinateTypeInvalid);
    EXPECT_EQ(circle.radiusInMeters(), 0.0);
    EXPECT_EQ(circle.coordinateList(), nullptr);
}

TEST(AreaShapeBlobs, ShortOrEmptyCircleBlobIsRefusedAndLogged) {
    // 0 lacks even the version byte, and 24 is one byte short of the last double. The cut keeps
    // the version at 1, so the length alone is at fault.
    for (size_t length : {size_t(0), size_t(24)}) {
        SCOPED_TRACE(length);
        ErrorLog log;
        platform::Bytes blob = TRCircleEncodedData({48.0, 11.0}, 100.0);
        blob.resize(length);
        TRMapCircle circle;
        circle.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
        EXPECT_TRUE(log.contains("Decode circle from invalid data:"));
        EXPECT_EQ(circle.recordCenterCoordinate(), TRCoordinate2DInvalid);
        EXPECT_EQ(circle.radiusInMeters(), 0.0);
    }
}

TEST(AreaShapeBlobs, LongerCircleBlobIsReadFromItsFirst25Bytes) {
    platform::Bytes blob = TRCircleEncodedData({48.0, 11.0}, 100.0);
    // Extra bytes at the end are ignored here, unlike in a region blob, whose length must be
    // exact.
    blob.push_back(0xAB);
    TRLocationCoordinate centre;
    double radius = 0;
    EXPECT_TRUE(TRCircleDecodeData(blob, &centre, &radius));
    EXPECT_EQ(centre, TRLocationCoordinateMake(48.0, 11.0));
    EXPECT_EQ(radius, 100.0);
}

TEST(AreaShapeBlobs, RegionBlobOfRectangleAndEllipseMatchesPython) {
    // The order is south, west, north, east. Rectangle and ellipse read the same bytes, each with
    // a different coordinate type, so the type must follow the argument.
    platform::Bytes blob = bytesOfHex(pythonPack("<4d", "10.0, 20.0, 12.0, 24.0"));
    ASSERT_EQ(blob.size(), 32u);

    TRMapRectangle rectangle;
    rectangle.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeGCJ02);
    EXPECT_EQ(rectangle.recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 12, 24));
    EXPECT_EQ(rectangle.recordBoundingRegionType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(hexOf(*rectangle.encodedCoordinatesData()), hexOf(blob));

    TRMapEllipse ellipse;
    ellipse.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
    EXPECT_EQ(ellipse.recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 12, 24));
    EXPECT_EQ(hexOf(*ellipse.encodedCoordinatesData()), hexOf(blob));
}

TEST(AreaShapeBlobs, RegionBlobOfAnyOtherLengthGivesTheInvalidRegion) {
    // The 25 circle bytes are filled up with zeros to 32, enough for each cut below.
    platform::Bytes blob = TRCircleEncodedData({0, 0}, 0); // any bytes
    blob.resize(32);
    for (size_t length : {size_t(0), size_t(31), size_t(33)}) {
        SCOPED_TRACE(length);
        // For 33 the minimum stops the copy at the 32 bytes there are, and the resize adds one
        // zero; without it the range would run past the end.
        platform::Bytes cut(blob.begin(), blob.begin() + std::min(length, blob.size()));
        cut.resize(length, 0);

        TRMapRectangle rectangle;
        rectangle.setCoordinatesWithDataCoordinateType(cut, TRCoordinateTypeReal);
        EXPECT_TRUE(isInvalidRegion(rectangle.recordBoundingRegion()));
        EXPECT_FALSE(TRCoordinateRegionIsWellFormed(rectangle.recordBoundingRegion()));
        // No callout coordinate: the callout is the invalid coordinate.
        EXPECT_EQ(rectangle.calloutCoordinate().latlng, TRLocationCoordinateInvalid);

        TRMapEllipse ellipse;
        ellipse.setCoordinatesWithDataCoordinateType(cut, TRCoordinateTypeReal);
        EXPECT_TRUE(isInvalidRegion(ellipse.recordBoundingRegion()));
        EXPECT_EQ(ellipse.calloutCoordinate().latlng, TRLocationCoordinateInvalid);
    }
}

// A stored region blob is not checked when it is read: a north edge below
// the south edge, or edges beyond the poles, give a shape that measures
// nothing, ellipse and rectangle alike.
TEST(AreaShapeBlobs, RegionBlobsThatAreNoRegionMeasureNothing) {
    // West may be greater than east: 170 to -170 crosses the antimeridian and spans 20 degrees.
    // The same edges with north below south measure nothing, and neither does an east edge of 200,
    // beyond 180.
    struct Case {
        const char* values; // south, west, north, east
        bool measurable;
    } cases[] = {
        {"10.0, 20.0, 12.0, 24.0", true},   {"10.0, 170.0, 12.0, -170.0", true},
        {"12.0, 20.0, 10.0, 24.0", false},  {"12.0, 170.0, 10.0, -170.0", false},
        {"-95.0, 20.0, 12.0, 24.0", false}, {"10.0, 20.0, 95.0, 24.0", false},
        {"10.0, 20.0, 12.0, 200.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        platform::Bytes blob = bytesOfHex(pythonPack("<4d", c.values));
        TRMapRectangle rectangle;
        rectangle.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
        TRMapEllipse ellipse;
        ellipse.setCoordinatesWithDataCoordinateType(blob, TRCoordinateTypeReal);
        double measures[] = {rectangle.areaInSquarMeters(), rectangle.distanceInMeters(),
                             ellipse.areaInSquarMeters(), ellipse.distanceInMeters()};
        for (double measure : measures) {
            // Infinity would pass the greater-than check below, so finiteness is tested first.
            EXPECT_TRUE(std::isfinite(measure));
            if (c.measurable)
                EXPECT_GT(measure, 0);
            else
                EXPECT_EQ(measure, 0);
        }
        // The inscribed ellipse is the smaller.
        EXPECT_LE(ellipse.areaInSquarMeters(), rectangle.areaInSquarMeters());
    }
}
