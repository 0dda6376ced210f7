// The store as one whole: items of every kind added in one update runner,
// read back identically after the store was closed and opened again, and
// deleted again down to the fixed categories, with no attached file left.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/collections/KSIntegerSet.h"
#include "foundation/image/KSImage.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

// Each call builds a new list, so the shapes, the track, the route and the layer's member do not
// share one coordinate object, and a change made through one of them cannot show up in another.
std::shared_ptr<TRCoordinateList> lineList() {
    TRLocationCoordinate points[] = {{31.2, 121.4}, {31.3, 121.5}, {31.4, 121.6}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3);
}

// Used twice: once as an item stored in its own right, and once as the source a download is made
// from. The two are separate objects, so the download's source is not the stored item and has not
// been through an add.
std::shared_ptr<TRUserOnlineTiledMap> onlineMap() {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Streets"));
    map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    map->setMinTileZoom(2);
    map->setMaxTileZoom(17);
    return map;
}

// Builds a route with one leg, an end point and one segment over the three points of lineList. The
// leg carries its own travel mode, duration, distance and index range, while the end annotation
// keeps its defaults, so both a filled and a bare step go through the store.
std::shared_ptr<TRUserDirectionRoute> route() {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle(std::string("To the harbour"));
    route->setTravelMode(2);
    route->setSummary(std::string("Via the coast"));
    auto start = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep);
    start->setTitle(std::string("Leg one"));
    start->setTravelMode(2);
    start->setDurationInSeconds(120);
    start->setDistanceInMeters(800);
    start->setIndexRangeInPoints(KSRange{0, 2});
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{31.4, 121.6}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    // The steps and the coordinate list go in together, because the index ranges set on the step
    // and on the segment refer to positions in that list.
    route->setStepsWithCoordinateList({start, end}, lineList());
    auto segment = std::make_shared<TRMapDirectionSegmentAnnotation>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal);
    segment->setTravelMode(2);
    segment->setIndexRangeInPoints(KSRange{0, 3});
    route->setSegments({segment});
    return route;
}

// Every field an item shows in its description, without the object's
// address on the first line.
// The stored file of an image overlay is found through its media, a family
// of the store still to come, so the path is left out too.
std::string withoutAddress(const std::string& description) {
    // The cut keeps the newline that ends the first line, so the text begins with a line break. A
    // description without a newline is returned whole, apart from the path handled below.
    size_t line = description.find('\n');
    std::string text = line == std::string::npos ? description : description.substr(line);
    // Erases from the tab up to, but not including, the next newline, so the following lines keep
    // their place. If the path is the last line, the count runs past the end and erase stops
    // there.
    size_t file = text.find("\tfile: ");
    if (file != std::string::npos)
        text.erase(file, text.find('\n', file) - file);
    return text;
}

class BatchCapabilityTest : public StoreTest {
protected:
    // The tiled map, download and GIS layer classes are registered here on top of the base set-up,
    // before a test stores such an item or asks for it by id.
    void SetUp() override {
        StoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
    }

    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // its statement, so the contents are written out before the path is handed to an item.
    std::string writeFile(const std::string& name, const std::string& contents) {
        std::string path = platform::paths::join(platform::paths::temporary(), name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Every stored kind, the containers first; added in this order.
    struct Added {
        // Holding the pointer keeps the object alive after the runner has ended, so its id and
        // class can still be compared after the store is reopened and after the delete.
        std::shared_ptr<TRItem> item;
        std::string description; // as the item stands once it is stored
    };

    // Fills `added` in storing order. The order matters because later items lean on earlier ones:
    // the category's id is the parent of most items, the layer needs the feature class's id, the
    // shortcut needs the placemark, and the layer's member needs the stored layer.
    void addEveryKind(TRUserDataDAO& dao, std::vector<Added>& added) {
        // The description stays empty here and is filled in for the whole list at the end, once
        // all adds are done.
        auto keep = [&](const std::shared_ptr<TRItem>& item) { added.push_back({item, ""}); };
        // Uses EXPECT, so one kind that fails is reported with its class name and the others are
        // still tried. The item is kept even then, and the caller checks for failures before it
        // goes on.
        auto adds = [&](const std::shared_ptr<TRItem>& item, uint64_t parentID) {
            KSError error;
            EXPECT_TRUE(dao.addItemToParentOfID(item, parentID, &error))
                << item->itemClass().name << " " << error.description();
            keep(item);
        };

        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string("Survey"));
        category->setIconColor(0x64205080);
        adds(category, TRUserCategoryIDUserRoot);
        // Read only after the add: the category was made with id 0, and the items below need the
        // id it has once stored.
        uint64_t parent = category->itemID();

        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(std::string("Roads"));
        // The line preference goes with the curve layer further down, which names this class as
        // its associated class and takes a polyline as its member.
        featureClass->setPreferType(TRFeatureClassPreferTypeLine);
        adds(featureClass, parent);

        auto placemark =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinate{31.25, 121.5},
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        placemark->setTitle(std::string("Well"));
        placemark->setLabelText(std::string("W1"));
        placemark->setMapIconID(0);
        adds(placemark, parent);

        auto polyline = std::make_shared<TRUserPolyline>();
        polyline->setTitle(std::string("Fence"));
        polyline->setCoordinateList(lineList());
        polyline->setLineColor(0x50FF7400);
        polyline->setLineWidth(3);
        adds(polyline, parent);

        auto polygon = std::make_shared<TRUserPolygon>();
        polygon->setCoordinateList(lineList());
        polygon->setFillColor(0x3200FF00);
        adds(polygon, parent);

        auto region = std::make_shared<TRUserRegion>();
        region->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
        adds(region, parent);

        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateListStartTimeEndTime(lineList(), 5000, 5900);
        track->setCreator(std::string("walker"));
        adds(track, parent);

        auto ellipse = std::make_shared<TRUserEllipse>();
        ellipse->setRecordEllipseRegionRecordCoordinateType({{30.5, 120.5}, {0.2, 0.4}},
                                                            TRCoordinateTypeReal);
        adds(ellipse, parent);

        auto circle = std::make_shared<TRUserCircle>();
        circle->setRecordCenterCoordinate2DRadiusInMeters({{30.2, 120.2}, TRCoordinateTypeReal},
                                                          250);
        adds(circle, parent);

        // The two pieces belong to the multi polyline and are not put in the list themselves, so
        // they are checked only through their owner's description.
        auto multi = std::make_shared<TRUserMultiPolyline>();
        for (int i = 0; i < 2; ++i) {
            auto piece = std::make_shared<TRUserPolyline>();
            piece->setCoordinateList(lineList());
            multi->addPolyline(piece);
        }
        adds(multi, parent);

        auto screenshot = std::make_shared<TRUserScreenshot>();
        screenshot->setTitle(std::string("View"));
        screenshot->setImage(std::make_shared<KSImage>(8, 6));
        screenshot->setRecordBoundingRegionWithType({{30, 120}, {1, 1}}, TRCoordinateTypeReal);
        adds(screenshot, parent);

        adds(route(), parent);

        auto text = std::make_shared<TRUserTextOverlay>(
            TRCoordinateRegion{{31.0, 121.0}, {31.5, 121.5}}, TRLocationCoordinate{30.5, 120.5},
            TRCoordinateTypeReal);
        text->setText(std::string("Harbour"));
        adds(text, parent);

        // Stored under the user root and not under the category, so the root has a second new
        // child to delete. Its origin, the placemark, is stored already and lies inside the
        // category.
        auto shortcut = std::make_shared<TRUserShortcut>();
        shortcut->setOriginItem(placemark);
        shortcut->setTitle(placemark->title()); // read back with its origin's title
        adds(shortcut, TRUserCategoryIDUserRoot);

        // An item with nothing set on it, to show that plain defaults also come back the same.
        adds(std::make_shared<TRUserDataItem>(), parent);

        auto table = std::make_shared<TRUserDataTableItem>();
        table->setTitle(std::string("Samples"));
        // A table is added together with its field names, through a method of its own, so `adds`
        // cannot be used and the item is kept by hand.
        EXPECT_TRUE(
            dao.addDataTableItemWithFieldNamesToParentOfID(table, {"Site", "pH"}, parent, nullptr));
        keep(table);

        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Road layer"));
        layer->setGeoType(TRMapGISLayerGeometryTypeCurve);
        // Valid only because the feature class was added earlier; before that its object would not
        // carry the stored id.
        layer->setAssociatedClassID(featureClass->itemID());
        adds(layer, parent);
        auto member = std::make_shared<TRUserPolyline>();
        member->setTitle(std::string("Main road"));
        member->setCoordinateList(lineList());
        // The member enters through the layer object and not through a parent id, so the layer has
        // to be stored first. It is kept as an item of its own and must be read back and deleted
        // like the rest.
        EXPECT_TRUE(dao.addMapItemToGISLayer(member, layer, nullptr));
        keep(member);

        adds(onlineMap(), parent);

        auto offline = std::make_shared<TRUserOfflineTiledMap>();
        offline->setTitle(std::string("Offline tiles"));
        offline->setFilePath(writeFile("tiles.bin", "tiles"));
        adds(offline, parent);

        auto multiLayer = std::make_shared<TRUserMultiLayerTiledMap>();
        multiLayer->setTitle(std::string("Layers"));
        adds(multiLayer, parent);

        auto edge = std::make_shared<TRMapRectangle>();
        edge->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
        // Levels 3 and 5 leave a gap, so a store that kept just the lowest and highest level would
        // not give the same set back.
        KSIntegerSet zooms;
        zooms.addInteger(3);
        zooms.addInteger(5);
        auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(
            onlineMap(), edge, &zooms);
        // The own tile format of downloads has no store yet; a format that
        // opens today stands in for it.
        download->setTiledMapType(TRTiledMapTypeMBTiles);
        adds(download, parent);

        auto overlay = std::make_shared<TRUserImageOverlay>();
        overlay->setTitle(std::string("Plan"));
        // The contents are no real image, and the add is still expected to succeed.
        overlay->setFilePath(writeFile("plan.png", "not a picture"));
        overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{10, 20}, {1, 1}},
                                                 TRCoordinateTypeReal);
        EXPECT_TRUE(
            dao.addImageOverlayWithHrefToCategoryOfID(overlay, std::nullopt, parent, nullptr));
        keep(overlay);

        // Done after the last add and not in `keep`, so the text holds the ids given by the store
        // and whatever a later add changed on an earlier object, such as the layer that received a
        // member.
        for (Added& a : added)
            a.description = withoutAddress(a.item->debugDescription());
    }

    // A missing subfolder gives an empty list, just as an empty one does, so the final checks hold
    // whether or not the folder itself is still there.
    std::vector<std::string> filesIn(const std::string& subfolder) {
        std::vector<std::string> names;
        fs::path path = fs::path(folder().dirPath()) / subfolder;
        if (fs::exists(path))
            for (const auto& entry : fs::directory_iterator(path))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// Adds in one runner, reads each item back in a query of its own after reopening, then deletes in
// a second runner. The items kept in `added` link the three steps: their ids drive the reads and
// are looked up among the deleted ids.
TEST_F(BatchCapabilityTest, EveryKindIsStoredReadBackAndDeleted) {
    std::vector<Added> added;
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        addEveryKind(dao, added);
        return true;
    })) << error.description();
    // The block above answers true even if an add failed, since EXPECT does not leave the
    // function. Without this check the test would go on to read items that were not stored.
    ASSERT_FALSE(HasFailure());

    // From here on the items have to come from what was written to disk, not from the connection
    // that added them.
    reopenStore();
    for (const Added& a : added) {
        std::shared_ptr<TRItem> read;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            read = dao.itemOfIDWithDetail(a.item->itemID(), true, nullptr);
        });
        // Stops the test on a missing item, because the next lines read through the pointer.
        ASSERT_TRUE(read) << a.item->itemClass().name;
        // One side is made a std::string so that the names are compared by their text.
        EXPECT_EQ(read->itemClass().name, std::string(a.item->itemClass().name));
        EXPECT_EQ(withoutAddress(read->debugDescription()), a.description)
            << a.item->itemClass().name;
    }

    platform::IndexSet deleted;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The user root's children; the fixed category itself stays.
        std::vector<uint64_t> children =
            dao.subItemIDsOfID(TRUserCategoryIDUserRoot).value_or(std::vector<uint64_t>{});
        // Only the root's direct children are handed over. Reaching the items inside the category,
        // and the layer's member one level deeper, is left to the traversal and the delete.
        auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(children, dao_);
        return dao
            .deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                traversal, {}, nullptr, &deleted, nullptr, nullptr, nullptr, e);
    })) << error.description();
    // The deleted set must name nested items too, not just the children the traversal started
    // from.
    for (const Added& a : added)
        EXPECT_TRUE(deleted.count(a.item->itemID())) << a.item->itemClass().name;

    // Reads the tables with Python's sqlite3, apart from the DAO that did the deleting. Four fixed
    // rows remain in t_item, and the nine tables listed must be empty, so a row left behind by a
    // deleted item shows as a count above 0.
    EXPECT_EQ(
        pythonOverStore("c = sqlite3.connect(path)\n"
                        "print([r[0] for r in c.execute('SELECT id FROM t_item ORDER BY "
                        "id')])\n"
                        "for t in ('t_place', 't_shape', 't_text_overlay', 't_tiled_map', "
                        "'t_tiled_map_download_info', 't_property_lkp', 't_image', "
                        "'t_feature_style_lkp', 't_link'):\n"
                        "    print(t, c.execute('SELECT count(*) FROM ' + t).fetchone()[0])\n"),
        "[1, 3, 4, 9]\nt_place 0\nt_shape 0\nt_text_overlay 0\nt_tiled_map 0\n"
        "t_tiled_map_download_info 0\nt_property_lkp 0\nt_image 0\nt_feature_style_lkp 0\n"
        "t_link 0\n");
    EXPECT_EQ(filesIn("item"), std::vector<std::string>{});
    EXPECT_EQ(filesIn("image"), std::vector<std::string>{});
}

} // namespace
