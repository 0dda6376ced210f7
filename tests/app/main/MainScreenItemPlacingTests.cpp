// The main screen's own item operations over a real store: new items land
// in the visible part of the map on a phone and on a tablet, an item that
// is stored already is not saved again, a bulk delete tells of every row it
// took (links included), and a reloaded album keeps the annotations of the
// photos still in it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

std::string placingTestText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The item posts a placing sends.
class PlacingPosts : public MainScreenPosts {
public:
    PlacingPosts()
        : MainScreenPosts(
              {TRItemImportNotification, TRItemEditNotification, TRItemDeleteNotification}) {}
};

class MainScreenItemPlacingTest : public MainScreenTest {
protected:
    void TearDown() override {
        MainScreenTest::TearDown();
        platform::photos::PhotoLibrary::setShared(nullptr);
        platform::setGeoServicesForTesting(nullptr);
    }
    void stop() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        navigation.reset();
        main.reset();
        platform::RunLoop::drainMain();
    }
    void showRegion(const TRCoordinateRegion& region) {
        map().setVisibleMapRectAnimated(TRMapRectFromCoordinateRegion(region), false);
    }
    TRCoordinateRegion visible() {
        return TRCoordinateRegionWithTypeForMapRectInProjection(
                   map().mapProjectionID(), 0, map().visibleMapRectExceptEdgeMargin(true))
            .region;
    }
    std::shared_ptr<TRUserPlacemark> storedPlace(const std::string& title, TRLocationCoordinate at,
                                                 bool shown,
                                                 uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        place->setShowOnMap(shown);
        add(place, parentID);
        if (shown)
            map().addItemSelectedAnimated(place, false, false);
        return place;
    }
    bool rowExists(uint64_t itemID) {
        bool exists = false;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery("SELECT id FROM t_item WHERE id = ?", itemID);
            exists = rs && rs->next();
        });
        return exists;
    }
    std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            messages.push_back(alert->alertMessage().value_or(""));
        return messages;
    }
    // Deletes inside the rectangle and waits for its alert.
    void bulkDelete(const TRCoordinateRegion& region) {
        auto rectangle = std::make_shared<TRMapRectangle>(region, TRCoordinateTypeReal);
        main->bulkDeleteItemsInRectangle(rectangle);
        ASSERT_TRUE(waitFor([] { return !KSPopAlertController::currentVisibleAlerts().empty(); }));
    }

    std::optional<std::string> storedDescription(uint64_t itemID) {
        std::optional<std::string> description;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs =
                dao.sqliteDB()->executeQuery("SELECT description FROM t_item WHERE id = ?", itemID);
            if (rs && rs->next() && !rs->columnIndexIsNull(0))
                description = rs->stringForColumnIndex(0);
        });
        return description;
    }
    // Every reverse lookup finds one street in Lucerne.
    void answerAddresses() {
        geo = platform::ScriptedGeoServices::create();
        platform::setGeoServicesForTesting(geo);
        geo->setGeocodeScript([](const platform::ScriptedGeoServices::GeocodeCall& call) {
            platform::GeoPlacemark found;
            found.location = call.location;
            found.thoroughfare = "Seestrasse";
            found.locality = "Luzern";
            platform::ScriptedGeoServices::GeocodeAnswer answer;
            answer.placemarks = {found};
            return answer;
        });
    }

    // A photo library of album folders, shared.
    void useLibrary() {
        library = std::make_shared<platform::photos::FolderPhotoLibrary>(tervio::test::testHome() +
                                                                         "/Photos");
        platform::photos::PhotoLibrary::setShared(library);
    }
    // A small JPEG into the album "Trip", placed at `latitude` when given.
    std::shared_ptr<platform::photos::Asset> addPhoto(const std::string& name,
                                                      std::optional<double> latitude) {
        KSImage image(32, 24, std::vector<uint8_t>(size_t(32) * 24 * 4, 180));
        image.setAlphaInfo(KSImageAlphaNoneSkipLast);
        auto jpeg = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        EXPECT_TRUE(jpeg);
        if (!jpeg)
            return nullptr;
        const std::string path = tervio::test::writeFileMakingFolders(
            tervio::test::testHome() + "/src/" + name, std::string(jpeg->begin(), jpeg->end()));
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = platform::photos::AssetMediaTypeImage;
        if (latitude)
            sidecar.location = platform::photos::Coordinate{*latitude, 8.5};
        KSError error;
        auto asset = library->addAssetToAlbum("Trip", path, sidecar, std::nullopt, &error);
        EXPECT_TRUE(asset) << error.description();
        return asset;
    }
    std::shared_ptr<KSMediaItemGroup> tripGroup() {
        for (const auto& album :
             library->fetchAssetCollections(platform::photos::AssetCollectionTypeAlbum,
                                            platform::photos::AssetCollectionSubtypeAlbumRegular))
            if (album->localizedTitle == "Trip")
                return std::make_shared<KSMediaItemGroup>(album);
        return nullptr;
    }

    std::shared_ptr<platform::ScriptedGeoServices> geo;
    std::shared_ptr<platform::photos::FolderPhotoLibrary> library;
};

double latitudeSpan(const TRCoordinateRegion& r) {
    return r.northeast.latitude - r.southwest.latitude;
}

// Degrees east from `from` to `to`, in (-180, 180].
double eastOf(double from, double to) {
    double d = std::fmod(to - from, 360.0);
    if (d > 180)
        d -= 360;
    if (d <= -180)
        d += 360;
    return d;
}

// ---- New items in view -------------------------------------------------------------------------

TEST_F(MainScreenItemPlacingTest, NewItemsLandInTheVisiblePartOnPhoneAndTablet) {
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet 1024 x 768" : "phone 390 x 844");
        start(tablet);

        // Not following: the centre, without altitude.
        showRegion(TRCoordinateRegionMakeWithCenterAndSpan({47.0, 8.0}, 0.4, 0.4));
        auto place =
            std::dynamic_pointer_cast<TRUserPlacemark>(main->createNewMapItemOnMapForType(2));
        ASSERT_TRUE(place);
        EXPECT_NEAR(place->recordCoordinate().latlng.latitude, map().centerCoordinate().latitude,
                    1e-6);
        EXPECT_NEAR(place->recordCoordinate().latlng.longitude, map().centerCoordinate().longitude,
                    1e-6);
        EXPECT_FLOAT_EQ(place->recordCoordinate().altitude, -100000.0f);
        EXPECT_EQ(place->itemID(), 0u);
        EXPECT_TRUE(place->isShowOnMap());
        EXPECT_EQ(place->title().value_or("").rfind(
                      placingTestText("Detail_Placemark_Default_Title_Prefix"), 0),
                  0u);

        // Following the user: the user's position and altitude.
        TRLocationFix fix;
        fix.coordinate = {46.5, 7.5};
        fix.altitude = 432;
        fix.horizontalAccuracy = 5;
        fix.timestamp = platform::wallSeconds();
        map().updateUserLocation(fix);
        ASSERT_TRUE(map().currentUserPositionAnnotation());
        map().setUserLocatingMode(2 | 8);
        place = std::dynamic_pointer_cast<TRUserPlacemark>(main->createNewMapItemOnMapForType(2));
        ASSERT_TRUE(place);
        EXPECT_NEAR(place->recordCoordinate().latlng.latitude, 46.5, 1e-9);
        EXPECT_NEAR(place->recordCoordinate().latlng.longitude, 7.5, 1e-9);
        EXPECT_FLOAT_EQ(place->recordCoordinate().altitude, 432.0f);
        map().setUserLocatingMode(0);

        // Across the antimeridian the line still runs through the centre
        // of what is shown, a short diagonal inside it: its ends lie an
        // eighth of the spans from the centre in plain degrees, the short
        // way round (a plain average of 180 and -170 lands near 0, on the
        // far side of the world). Far north, a midpoint taken in map points
        // would put the ends at other latitudes.
        for (const TRCoordinateRegion& across : {TRCoordinateRegion{{0, 170}, {20, -170}},
                                                 TRCoordinateRegion{{60, 160}, {70, -175}}}) {
            showRegion(across);
            const TRCoordinateRegion shown = visible();
            SCOPED_TRACE(shown.southwest.longitude);
            ASSERT_GT(shown.southwest.longitude, shown.northeast.longitude);
            const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(shown);
            auto line =
                std::dynamic_pointer_cast<TRUserPolyline>(main->createNewMapItemOnMapForType(3));
            ASSERT_TRUE(line && line->coordinateList());
            ASSERT_EQ(line->coordinateList()->count(), 2u);
            const TRLocationCoordinate a = line->coordinateList()->recordCoordinates()[0];
            const TRLocationCoordinate b = line->coordinateList()->recordCoordinates()[1];
            const double lonSpan = eastOf(shown.southwest.longitude, shown.northeast.longitude);
            EXPECT_NEAR(eastOf(centre.longitude, a.longitude), lonSpan / 8, lonSpan * 1e-6);
            EXPECT_NEAR(eastOf(centre.longitude, b.longitude), -lonSpan / 8, lonSpan * 1e-6);
            EXPECT_NEAR(a.latitude - centre.latitude, latitudeSpan(shown) / 8,
                        latitudeSpan(shown) * 1e-6);
            EXPECT_NEAR(b.latitude - centre.latitude, -latitudeSpan(shown) / 8,
                        latitudeSpan(shown) * 1e-6);
        }

        // The text box: a sixth of the shown latitudes in a window of 400
        // points or less, an eighth in a wider one.
        showRegion(TRCoordinateRegionMakeWithCenterAndSpan({47.0, 8.0}, 0.4, 0.4));
        auto text =
            std::dynamic_pointer_cast<TRUserTextOverlay>(main->createNewMapItemOnMapForType(60));
        ASSERT_TRUE(text);
        EXPECT_NEAR(latitudeSpan(text->recordTextBoundingRegion()),
                    latitudeSpan(visible()) / (tablet ? 8 : 6), latitudeSpan(visible()) * 1e-6);

        EXPECT_FALSE(main->createNewMapItemOnMapForType(10));
        stop();
    }
}

// ---- Saving among the user's items --------------------------------------------------------------

TEST_F(MainScreenItemPlacingTest, AnItemStoredAlreadyIsNotSavedAgain) {
    start();
    auto place = storedPlace("Kept", {47.0, 8.0}, true);
    PlacingPosts posts;
    EXPECT_EQ(main->saveMapItemToFavoritesSelectAfterAdded(place, true), nullptr);
    platform::RunLoop::drainMain();
    EXPECT_TRUE(posts.posts.empty());
}

// A new item is stored in the screen's category, put on the map as asked
// and announced once, not to be shown again by the lists.
TEST_F(MainScreenItemPlacingTest, ANewItemIsStoredPutOnTheMapAndAnnounced) {
    start();
    auto line = main->createNewMapItemOnMapForType(3);
    ASSERT_TRUE(line);
    PlacingPosts posts;
    auto saved = main->saveMapItemToFavoritesSelectAfterAdded(line, true);
    platform::RunLoop::drainMain();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->itemID(), 0u);
    EXPECT_TRUE(rowExists(saved->itemID()));
    EXPECT_TRUE(map().existsItem(saved));
    // The import (the receiving category's edit follows it).
    ASSERT_FALSE(posts.posts.empty());
    EXPECT_EQ(posts.posts[0].name, TRItemImportNotification);
    size_t imports = 0;
    for (const auto& post : posts.posts)
        imports += post.name == TRItemImportNotification;
    EXPECT_EQ(imports, 1u);
}

// The current position saved: a placemark without subtitle, whose address
// is then asked and written into it and into the store.
TEST_F(MainScreenItemPlacingTest, TheSavedCurrentPositionGetsItsAddress) {
    answerAddresses();
    start();
    TRLocationFix fix;
    fix.coordinate = {47.05, 8.31};
    fix.horizontalAccuracy = 5;
    fix.timestamp = platform::wallSeconds();
    map().updateUserLocation(fix);
    auto position = map().currentUserPositionAnnotation();
    ASSERT_TRUE(position);
    auto saved = std::dynamic_pointer_cast<TRUserPlacemark>(
        main->saveMapItemToFavoritesSelectAfterAdded(position, false));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(waitFor([&] { return saved->subtitle().has_value(); }));
    EXPECT_NE(saved->subtitle()->find("Seestrasse"), std::string::npos);
    EXPECT_EQ(storedDescription(saved->itemID()), saved->subtitle());
}

// A found address reaches the placemark only where the store agrees: a
// stored one gets it in its row and announced, one whose write the store
// refuses keeps none and tells nobody, one never stored just shows it.
TEST_F(MainScreenItemPlacingTest, AnAddressIsWrittenOnlyWhereTheStoreAgrees) {
    answerAddresses();
    start();
    struct Case {
        const char* name;
        bool stored;
        bool refused;
        bool found;
        size_t edits;
    };
    const Case cases[] = {
        {"stored", true, false, true, 1},
        {"write refused", true, true, false, 0},
        {"never stored", false, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<TRUserPlacemark> place;
        if (c.stored) {
            place = storedPlace(c.name, {47.05, 8.31}, true);
        } else {
            place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.05, 8.31},
                                                      TRCoordinateTypeReal,
                                                      TRAnnotationTypeUserPlacemark);
        }
        if (c.refused)
            exec("CREATE TRIGGER placing_refuse BEFORE UPDATE ON t_item BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END");
        PlacingPosts posts;
        std::optional<bool> answer;
        main->startQueryAddressForAnnotationCompletionBlock(place,
                                                            [&](bool found) { answer = found; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        platform::RunLoop::drainMain();
        if (c.refused)
            exec("DROP TRIGGER placing_refuse");
        EXPECT_EQ(*answer, c.found);
        EXPECT_EQ(place->subtitle().has_value(), c.found);
        if (c.stored)
            EXPECT_EQ(storedDescription(place->itemID()), place->subtitle());
        EXPECT_EQ(posts.posts.size(), c.edits);
    }
}

// ---- Bulk delete --------------------------------------------------------------------------------

// A hidden placemark inside the rectangle is not visible there: nothing is
// deleted, the count is 0 and nobody hears of a delete.
TEST_F(MainScreenItemPlacingTest, BulkDeleteOfNothingVisibleCountsZeroAndPostsNothing) {
    start();
    auto hidden = storedPlace("Hidden", {47.0, 8.0}, false);
    PlacingPosts posts;
    bulkDelete({{46.9, 7.9}, {47.1, 8.1}});
    EXPECT_EQ(alertMessages(), std::vector<std::string>{KSFormat(
                                   placingTestText("EditTool_BulkDelete_Succeed_Alert_MSG"), "0")});
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(rowExists(hidden->itemID()));
}

// A placemark a folder links to: the link goes with it, and the delete
// post names both, so the lists drop the link's row as well; the count is
// of the items the rectangle held.
TEST_F(MainScreenItemPlacingTest, BulkDeleteTellsOfTheLinksItTook) {
    start();
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(std::string("Trips"));
    add(folder, TRUserCategoryIDUserRoot);
    auto place = storedPlace("Inside", {47.0, 8.0}, true);
    auto outside = storedPlace("Outside", {48.0, 9.0}, true);
    auto link = std::make_shared<TRUserShortcut>();
    link->setOriginItem(place);
    add(link, folder->itemID());

    PlacingPosts posts;
    bulkDelete({{46.9, 7.9}, {47.1, 8.1}});
    EXPECT_EQ(alertMessages(), std::vector<std::string>{KSFormat(
                                   placingTestText("EditTool_BulkDelete_Succeed_Alert_MSG"), "1")});
    std::vector<MainScreenPost> deletes;
    for (const auto& post : posts.posts)
        if (post.name == TRItemDeleteNotification)
            deletes.push_back(post);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].ids(TRNotificationKeyItemIDs),
              (platform::IndexSet{place->itemID(), link->itemID()}));
    EXPECT_EQ(deletes[0].ids(TRNotificationKeyShownItemIDs), platform::IndexSet{place->itemID()});
    EXPECT_FALSE(rowExists(place->itemID()));
    EXPECT_FALSE(rowExists(link->itemID()));
    EXPECT_TRUE(rowExists(outside->itemID()));
    EXPECT_TRUE(waitFor([&] { return !map().existsItemOfID(place->itemID()); }));
    EXPECT_TRUE(map().existsItemOfID(outside->itemID()));
    EXPECT_TRUE(rowExists(folder->itemID()));
}

// A delete the store refuses takes nothing: every row stays, the error is
// told and nobody hears of a delete.
TEST_F(MainScreenItemPlacingTest, ARefusedBulkDeleteKeepsEveryRow) {
    start();
    auto first = storedPlace("First", {47.0, 8.0}, true);
    auto second = storedPlace("Second", {47.02, 8.02}, true);
    exec("CREATE TRIGGER placing_refuse BEFORE DELETE ON t_item WHEN OLD.id = " +
         std::to_string(second->itemID()) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    PlacingPosts posts;
    bulkDelete({{46.9, 7.9}, {47.1, 8.1}});
    std::vector<std::string> titles;
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        titles.push_back(alert->alertTitle().value_or(""));
    EXPECT_EQ(titles, std::vector<std::string>{placingTestText("Common_Error_TT")});
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(rowExists(first->itemID()));
    EXPECT_TRUE(rowExists(second->itemID()));
}

// ---- Marked-up photos ---------------------------------------------------------------------------

// The markup saved over a placemark's photo reaches the photo's row, and the
// placemark on the map is the one the store now holds.
TEST_F(MainScreenItemPlacingTest, AMarkupSavedOverAPhotoReachesItsRow) {
    useLibrary();
    start();
    auto place = storedPlace("Photo spot", {47.0, 8.0}, true);
    KSImage image(32, 24, std::vector<uint8_t>(size_t(32) * 24 * 4, 90));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto jpeg = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
    ASSERT_TRUE(jpeg);
    const std::string source = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/src/spot.jpg", std::string(jpeg->begin(), jpeg->end()));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            place->itemID(), source, false, {}, nullptr, e);
    })) << error.description();
    std::shared_ptr<KSMediaItem> media;
    uint64_t imageID = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto medias = dao.mediasOfPlacesWithSameParentID(TRUserCategoryIDUserRoot);
        if (!medias.empty())
            media = medias.front();
        imageID = dao.mediaIDOfItemID(place->itemID());
    });
    ASSERT_TRUE(media);
    ASSERT_NE(imageID, 0u);

    const platform::Bytes markup = {'m', 'a', 'r', 'k'};
    main->handleDidSavedMarkupForMediaEncodedData(media, markup);
    std::optional<std::vector<uint8_t>> stored;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { stored = dao.markupDataForImageOfID(imageID, nullptr); });
    EXPECT_EQ(stored, std::vector<uint8_t>(markup.begin(), markup.end()));
    EXPECT_TRUE(map().existsItemOfID(place->itemID()));

    // A drawing emptied of its annotations restores the unmarked photo: the
    // row holds no markup at all, not an empty one.
    main->handleDidSavedMarkupForMediaEncodedData(media, platform::Bytes{});
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { stored = dao.markupDataForImageOfID(imageID, nullptr); });
    EXPECT_EQ(stored, std::nullopt);
}

// ---- Album on the map ---------------------------------------------------------------------------

// Reloading an album: the photo still in it keeps its annotation (and with
// it selection and grouping), the one that left goes, a new one comes.
TEST_F(MainScreenItemPlacingTest, AReloadedAlbumKeepsTheAnnotationsOfPhotosStillInIt) {
    useLibrary();
    auto lake = addPhoto("lake.jpg", 47.3);
    auto hill = addPhoto("hill.jpg", 47.4);
    ASSERT_TRUE(lake && hill);

    start();
    auto group = tripGroup();
    ASSERT_TRUE(group);
    auto load = [&] {
        bool done = false, cancelled = true;
        main->loadMediasFromGroupToMapWithCompletionBlock(group, [&](bool c, const KSError& e) {
            EXPECT_FALSE(e) << e.description();
            cancelled = c;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(cancelled);
    };
    load();
    auto annotationOf = [&](const std::string& identifier) -> std::shared_ptr<TRMapItem> {
        for (const auto& item : map().allAlbumMediaItems()) {
            auto photo = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item);
            if (photo && photo->mediaAsset() && photo->mediaAsset()->localIdentifier == identifier)
                return item;
        }
        return nullptr;
    };
    ASSERT_EQ(map().allAlbumMediaItems().size(), 2u);
    auto lakeBefore = annotationOf(lake->localIdentifier);
    ASSERT_TRUE(lakeBefore);

    std::filesystem::remove(hill->fileURL);
    auto bridge = addPhoto("bridge.jpg", 47.5);
    ASSERT_TRUE(bridge);
    load();
    EXPECT_EQ(map().allAlbumMediaItems().size(), 2u);
    EXPECT_EQ(annotationOf(lake->localIdentifier), lakeBefore);
    EXPECT_FALSE(annotationOf(hill->localIdentifier));
    EXPECT_TRUE(annotationOf(bridge->localIdentifier));

    // Cancelled on the progress panel: said so, the map as it was.
    bool cancelled = false, finished = false;
    main->loadMediasFromGroupToMapWithCompletionBlock(group, [&](bool c, const KSError&) {
        cancelled = c;
        finished = true;
    });
    main->pointerOfDidClickCancel()->store(true);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(annotationOf(lake->localIdentifier), lakeBefore);

    // No album: the photos leave the map and the album is forgotten.
    bool done = false;
    main->loadMediasFromGroupToMapWithCompletionBlock(nullptr,
                                                      [&](bool, const KSError&) { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(map().allAlbumMediaItems().empty());
    EXPECT_FALSE(TRConfigurationsDAO::sharedDAO().mediaGroup());
}

// What the user is told when an album gives nothing for the map: no
// access sends to the settings; an album without located photos takes the
// album's photos off the map and forgets it.
TEST_F(MainScreenItemPlacingTest, AnAlbumThatGivesNothingSaysWhy) {
    useLibrary();
    ASSERT_TRUE(addPhoto("lake.jpg", 47.3));
    start();
    auto group = tripGroup();
    ASSERT_TRUE(group);
    auto load = [&](bool expectError) {
        bool done = false;
        main->loadMediasFromGroupToMapWithCompletionBlock(group, [&](bool c, const KSError& e) {
            EXPECT_FALSE(c);
            EXPECT_EQ(bool(e), expectError) << e.description();
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
    };
    load(false);
    ASSERT_EQ(map().allAlbumMediaItems().size(), 1u);
    TRConfigurationsDAO::sharedDAO().setMediaGroup(group);

    library->setAuthorizationStatus(platform::photos::AuthorizationStatusDenied);
    load(true);
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{placingTestText("Album_Loading_Error_Denied")});
    EXPECT_EQ(map().allAlbumMediaItems().size(), 1u);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    library->setAuthorizationStatus(platform::photos::AuthorizationStatusAuthorized);
    std::filesystem::remove_all(tervio::test::testHome() + "/Photos/Trip");
    ASSERT_TRUE(addPhoto("sea.jpg", std::nullopt));
    group = tripGroup();
    ASSERT_TRUE(group);
    load(false);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{KSFormat(
                                   placingTestText("Album_Media_No_Meda_With_Location"), "Trip")});
    EXPECT_TRUE(map().allAlbumMediaItems().empty());
    EXPECT_FALSE(TRConfigurationsDAO::sharedDAO().mediaGroup());
}

} // namespace
