// OGR geometries to items and field values to texts.

#include <gtest/gtest.h>

#include <ogr_api.h>

#include "../gdalimport/GDALImportTestSupport.h"

using namespace tervio::test;

namespace {

// An OGR geometry of a WKT text, destroyed with the holder.
struct ConvGeometry {
    // OGR_G_CreateFromWkt moves the pointer it is given past the text it has read, so it gets the
    // address of a local pointer and not of the parameter. The null second argument leaves the
    // geometry without a spatial reference. The check is not fatal: after a failed parse the
    // handle may still be null and the test body goes on.
    explicit ConvGeometry(const char* wkt) {
        char* text = const_cast<char*>(wkt);
        EXPECT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &handle), OGRERR_NONE) << wkt;
    }
    ~ConvGeometry() { OGR_G_DestroyGeometry(handle); }
    OGRGeometryH handle = nullptr;
};

// WKT gives x before y, so longitude comes first, while the error texts print latitude first:
// "POINT (190 10)" is reported as (10.000000, 190.000000). The loop picks the converter by the
// kind of geometry; the blocks after it check the snapped value and the affine calibration.
TEST(GDALConverterTest, CoordinatesSnapAndValidate) {
    const KSGAffineTransform2D identity = KSGAffineTransform2DIdentity;
    struct Case {
        const char* wkt;
        bool made;
        // Null means that the error must stay unset. The two empty geometries use this together
        // with made = false, so an empty input gives neither an item nor an error.
        const char* error; // start of the error text, code 7
    };
    // Latitudes less than 0.000001 beyond a pole pass, while 91 and 95 fail. A longitude of 190 is
    // refused for a single point but accepted in a line string and in an exterior ring, which lets
    // shapes cross the 180 degree meridian. The last polygon has a valid exterior ring and still
    // fails because of the 200 in its interior ring.
    const Case cases[] = {
        {"POINT (10 90.0000005)", true, nullptr},
        {"POINT (180.0000009 -90.0000009)", true, nullptr},
        {"POINT (190 10)", false, "Invalid Lat/Lng in WGS84. (10.000000, 190.000000)."},
        {"LINESTRING (170 10,190 10)", true, nullptr},
        {"LINESTRING (10 10,10 91)", false, "Invalid Point Coordinate in WGS84. (91.000000, 10.000000). "},
        {"POLYGON ((170 0,190 0,190 10,170 0))", true, nullptr},
        {"POLYGON ((0 0,0 95,5 5,0 0))", false, "Invalid Line String Coordinate in WGS84. (95.000000, 0.000000)."},
        {"POLYGON ((0 0,10 0,10 10,0 0),(1 1,200 1,2 2,1 1))", false,
         "Invalid Interior Ring Coordinate in WGS84. (1.000000, 200.000000)."},
        {"LINESTRING EMPTY", false, nullptr},
        {"POLYGON EMPTY", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wkt);
        ConvGeometry geometry(c.wkt);
        KSError error;
        std::shared_ptr<TRItem> item;
        std::string kind = c.wkt;
        // Searching backwards from position 0 can match at the start only, so this is a prefix
        // test. "POLYGON" matches neither prefix and takes the last branch.
        if (kind.rfind("POINT", 0) == 0)
            item = TRGDALDAO::placemarkFromOGRPointAffineTransform(geometry.handle, identity, &error);
        else if (kind.rfind("LINESTRING", 0) == 0)
            item = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
                geometry.handle, identity, nullptr, &error);
        else
            item = TRGDALDAO::polygonFromOGRPolygonAffineTransform(geometry.handle, identity, &error);
        EXPECT_EQ(item != nullptr, c.made);
        if (c.error) {
            EXPECT_EQ(error.domain(), "GDALError");
            EXPECT_EQ(error.code(), 7);
            // The whole description is compared, so the trailing space in the line string text
            // counts.
            EXPECT_EQ(error.localizedDescription(), c.error);
        } else {
            EXPECT_FALSE(error);
        }
    }
    // The exact comparison with 90 shows that the latitude is snapped and not merely tolerated:
    // 90.0000005 would fail it. The null error argument shows that callers may leave the error
    // out.
    ConvGeometry high("POINT (10 90.0000005)");
    auto placemark = TRGDALDAO::placemarkFromOGRPointAffineTransform(high.handle, identity, nullptr);
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->recordCoordinate().latlng.latitude, 90);
    EXPECT_EQ(placemark->recordCoordinate().type, TRCoordinateTypeReal);

    // The affine calibration: longitude = a x + c y + tx, latitude = b x + d y + ty.
    ConvGeometry local("POINT (3 4)");
    // The members of the transform are a, b, c, d, tx, ty in this order. For the point (3, 4) the
    // longitude is 6 + 4 + 10 = 20 and the latitude 1.5 + 12 - 20 = -6.5. The unequal factors make
    // a mix-up of b and c visible.
    auto calibrated = TRGDALDAO::placemarkFromOGRPointAffineTransform(
        local.handle, KSGAffineTransform2D{2, 0.5, 1, 3, 10, -20}, nullptr);
    ASSERT_TRUE(calibrated);
    EXPECT_DOUBLE_EQ(calibrated->recordCoordinate().latlng.longitude, 2 * 3 + 1 * 4 + 10);
    EXPECT_DOUBLE_EQ(calibrated->recordCoordinate().latlng.latitude, 0.5 * 3 + 3 * 4 - 20);
}

// Rings of one polygon share a single coordinate list, cut into segments; a line string may be
// joined to the polyline made just before it. Both are checked through the resulting coordinate
// list.
TEST(GDALConverterTest, PolygonRingsAndLineMerging) {
    ConvGeometry holed("POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))");
    auto polygon = TRGDALDAO::polygonFromOGRPolygonAffineTransform(
        holed.handle, KSGAffineTransform2DIdentity, nullptr);
    ASSERT_TRUE(polygon);
    auto list = polygon->coordinateList();
    EXPECT_EQ(list->geometryType(), 3);
    // Each ring has four points with its closing point, which is kept: 4 + 4 = 8, and the interior
    // ring starts at index 4.
    EXPECT_EQ(list->count(), 8u);
    EXPECT_EQ(list->segmentCount(), 2u);
    EXPECT_EQ(list->segmentStartIndexOf(1), 4u);

    struct Case {
        const char* first;
        const char* second;
        bool merged;
        std::vector<double> longitudes;
    };
    // Lines join where an end of the new one touches an end of the earlier one. In the first case
    // the new line starts at (1, 1), where the earlier one ends, and is appended. In the second it
    // ends where the earlier one starts and goes in front, giving 5, 1, 1, 2. The shared point
    // stays in the list twice. Without a common end a separate item holds just the new points.
    const Case cases[] = {
        {"LINESTRING (0 0,1 1)", "LINESTRING (1 1,2 0)", true, {0, 1, 1, 2}},
        {"LINESTRING (1 1,2 0)", "LINESTRING (5 5,1 1)", true, {5, 1, 1, 2}},
        {"LINESTRING (0 0,1 1)", "LINESTRING (3 3,4 4)", false, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        ConvGeometry a(c.first), b(c.second);
        auto first = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
            a.handle, KSGAffineTransform2DIdentity, nullptr, nullptr);
        // The polyline of the first call goes in as the candidate to join. On a merge the same
        // object comes back, extended, which is why the pointers are compared below.
        auto second = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
            b.handle, KSGAffineTransform2DIdentity, first, nullptr);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second == first, c.merged);
        std::vector<double> longitudes;
        auto points = second->coordinateList();
        for (uint32_t i = 0; i < points->count(); ++i)
            longitudes.push_back(points->recordCoordinates()[i].longitude);
        EXPECT_EQ(longitudes, c.longitudes);
    }
}

TEST(GDALConverterTest, FieldTexts) {
    // A new definition has a reference count of zero, and the feature takes and drops a reference
    // of its own. Without the reference taken here, destroying the feature would free the
    // definition before the release at the end.
    OGRFeatureDefnH defn = OGR_FD_Create("t");
    OGR_FD_Reference(defn);
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"i", OFTInteger}, {"big", OFTInteger64}, {"r", OFTReal},     {"s", OFTString},
        {"d", OFTDate},    {"dt", OFTDateTime},   {"t", OFTTime},     {"empty", OFTInteger},
        {"null", OFTReal}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefnH field = OGR_Fld_Create(name, type);
        // The definition stores a copy of the field, so the field is destroyed right away. The
        // fields have to be complete before the feature is created, because the feature is laid
        // out from them.
        OGR_FD_AddFieldDefn(defn, field);
        OGR_Fld_Destroy(field);
    }
    OGRFeatureH feature = OGR_F_Create(defn);
    OGR_F_SetFieldInteger(feature, 0, -7);
    OGR_F_SetFieldInteger64(feature, 1, 3000000000LL);
    OGR_F_SetFieldDouble(feature, 2, 3e9);
    OGR_F_SetFieldString(feature, 3, "Вода");
    OGR_F_SetFieldDateTimeEx(feature, 4, 2024, 5, 17, 0, 0, 0, 0);
    // The last argument is OGR's time zone flag: 100 is UTC and each step is 15 minutes, so 100 +
    // 8 is 120 minutes, written as +02:00. The half second comes out as .500. The flag 0 used for
    // the other two fields means an unknown zone.
    OGR_F_SetFieldDateTimeEx(feature, 5, 2024, 5, 17, 10, 20, 30.5f, 100 + 8);
    OGR_F_SetFieldDateTimeEx(feature, 6, 0, 0, 0, 7, 8, 9, 0);
    // Field 7 is never set and field 8 is set to null. OGR keeps these two states apart, but both
    // must give no text.
    OGR_F_SetFieldNull(feature, 8);
    // The real 3e9 has to come out as plain digits, without an exponent or a decimal part.
    const std::optional<std::string> expected[] = {
        "-7", "3000000000", "3000000000", "Вода", "2024-05-17", "2024-05-17T10:20:30.500+02:00",
        "07:08:09", std::nullopt, std::nullopt};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(TRGDALDAO::getValueStringOfFeatureWithDefnAtIndexEncoding(feature, defn, i,
                                                                           KSUTF8StringEncoding),
                  expected[i])
            << fields[i].first;
    // Text the encoding cannot read gives nothing.
    OGR_F_SetFieldString(feature, 3, "\xff\xfe");
    EXPECT_FALSE(TRGDALDAO::getValueStringOfFeatureWithDefnAtIndexEncoding(feature, defn, 3,
                                                                          KSUTF8StringEncoding));
    OGR_F_Destroy(feature);
    OGR_FD_Release(defn);

    // The relation of the feature class first, else any of the same kind.
    auto relation = [](uint64_t id, const char* name, int32_t valueType, uint64_t classID) {
        return std::make_shared<TRPropertyRelationItem>(
            TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
                id, TRItemPropertyTypeUserDefine, valueType, name, classID),
            DTValue());
    };
    // Relation 1 has the right name but value type 1 instead of 13, so it must never match,
    // although it comes first. For class 6 its own relation 3 wins over the earlier 2; class 7 has
    // no relation, so the first one with the same name and value type, 2, is taken.
    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations = {
        relation(1, "depth", 1, 5), relation(2, "depth", 13, 5), relation(3, "depth", 13, 6)};
    auto depth = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(0, 2, 13, "depth");
    // The property is captured by reference, so the rename below takes effect in the next call. No
    // match is turned into 0, an ID that none of the relations uses.
    auto match = [&](uint64_t classID) {
        auto found = TRGDALDAO::
            propertyRelationMatchedPropertyFeatureClassIDInFeatureClassPropertyRelations(
                *depth, classID, relations);
        return found ? found->property()->propertyID() : 0;
    };
    EXPECT_EQ(match(6), 3u);
    EXPECT_EQ(match(7), 2u);
    depth->setName("height");
    EXPECT_EQ(match(6), 0u);
}

} // namespace
