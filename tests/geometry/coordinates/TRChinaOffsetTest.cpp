/*
 * Checks the tests that place a coordinate in or near China, and the conversions between WGS-84
 * and GCJ-02 built around them. A table of known places gives the expected answers, first for
 * WGS-84 input and then, after conversion, for GCJ-02 input. Later tests take the same rules
 * through single points, records, regions and plain arrays. Results are compared with fixed
 * numbers, with the way back, or with the single-point conversion, which the first conversion
 * tests pin down.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/coordinates/TRChinaOffset.h"

namespace {

constexpr TRCoordinateType Real = TRCoordinateTypeReal;
constexpr TRCoordinateType GCJ = TRCoordinateTypeGCJ02;
constexpr TRCoordinateType Invalid = TRCoordinateTypeInvalid;

// In the table the region follows from the two flags: 1 for the mainland, 2 for a place that is
// near China but not in the mainland, 99 for one that is neither. A new row has to keep to this.
struct PlaceCase {
    const char* name;
    double lat, lng;
    bool nearChina, mainland;
    uint32_t regionID;
};

// WGS-84 places, with what the tests must say about them.
const PlaceCase places[] = {
    {"Beijing", 39.9, 116.4, true, true, 1},
    {"Shanghai", 31.23, 121.47, true, true, 1},
    {"Shenzhen, north of the Hong Kong border", 22.55, 114.05, true, true, 1},
    {"Zhuhai, north of Macau", 22.27, 113.55, true, true, 1},
    {"Hong Kong", 22.3, 114.17, true, false, 2},
    {"Macau", 22.19, 113.55, true, false, 2},
    {"Taipei", 25.03, 121.56, true, false, 2},
    {"Pyongyang", 39.03, 125.75, true, false, 2},
    {"Seoul, south of the band", 37.57, 126.98, false, false, 99},
    {"Paris", 48.85, 2.35, false, false, 99},
    {"longitude 135 is past the band table", 45, 135.0, false, false, 99},
    {"longitude 73 uses the first row", 40, 73.0, true, false, 2},
    // Level with border vertices, west of them: a ray through a vertex
    // where the border goes on must be counted once, not twice.
    {"Kyrgyzstan, level with a border vertex", 42.121170, 79.5, true, false, 2},
    {"Tajikistan, level with a border vertex", 39.470325, 73.297804, true, false, 2},
    {"Xinjiang, level with the same vertex", 42.121170, 81.0, true, true, 1},
    {"on a border vertex", 42.121170, 80.119315, true, true, 1},
};

TEST(TRChinaOffset, PlaceTests) {
    for (const PlaceCase& c : places) {
        // Names the place in a failure message, since the three checks are the same for each row.
        SCOPED_TRACE(c.name);
        TRLocationCoordinate p{c.lat, c.lng};
        EXPECT_EQ(TRCoordinateIsNearChina(Real, p), c.nearChina);
        EXPECT_EQ(TRCoordinateIsInMainlandChina(Real, p), c.mainland);
        EXPECT_EQ(TRRegionIDForCoordinate(Real, p), c.regionID);
    }
}

// The same places given in GCJ-02 are tested against the GCJ-02 copies of
// the borders and give the same answers.
TEST(TRChinaOffset, GCJ02CoordinatesUseTheOffsetBorders) {
    // Picked by position in the table, so a row inserted before Taipei changes which places are
    // tested here.
    const PlaceCase* inner[] = {&places[0], &places[1], &places[2],
                                &places[4], &places[5], &places[6]};
    for (const PlaceCase* c : inner) {
        SCOPED_TRACE(c->name);
        // The point is moved first so that it stays the same place on the ground; the answers
        // expected of the WGS-84 row then hold for it unchanged.
        TRLocationCoordinate g = TRCoordinateWGS84ToGCJ02({c->lat, c->lng});
        EXPECT_EQ(TRCoordinateIsInMainlandChina(GCJ, g), c->mainland);
        EXPECT_EQ(TRRegionIDForCoordinate(GCJ, g), c->regionID);
    }
    // These two points are given in GCJ-02 directly, so they check the borders without leaning on
    // the conversion.
    EXPECT_TRUE(TRCoordinateIsInHongKong(GCJ, 22.297254, 114.174964));
    EXPECT_TRUE(TRCoordinateIsInMacau(GCJ, 22.19, 113.555));
}

TEST(TRChinaOffset, HongKongAndMacauTests) {
    // Each point is put to both tests, so a hit for one city must also be a miss for the other.
    const std::tuple<double, double, bool, bool> cases[] = {
        // lat, lng, Hong Kong, Macau
        {22.3, 114.17, true, false},
        {22.28, 114.15, true, false},  // Central
        {22.55, 114.05, false, false}, // Shenzhen
        {22.3, 113.79, false, false},  // west of the strips
        {22.3, 114.45, false, false},  // the east edge is outside
        {22.19, 113.55, false, true},
        {22.217626, 113.55, false, false}, // Macau box: north edge outside
        {22.15, 113.59, false, true},
    };
    for (auto [lat, lng, hk, macau] : cases) {
        SCOPED_TRACE(testing::Message() << lat << ", " << lng);
        EXPECT_EQ(TRCoordinateIsInHongKong(Real, lat, lng), hk);
        EXPECT_EQ(TRCoordinateIsInMacau(Real, lat, lng), macau);
    }
}

// An unknown type is answered, not guessed: the yes-or-no tests say no, the region is 99 as for a
// place far from China, and a conversion from or to it gives the invalid coordinate.
TEST(TRChinaOffset, InvalidTypeFailsEveryTest) {
    TRLocationCoordinate beijing{39.9, 116.4};
    EXPECT_FALSE(TRCoordinateIsNearChina(Invalid, beijing));
    EXPECT_FALSE(TRCoordinateIsInMainlandChina(Invalid, beijing));
    EXPECT_FALSE(TRCoordinateIsInHongKong(Invalid, 22.3, 114.17));
    EXPECT_FALSE(TRCoordinateIsInMacau(Invalid, 22.19, 113.55));
    EXPECT_EQ(TRRegionIDForCoordinate(Invalid, beijing), 99u);
    EXPECT_EQ(TRCoordinateConvertType(Invalid, Real, beijing), TRLocationCoordinateInvalid);
    EXPECT_EQ(TRCoordinateConvertType(Real, Invalid, beijing), TRLocationCoordinateInvalid);
    // A valid type does not help when the coordinate itself is invalid; the region is 99 again.
    EXPECT_EQ(TRRegionIDForCoordinate(Real, TRLocationCoordinateInvalid), 99u);
}

TEST(TRChinaOffset, BeijingMovesAndComesBack) {
    TRLocationCoordinate start{39.9, 116.4};
    TRLocationCoordinate g = TRCoordinateWGS84ToGCJ02(start);
    // The published formula's value, computed independently.
    EXPECT_NEAR(g.latitude, 39.901403529849404, 1e-12);
    EXPECT_NEAR(g.longitude, 116.40624278491117, 1e-12);
    // Degrees to metres, at 111320 m per degree of latitude: 0.0014035 degrees are about 156 m.
    double north = (g.latitude - start.latitude) * 111320;
    // A degree of longitude shrinks with the cosine of the latitude: 0.0062428 degrees are about
    // 695 m at the equator and, times 0.767 at 39.9 north, about 533 m here.
    double east = (g.longitude - start.longitude) * 111320 * std::cos(start.latitude * M_PI / 180);
    EXPECT_NEAR(north, 160, 15);
    EXPECT_NEAR(east, 530, 15);

    TRLocationCoordinate back = TRCoordinateGCJ02ToWGS84(g);
    // One millionth of a degree is about 11 cm of latitude. The way back is only asked to come
    // this close, not to give the exact start.
    EXPECT_NEAR(back.latitude, start.latitude, 1e-6);
    EXPECT_NEAR(back.longitude, start.longitude, 1e-6);
    // The general conversion must agree with the direct functions in both directions.
    EXPECT_EQ(TRCoordinateConvertType(Real, GCJ, start), g);
    EXPECT_EQ(TRCoordinateConvertType(GCJ, Real, g), back);
}

TEST(TRChinaOffset, RoundTripsAcrossChina) {
    for (double lat = 19; lat <= 52; lat += 3.3) {
        for (double lng = 75; lng <= 133; lng += 5.8) {
            TRLocationCoordinate p{lat, lng};
            // Paris, in the next test, is not moved by either conversion. A point like that would
            // come back equal whatever the formula did, so only points near China are tried.
            if (!TRCoordinateIsNearChina(Real, p))
                continue;
            TRLocationCoordinate back = TRCoordinateGCJ02ToWGS84(TRCoordinateWGS84ToGCJ02(p));
            // ASSERT ends the test at the first bad point, and the message gives its place in the
            // grid.
            ASSERT_NEAR(back.latitude, lat, 1e-6) << lat << ", " << lng;
            ASSERT_NEAR(back.longitude, lng, 1e-6) << lat << ", " << lng;
        }
    }
}

TEST(TRChinaOffset, ConversionsOutsideChinaOrBetweenEqualTypesKeepNumbers) {
    TRLocationCoordinate paris{48.85, 2.35};
    EXPECT_EQ(TRCoordinateWGS84ToGCJ02(paris), paris);
    EXPECT_EQ(TRCoordinateGCJ02ToWGS84(paris), paris);
    TRLocationCoordinate beijing{39.9, 116.4};
    EXPECT_EQ(TRCoordinateConvertType(Real, Real, beijing), beijing);
    EXPECT_EQ(TRCoordinateConvertType(GCJ, GCJ, beijing), beijing);
    // Type 7 is none of the named types, yet the numbers come back as they were; only the Invalid
    // type used above turns a good coordinate into the invalid one.
    EXPECT_EQ(TRCoordinateConvertType(GCJ, 7, beijing), beijing);
    // Latitude 91 lies beyond the pole, so the answer is the invalid coordinate and not a shifted
    // one.
    EXPECT_EQ(TRCoordinateConvertType(Real, GCJ, TRLocationCoordinateMake(91, 116)),
              TRLocationCoordinateInvalid);
}

TEST(TRChinaOffset, RecordConversionsKeepTheirOtherFields) {
    // 52.5 and 1700000000.5 have exact binary forms, so the altitude and timestamp can be compared
    // for equality.
    TRCoordinate4D c{{39.9, 116.4}, Real, 52.5f, 1700000000.5};
    TRCoordinate4D g = TRCoordinate4DConvertToType(c, GCJ);
    EXPECT_EQ(g.type, GCJ);
    EXPECT_EQ(g.altitude, 52.5f);
    EXPECT_EQ(g.timestamp, 1700000000.5);
    EXPECT_EQ(g.latlng, TRCoordinateWGS84ToGCJ02(c.latlng));

    TRCoordinate3D c3{{39.9, 116.4}, GCJ, 3.0f};
    TRCoordinate3D r3 = TRCoordinate3DConvertToType(c3, Real);
    EXPECT_EQ(r3.type, Real);
    EXPECT_EQ(r3.altitude, 3.0f);

    // A record of type 100 converted to type 0 holds the invalid coordinate.
    TRCoordinate2D r2 = TRCoordinate2DConvertToType(TRCoordinate2D{{39.9, 116.4}, Invalid}, Real);
    // The record takes the requested type even though its coordinate could not be converted. The
    // type alone therefore does not tell a caller that the conversion worked; the coordinate has
    // to be looked at.
    EXPECT_EQ(r2.type, Real);
    EXPECT_EQ(r2.latlng, TRLocationCoordinateInvalid);
}

TEST(TRChinaOffset, MakersRefuseGCJ02FarFromChina) {
    // Only the type changes, from GCJ-02 to real; the numbers are kept and not converted.
    TRCoordinate2D paris = TRCoordinate2DMake(GCJ, 48.85, 2.35);
    EXPECT_EQ(paris.type, Real);
    EXPECT_EQ(paris.latlng, TRLocationCoordinateMake(48.85, 2.35));
    EXPECT_EQ(TRCoordinate2DMake(GCJ, 39.9, 116.4).type, GCJ);
    EXPECT_EQ(TRCoordinate2DMake(Real, 39.9, 116.4).type, Real);
    // The refusal concerns GCJ-02 only: type 5 is kept even for Paris.
    EXPECT_EQ(TRCoordinate2DMake(5, 48.85, 2.35).type, 5);

    // The numbers are south, west, north, east. This box ends at longitude 10, far from China on
    // every side.
    EXPECT_EQ(TRCoordinateRegionWithTypeMake(GCJ, 40, 0, 50, 10).type, Real);
    // One corner near China is enough.
    EXPECT_EQ(TRCoordinateRegionWithTypeMake(GCJ, 40, 0, 45, 110).type, GCJ);
    // Here the side near China is the western one, at longitude 110; in the line above it is the
    // eastern one.
    EXPECT_EQ(TRCoordinateRegionWithTypeMake(GCJ, 30, 110, 60, 170).type, GCJ);

    EXPECT_EQ(TRCoordinateTypeForCoordinate(GCJ, {48.85, 2.35}), Real);
    EXPECT_EQ(TRCoordinateTypeForCoordinate(GCJ, {39.9, 116.4}), GCJ);
    EXPECT_EQ(TRCoordinateTypeByMainlandChina(GCJ, Real, {39.9, 116.4}), GCJ);
    // Hong Kong is near China but not in the mainland, so this function answers the second type
    // where the near-China rule would keep GCJ-02.
    EXPECT_EQ(TRCoordinateTypeByMainlandChina(GCJ, Real, {22.3, 114.17}), Real);
    EXPECT_EQ(TRCoordinateTypeByMainlandChina(Real, Real, {48.85, 2.35}), Real);
}

TEST(TRChinaOffset, RegionConversions) {
    TRCoordinateRegion r = TRCoordinateRegionMake(39, 116, 40, 117);
    TRCoordinateRegion g = TRCoordinateRegionConvertType(Real, GCJ, r);
    // A region is converted corner by corner, each like a single point.
    EXPECT_EQ(g.southwest, TRCoordinateWGS84ToGCJ02(r.southwest));
    EXPECT_EQ(g.northeast, TRCoordinateWGS84ToGCJ02(r.northeast));
    EXPECT_EQ(TRCoordinateRegionConvertType(Invalid, GCJ, r), TRCoordinateRegionInvalid);
    // One NaN among the four numbers makes the whole region invalid.
    EXPECT_EQ(TRCoordinateRegionConvertType(Real, GCJ, TRCoordinateRegionMake(0, NAN, 1, 1)),
              TRCoordinateRegionInvalid);
    // Takes the converted region back, so its corners must return to the 39 and 117 it started
    // from.
    TRCoordinateRegionWithType typed =
        TRCoordinateRegionWithTypeConvertToType(TRCoordinateRegionWithType{g, GCJ}, Real);
    EXPECT_EQ(typed.type, Real);
    EXPECT_NEAR(typed.region.southwest.latitude, 39, 1e-6);
    EXPECT_NEAR(typed.region.northeast.longitude, 117, 1e-6);
}

TEST(TRChinaOffset, RegionCornersAndBounds) {
    // Only the south-west corner lies in Beijing.
    TRCoordinateRegion r = TRCoordinateRegionMake(39.9, 116.4, 70, 170);
    EXPECT_TRUE(TRCoordinateRegionHasCornerInMainlandChina(Real, r));
    EXPECT_TRUE(TRCoordinateRegionHasCornerNearChina(Real, r));
    TRCoordinateRegion europe = TRCoordinateRegionMake(40, 0, 50, 10);
    EXPECT_FALSE(TRCoordinateRegionHasCornerInMainlandChina(Real, europe));
    EXPECT_FALSE(TRCoordinateRegionHasCornerNearChina(Real, europe));

    // A west longitude greater than the east one means the region crosses the antimeridian: 130 to
    // 60 covers 130 to 180 and -180 to 60. It meets the box, whose east edge is 135, while 140 to
    // 60 starts past that edge and ends before the box begins. Touching an edge counts as meeting
    // it.
    const std::pair<TRCoordinateRegion, bool> bounds[] = {
        {europe, false},
        {TRCoordinateRegionMake(0, 100, 3.9, 110), false},  // south of the box
        {TRCoordinateRegionMake(54, 130, 60, 140), true},   // touching the north edge
        {TRCoordinateRegionMake(10, 135, 20, 150), true},   // touching the east edge
        {TRCoordinateRegionMake(10, 130, 20, 60), true},    // crossing the antimeridian
        {TRCoordinateRegionMake(10, 140, 20, 60), false},   // crossing, beside the box
        {TRCoordinateRegionMake(10, 170, 20, -170), false}, // crossing, far away
        {TRCoordinateRegionInvalid, false},
    };
    for (const auto& [region, expected] : bounds) {
        SCOPED_TRACE(testing::Message()
                     << region.southwest.latitude << ", " << region.southwest.longitude);
        EXPECT_EQ(TRCoordinateRegionIntersectsChinaBounds(Real, region), expected);
    }
}

TEST(TRChinaOffset, PlainArrayConversion) {
    // Longitude comes first in each pair, the reverse of TRLocationCoordinate, and the count
    // passed below is of pairs, not of doubles.
    const double pairs[] = {116.4, 39.9, 2.35, 48.85};
    double* converted = TRGCJ02CoordinatePlainArrayFromReal(pairs, 2);
    ASSERT_NE(converted, nullptr);
    TRLocationCoordinate g = TRCoordinateWGS84ToGCJ02({39.9, 116.4});
    EXPECT_EQ(converted[0], g.longitude);
    EXPECT_EQ(converted[1], g.latitude);
    // Paris passes through unchanged in the same array in which Beijing is moved, so each pair is
    // judged by itself.
    EXPECT_EQ(converted[2], 2.35);
    EXPECT_EQ(converted[3], 48.85);
    // The returned array belongs to the caller and is released with KSMemoryFree.
    KSMemoryFree(converted);
}

TEST(TRChinaOffset, PlainArrayWithoutArrayIsLogged) {
    // The log has to be set up before the failing call, or its message would not be in the content
    // read below.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    EXPECT_EQ(TRGCJ02CoordinatePlainArrayFromReal(nullptr, 3), nullptr);
    auto content = KSApplicationErrorLogContent();
    ASSERT_TRUE(content.has_value());
    std::string text(content->begin(), content->end());
    // Matched letter for letter, so this string and the logged message must change together. The
    // count is searched for separately, which leaves open what is printed between the two.
    EXPECT_NE(text.find("Internl Error for TRDebugPrintGCJ02CoordinatePlainArrayFromReal with "
                        "array: "),
              std::string::npos);
    EXPECT_NE(text.find("count: 3"), std::string::npos);
}

} // namespace
