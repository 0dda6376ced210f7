// The store's feature reads of GIS layers: which member rows become
// features, with which rects, in a real store.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map/gis/GISLayerTestSupport.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

// Rows are added through the store and then changed by plain SQL, so the objects a test holds keep
// their old values and only a fresh read of the rows can see the change.
class GISLayerFeatureReadsTest : public GISLayerStoreTest {
protected:
    // Starts from an empty list, which is why the returned count must equal the list's size. With
    // entries already in the list the two would differ, so the append check further down calls the
    // DAO itself. The layer is a raw pointer so that a test can pass null.
    std::vector<TRMapGISFeature> featuresOf(const TRMapGISLayer* layer,
                                            TRMapProjectionID projection) {
        std::vector<TRMapGISFeature> features;
        uint64_t added =
            dao()->addAllFeaturesOfGISLayerToArrayForProjectionID(layer, features, projection);
        EXPECT_EQ(added, features.size());
        return features;
    }
    // No blob binds a default Value, while an empty Bytes binds a blob of no length, so the two
    // cases stay distinct. A failed ASSERT_TRUE leaves only this helper, and the calling test goes
    // on.
    void setShapeBlob(uint64_t itemID, const std::optional<platform::Bytes>& blob) {
        platform::Value value = blob ? platform::Value(*blob) : platform::Value();
        ASSERT_TRUE(db()->executeUpdate("UPDATE t_shape SET coordinates = ? WHERE item_id = ?",
                                       value, itemID));
    }
};

TEST_F(GISLayerFeatureReadsTest, PointsWithoutAValidPlaceAreNotLoaded) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto kept = addPoint(layer, 48.5, 9.25);
    auto nullLatitude = addPoint(layer, 10, 10);
    auto nullLongitude = addPoint(layer, 11, 11);
    auto outOfRange = addPoint(layer, 12, 12);
    exec(KSFormat("UPDATE t_place SET latitude = NULL WHERE item_id = %llu",
                  (unsigned long long)nullLatitude->itemID()));
    exec(KSFormat("UPDATE t_place SET longitude = NULL WHERE item_id = %llu",
                  (unsigned long long)nullLongitude->itemID()));
    // 95 is a finite number beyond the 90 degree limit of latitude, so a check for NULL alone
    // would let this row through.
    exec(KSFormat("UPDATE t_place SET latitude = 95 WHERE item_id = %llu",
                  (unsigned long long)outOfRange->itemID()));
    // A point elsewhere is no member of this layer.
    auto other = addLayer(TRMapGISLayerGeometryTypePoint);
    // Its place is valid, so only the membership test can keep it out; a read that ignored the
    // layer would return two features.
    addPoint(other, 1, 1);

    std::vector<TRMapGISFeature> features = featuresOf(layer.get(), TRMapProjectionIDWebMercator);
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0], TRMapGISFeature(kept->itemID(), pointRect(48.5, 9.25)));
}

TEST_F(GISLayerFeatureReadsTest, ShapesWithEmptyOrNonFiniteCoordinatesAreNotLoaded) {
    struct Case {
        const char* name;
        TRMapGISLayerGeometryType type;
    };
    // Each pass makes its own layer, so the members of the line pass can't count in the polygon
    // pass.
    for (const Case& c : {Case{"lines", TRMapGISLayerGeometryTypeCurve},
                          Case{"polygons", TRMapGISLayerGeometryTypeSurface}}) {
        SCOPED_TRACE(c.name);
        auto layer = addLayer(c.type);
        // First and last points are equal, so the same list serves as a line and as a closed
        // polygon. Latitudes run from 10 to 12 and longitudes from 20 to 22, which gives the
        // expected regionRect(10, 20, 12, 22).
        std::vector<TRLocationCoordinate> ring{{10, 20}, {10, 22}, {12, 22}, {10, 20}};
        // Both branches are cast to the common base, since the conditional operator needs one type
        // for its two results.
        auto add = [&] {
            return c.type == TRMapGISLayerGeometryTypeCurve
                       ? std::shared_ptr<TRMapItem>(addLine(layer, ring))
                       : std::shared_ptr<TRMapItem>(addPolygon(layer, ring));
        };
        auto kept = add();
        auto empty = add();
        auto null = add();
        auto infinite = add();
        setShapeBlob(empty->itemID(), platform::Bytes());
        setShapeBlob(null->itemID(), std::nullopt);
        double inf = std::numeric_limits<double>::infinity();
        double nan = std::numeric_limits<double>::quiet_NaN();
        // Each of the three pairs has a non-finite number, so no point of the list is usable. A
        // list that mixes finite and non-finite points is not covered here. The blob is encoded as
        // a line in the polygon pass too.
        setShapeBlob(infinite->itemID(),
                     listOf({{inf, 20}, {nan, 21}, {10, -inf}}, TRCoordinateListGeometryLine)
                         ->encodedData());

        std::vector<TRMapGISFeature> features =
            featuresOf(layer.get(), TRMapProjectionIDWebMercator);
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0], TRMapGISFeature(kept->itemID(), regionRect(10, 20, 12, 22)));
        // The read by id must refuse the same rows as the read of the whole layer, or an update of
        // a single member could bring back a feature that a reload leaves out.
        for (const auto& gone : {empty, null, infinite})
            EXPECT_FALSE(dao()->featureOfItemIDGeoTypeProjectionID(gone->itemID(), c.type,
                                                                  TRMapProjectionIDWebMercator));
    }
}

// The type passed in decides which table is read, whatever the item is: the point's id read as
// type 2 finds no shape row, and the line's id read as type 1 finds no place row. Types 0 and 4
// lie just outside the valid range 1 to 3 and give nothing even for an existing item.
TEST_F(GISLayerFeatureReadsTest, OneFeatureByIdAndGeometryType) {
    auto points = addLayer(TRMapGISLayerGeometryTypePoint);
    auto lines = addLayer(TRMapGISLayerGeometryTypeCurve);
    auto point = addPoint(points, -33.5, 151.25);
    auto line = addLine(lines, {{-34, 150}, {-33, 151}});
    struct Case {
        uint64_t itemID;
        uint8_t geoType;
        std::optional<TRMapGISFeature> expected;
    };
    const Case cases[] = {
        {point->itemID(), 1, TRMapGISFeature(point->itemID(), pointRect(-33.5, 151.25))},
        {line->itemID(), 2, TRMapGISFeature(line->itemID(), regionRect(-34, 150, -33, 151))},
        // A line read as a polygon keeps its rect.
        {line->itemID(), 3, TRMapGISFeature(line->itemID(), regionRect(-34, 150, -33, 151))},
        {0, 1, std::nullopt},
        {point->itemID(), 0, std::nullopt},
        {point->itemID(), 4, std::nullopt},
        {point->itemID(), 2, std::nullopt}, // no shape row
        {line->itemID(), 1, std::nullopt},  // no place row
        {999999, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // The type is a uint8_t, which a stream would print as a character, hence the cast to int.
        SCOPED_TRACE(testing::Message() << c.itemID << " as " << int(c.geoType));
        EXPECT_EQ(dao()->featureOfItemIDGeoTypeProjectionID(c.itemID, c.geoType,
                                                           TRMapProjectionIDWebMercator),
                  c.expected);
    }
}

TEST_F(GISLayerFeatureReadsTest, NoLayerOrNoGeometryReadsNothing) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addPoint(layer, 1, 2);
    EXPECT_TRUE(featuresOf(nullptr, TRMapProjectionIDWebMercator).empty());
    TRUserGISLayer unsaved;
    unsaved.setGeoType(TRMapGISLayerGeometryTypePoint);
    EXPECT_TRUE(featuresOf(&unsaved, TRMapProjectionIDWebMercator).empty());
    // The point added above is still stored, so the empty result comes from the type held by the
    // layer object passed in.
    layer->setGeoType(TRMapGISLayerGeometryTypeUndefined);
    EXPECT_TRUE(featuresOf(layer.get(), TRMapProjectionIDWebMercator).empty());
    // No projection places nothing.
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    // The point type is set again first, which leaves the undefined projection as the only reason
    // for an empty result.
    EXPECT_TRUE(featuresOf(layer.get(), TRMapProjectionIDUndefined).empty());
    // Features are appended to what the list holds.
    std::vector<TRMapGISFeature> features{TRMapGISFeature(7, pointRect(0, 0))};
    // The result counts only what this call appended: 1, while the list grows from 1 to 2.
    EXPECT_EQ(dao()->addAllFeaturesOfGISLayerToArrayForProjectionID(layer.get(), features,
                                                                   TRMapProjectionIDWebMercator),
              1u);
    EXPECT_EQ(features.size(), 2u);
}

} // namespace
