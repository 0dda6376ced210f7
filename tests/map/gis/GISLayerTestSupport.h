/*
 * Builds GIS layers with point, line and polygon members in a test store, and computes the rects
 * that their features should have. A layer has to be added before its members, because each member
 * is written with the layer it belongs to. Every addition runs in its own store transaction and
 * reports a failure with the store's error text. The current map projection is shared by the whole
 * process, so it is switched for the length of a test and then put back. The rect helpers name Web
 * Mercator themselves and don't depend on that shared value.
 */
#pragma once

// A real store with GIS layers and members added through the store, in
// Web Mercator.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/StoreTestSupport.h"

namespace tervio::test {

class GISLayerStoreTest : public StoreTest {
protected:
    // The item classes and the projection are in place before the base fixture sets up, so its
    // work already runs under Web Mercator. A derived fixture that overrides this must call it, or
    // the projection is neither saved nor switched.
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        savedProjection_ = TRCurrentMapProjectionID.load();
        TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
        StoreTest::SetUp();
    }
    // Undoes SetUp in reverse: the base fixture is torn down while Web Mercator still applies, and
    // only then does the earlier projection return for later tests in the process.
    void TearDown() override {
        StoreTest::TearDown();
        TRCurrentMapProjectionID.store(savedProjection_);
    }

    // A failed save is recorded but does not stop the test, and the layer is returned all the
    // same, so the result is never null.
    std::shared_ptr<TRUserGISLayer> addLayer(TRMapGISLayerGeometryType type) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Layer"));
        layer->setGeoType(type);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        return layer;
    }

    // The block's result becomes the transaction's result. The helpers below drop the returned
    // bool because the failure is recorded here already, and they return their item in either
    // case.
    bool addMember(const std::shared_ptr<TRMapItem>& item,
                   const std::shared_ptr<TRUserGISLayer>& layer) {
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addMapItemToGISLayer(item, layer, e);
        });
        EXPECT_TRUE(added) << error.description();
        return added;
    }

    std::shared_ptr<TRUserPlacemark> addPoint(const std::shared_ptr<TRUserGISLayer>& layer,
                                              double latitude, double longitude) {
        auto point = std::make_shared<TRUserPlacemark>();
        point->setRecordCoordinateRecordType({latitude, longitude}, TRCoordinateTypeReal);
        addMember(point, layer);
        return point;
    }

    // Points are given as latitude, then longitude. The geometry argument is what sets a line's
    // list apart from a polygon's, as the coordinates are passed on unchanged.
    static std::shared_ptr<TRCoordinateList> listOf(const std::vector<TRLocationCoordinate>& points,
                                                    uint8_t geometry) {
        return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, geometry, uint32_t(points.size()));
    }

    std::shared_ptr<TRUserPolyline> addLine(const std::shared_ptr<TRUserGISLayer>& layer,
                                            const std::vector<TRLocationCoordinate>& points) {
        auto line = std::make_shared<TRUserPolyline>(listOf(points, TRCoordinateListGeometryLine));
        addMember(line, layer);
        return line;
    }

    std::shared_ptr<TRUserPolygon> addPolygon(const std::shared_ptr<TRUserGISLayer>& layer,
                                              const std::vector<TRLocationCoordinate>& points) {
        auto polygon =
            std::make_shared<TRUserPolygon>(listOf(points, TRCoordinateListGeometryPolygon));
        addMember(polygon, layer);
        return polygon;
    }

    // The zero-size rect of a point feature in Web Mercator.
    static TRMapRect pointRect(double latitude, double longitude) {
        TRMapPoint p = TRMapPointForCoordinateInProjection(
            TRCoordinateTypeReal, TRMapProjectionIDWebMercator, 0, latitude, longitude);
        return TRMapRect{p, {0, 0}};
    }
    // The rect of a region feature in Web Mercator.
    static TRMapRect regionRect(double south, double west, double north, double east) {
        // The arguments go in as the south-west and north-east corners: 10, 20, 12, 22 spans
        // latitudes 10 to 12 and longitudes 20 to 22.
        return TRMapRectForCoordinateRegionInProjection(
            TRCoordinateTypeReal, TRMapProjectionIDWebMercator, 0,
            TRCoordinateRegion{{south, west}, {north, east}});
    }

    TRMapProjectionID savedProjection_ = TRMapProjectionIDWebMercator;
};

} // namespace tervio::test
