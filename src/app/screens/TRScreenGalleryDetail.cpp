/*
 * Builds sample items for the detail screen and shows each one in view mode. A picture's item is
 * made on the first call and kept in a function-local static, so drawing the picture again shows
 * the same object and adds nothing twice. Items go through detailGalleryAdd, which writes them to
 * the shared store only if detailGalleryStoreIsOurs accepts it, and otherwise hands them back
 * unsaved. Each picture ends in detailGalleryShow, which binds the app parts, creates the screen
 * and lets it settle. The placemark and the feature class are also handed out, so other gallery
 * pictures work on the very same objects.
 */
#include "app/screens/TRScreenGalleryDetail.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/collections/KSIntegerSet.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

// Stores the gallery makes itself live in temporary folders named so.
constexpr const char* kDetailGalleryStoreMark = "tervio-screens-";
// Must keep containing the mark above: a store is recognised by finding that mark in its database
// path.
constexpr const char* kDetailGalleryStorePrefix = "tervio-screens-detail-";

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool detailGalleryStoreIsOurs() {
    // Decided once per run, on the first call, and cached. A store that is already open counts
    // only if its path carries the mark; with no shared store, one is built here. A false answer
    // is kept too, so nothing is retried later.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kDetailGalleryStoreMark) != std::string::npos;
        }
        // The home is the gallery's only while the store opens (the open
        // store keeps its paths); its folder goes when the process ends.
        TRScreenGalleryTemporaryHome home(kDetailGalleryStorePrefix);
        // Without a home of its own the gallery opens no store at all, and the items stay in
        // memory.
        if (!home.ready())
            return false;
        // Comes before the store is built, so the tiled-map item classes are already registered
        // when it opens.
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// Returns the item whether or not it was stored, and drops the result of the update, so a picture
// can still be drawn from the object in memory. Callers that need the item's ID for a child, a
// property or a link must add the item first.
template <typename T>
std::shared_ptr<T> detailGalleryAdd(std::shared_ptr<T> item, uint64_t parentID) {
    if (detailGalleryStoreIsOurs())
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
    return item;
}

std::shared_ptr<TRUserCategory> detailGalleryFolder(const std::string& title) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(title);
    return detailGalleryAdd(folder, TRUserCategoryIDUserRoot);
}

// The app parts are bound before the screen is created. Draining the main queue comes before the
// last settle, so that what the queue delivers is laid out in the picture.
void detailGalleryShow(View& root, TestDriver& driver, const std::shared_ptr<TRItem>& item) {
    TRDetailScreenBindAppParts();
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        item, TRDetailOpenModeView, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // The icon comes back on the main queue.
    RunLoop::drainMain();
    driver.settle();
}

// Makes a line of count points going north-east by a fixed step, 95 seconds apart. Altitude climbs
// 12 per point up to the middle and then falls by 18: with 24 points it is 1030 at i = 0, 1174 at
// i = 12, 1156 at i = 13 and 976 at i = 23, so the profile has one clear peak.
std::shared_ptr<TRCoordinateList> detailGalleryLine(int count, double step, bool timed) {
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        points.push_back({46.55 + 0.0009 * i, 7.98 + step * i});
        altitudes.push_back(float(1030 + 12 * i - (i > count / 2 ? 30 * (i - count / 2) : 0)));
        times.push_back(1780000000.0 + 95.0 * i);
    }
    // The flag value and the times pointer change together: 7 with times, 3 with a null pointer.
    // The vectors must stay filled in step, as one count covers all three arrays.
    return std::make_shared<TRCoordinateList>(
        points.data(), TRCoordinateTypeReal, altitudes.data(), timed ? times.data() : nullptr,
        uint8_t(timed ? 7 : 3), TRCoordinateListGeometryLine, uint32_t(points.size()));
}

} // namespace

namespace TRScreenGalleryDetail {

std::shared_ptr<TRItem> placemarkItem() {
    static const auto* item = [] {
        auto trips = detailGalleryFolder("Trips");
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(std::string("Tower Bridge"));
        place->setSubtitle(std::string("Bascule bridge over the Thames"));
        place->setRecordCoordinateRecordType(TRLocationCoordinate{51.5055, -0.0754},
                                             TRCoordinateTypeReal);
        place->setRecordAltitude(12);
        // Stored before the block below, which addresses both placemarks by their item IDs.
        detailGalleryAdd(place, trips->itemID());
        auto pier = std::make_shared<TRUserPlacemark>();
        pier->setTitle(std::string("Tower Pier"));
        detailGalleryAdd(pier, trips->itemID());
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            uint64_t propertyID = 0;
            DTValue visited = DTValue::stringValueOf("Twice");
            // The chain stops at the first step that fails, and the block then returns false. The
            // order matters: inserting the property fills propertyID, which the next step uses to
            // set "Twice" on the placemark. The link runs from the pier to the bridge.
            return dao.updateItemOfIDNote(place->itemID(), std::string("Walk across at dusk.")) &&
                   dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                       "Visited", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText,
                       std::nullopt, nullptr, 0, nullptr, &propertyID, e) &&
                   dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &visited, place->itemID(),
                                                              e) &&
                   dao.addLinkWithTypeFromItemOfIDToItemOfID(1, pier->itemID(), place->itemID(), e);
        });
        return new std::shared_ptr<TRItem>(place); // lives for the whole run
    }();
    return *item;
}

void placemark(View& root, TestDriver& driver) {
    detailGalleryShow(root, driver, placemarkItem());
}

void track(View& root, TestDriver& driver) {
    static const auto* item = [] {
        auto path = std::make_shared<TRUserTrackPath>();
        path->setTitle(std::string("Ridge walk"));
        path->setCoordinateList(detailGalleryLine(24, 0.0011, true));
        path->setTimeZoneUTCOffset(3600);
        // The folder is an argument of the outer call, so it is stored and has its ID before the
        // track is added to it.
        detailGalleryAdd(path, detailGalleryFolder("Tracks")->itemID());
        return new std::shared_ptr<TRItem>(path); // lives for the whole run
    }();
    detailGalleryShow(root, driver, *item);
}

void route(View& root, TestDriver& driver) {
    static const auto* item = [] {
        auto walk = std::make_shared<TRUserDirectionRoute>();
        walk->setTitle(std::string("To the hut"));
        const char* instructions[] = {"Head <b>east</b> on the valley road",
                                      "Turn <b>left</b> onto the forest track",
                                      "Keep <b>right</b> at the fork"};
        // Each leg starts where the one before ended: longitudes run 7.98 to 7.99, 7.99 to 8.00
        // and 8.00 to 8.01, with a middle point slightly north to bend the line. Only the first
        // step has the start type.
        for (int i = 0; i < 3; ++i) {
            auto step = std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{46.55, 7.98 + 0.01 * i}, TRCoordinateTypeReal,
                i == 0 ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep);
            step->setInstructionWithSpeechActionAndDetailAction(instructions[i], std::nullopt);
            std::vector<TRLocationCoordinate> leg = {
                {46.55, 7.98 + 0.01 * i}, {46.551, 7.985 + 0.01 * i}, {46.55, 7.99 + 0.01 * i}};
            auto points =
                TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                    leg.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 3);
            walk->addStepWithCoordinateList(step, points.get());
        }
        // Sits at 8.01, the end of the third leg, and has no line of its own. It is added before
        // the route is stored, so the route goes in complete.
        auto end = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{46.55, 8.01}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
        end->setInstructionWithSpeechActionAndDetailAction("Arrive at the hut", std::nullopt);
        walk->addEndStep(end);
        detailGalleryAdd(walk, TRUserCategoryIDUserRoot);
        return new std::shared_ptr<TRItem>(walk); // lives for the whole run
    }();
    detailGalleryShow(root, driver, *item);
}

void downloadMap(View& root, TestDriver& driver) {
    static const auto* item = []() -> std::shared_ptr<TRItem>* {
        auto online = std::make_shared<TRUserOnlineTiledMap>();
        online->setTitle(std::string("Topo"));
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
        online->setMinTileZoom(2);
        online->setMaxTileZoom(16);
        // The online map is stored before the download that is built from it.
        detailGalleryAdd(online, TRUserCategoryIDUserRoot);
        auto region = std::make_shared<TRUserRegion>();
        region->setRecordBoundingRegionWithType(TRCoordinateRegionMake(46.54, 7.96, 46.58, 8.02),
                                                TRCoordinateTypeReal);
        // These levels lie inside the online map's range of 2 to 16.
        auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{12, 13, 14});
        auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(
            online, region, levels.get());
        // If no download can be built, the picture falls back to the online map's own detail
        // screen.
        if (!download)
            return new std::shared_ptr<TRItem>(online); // lives for the whole run
        download->setTitle(std::string("Valley, zoom 12-14"));
        detailGalleryAdd(download, TRUserCategoryIDUserRoot);
        // Progress is written only when the store is accepted and the download could be prepared.
        // The info is read first and then changed, so the fields not set here keep the values they
        // were read with.
        if (detailGalleryStoreIsOurs() && download->prepareForDownload()) {
            TRTiledMapDownloadInfo info = download->downloadInfoInDAO();
            info.downloadedTilesCount = 1230;
            info.failedTilesCount = 18;
            info.downloadedDataLength = 23 * 1024 * 1024;
            download->downloadDAO()->updateDownloadInfo(info, nullptr);
        }
        // Set even if the progress above was skipped, so the screen gets a download in the
        // downloading state either way.
        download->setDownloadStatus(TRMapDownloadStatusDownloading);
        return new std::shared_ptr<TRItem>(download); // lives for the whole run
    }();
    detailGalleryShow(root, driver, *item);
}

std::shared_ptr<TRItem> featureClassItem() {
    static const auto* item = [] {
        auto trees = std::make_shared<TRUserFeatureClass>();
        trees->setTitle(std::string("Trees"));
        trees->setPreferType(TRFeatureClassPreferTypePoint);
        // Tags and rules are changed through the references these accessors return, and before the
        // class is added, so that it is complete when it is stored.
        trees->tags() = {"survey", "nature"};
        auto oaks = std::make_shared<TRUserFeatureClassRule>();
        oaks->setTitle(std::string("Oaks"));
        oaks->setExpressionWithString("species == \"oak\"");
        trees->rules().push_back(oaks);
        detailGalleryAdd(trees, TRUserCategoryIDUserRoot);
        return new std::shared_ptr<TRItem>(trees); // lives for the whole run
    }();
    return *item;
}

void featureClass(View& root, TestDriver& driver) {
    detailGalleryShow(root, driver, featureClassItem());
}

} // namespace TRScreenGalleryDetail
