// The switches of the detail screen and the arrival reminder, tapped
// through the test driver on real stores: what each changes in the item
// and the store, what it posts, when it springs back, and what a store
// that refuses the write leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "detail/cells/TRRemindInfoCell.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/maprows/MapRowsSupport.h"
#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/UserNotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "uikit/cells/TRSwitchCell.h"

namespace {

using map_rows_test::localized;
using platform::NotificationAuthorizationStatus;

class SwitchRowsTest : public map_rows_test::MapRowsTest {
protected:
    void SetUp() override {
        MapRowsTest::SetUp();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        platform::UserNotificationCenter::current().resetAuthorizationForTesting();
        root = TRUserCategory::userRootCategory();
    }
    void TearDown() override {
        platform::UserNotificationCenter::current().resetAuthorizationForTesting();
        MapRowsTest::TearDown();
    }

    std::shared_ptr<TRUserPlacemark>
    placemark(uint64_t parent = TRUserCategoryIDUserRoot,
              TRAnnotationType type = TRAnnotationTypeUserPlacemark) {
        auto item = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                      TRCoordinateTypeReal, type);
        item->setTitle(std::string("Oak"));
        return parent ? add(item, parent) : item;
    }
    static int64_t storedColumn(const char* column, uint64_t itemID) {
        return int64_t(countOf(KSFormat("SELECT %@ FROM t_item WHERE id = %llu", column, itemID)));
    }

    // The cell of a parameter row (section 11).
    std::shared_ptr<TRSwitchCell> parameterCell(int64_t id) {
        const auto& ids = detail->parameters();
        auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end())
            return nullptr;
        return std::dynamic_pointer_cast<TRSwitchCell>(
            cellAt({TRDetailInfoSectionParameters, int64_t(found - ids.begin())}));
    }
    std::shared_ptr<TRSwitchCell> informationCell(int64_t id) {
        const int64_t index = rowIndexOf(id);
        return index < 0 ? nullptr
                         : std::dynamic_pointer_cast<TRSwitchCell>(
                               cellAt({TRDetailInfoSectionInformations, index}));
    }
    // Taps the switch as a finger does and lets the report arrive.
    void flip(const std::shared_ptr<TRSwitchCell>& cell) {
        ASSERT_NE(cell, nullptr);
        driver->tap(middle(inWindow(cell->theSwitch())));
        driver->advance(1);
    }
    std::shared_ptr<TRRemindInfoCell> reminder() {
        return std::dynamic_pointer_cast<TRRemindInfoCell>(parameterCell(TRDetailCellIDReminder));
    }
    // The slider let go at a range, as the cell reports it.
    void slide(float meters) {
        auto cell = reminder();
        ASSERT_NE(cell, nullptr);
        cell->rangeSlider().setValue(meters);
        detail->cellDidChangeRangeOfRemind(*cell);
        driver->advance(0.5);
    }

    std::shared_ptr<TRUserCategory> root;
};

// Selection and callout switches change a stored item in the user's own
// folders; an unstored item or one in a built-in folder springs back.
TEST_F(SwitchRowsTest, SelectionAndCalloutOnlyInUserFolders) {
    auto builtIn = std::make_shared<TRUserCategory>();
    builtIn->setItemID(TRUserCategoryIDBuildInData);
    struct Case {
        const char* what;
        std::shared_ptr<TRUserPlacemark> item;
        std::shared_ptr<TRItem> parent;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"unstored", placemark(0), root, false},
        {"built-in folder", placemark(), builtIn, false},
        {"user root", placemark(), root, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.item, c.parent, false);
        for (int64_t id : {TRDetailCellIDAllowSelection, TRDetailCellIDNeatCallout}) {
            auto cell = parameterCell(id);
            if (!cell) {
                // The screen offers no such row there; the guard is reached
                // as a cell with the id reports.
                cell = TRSwitchCell::cellWithReuseIdentifier("probe");
                cell->setSwitchIDDelegateIsOn(id, nullptr, id == TRDetailCellIDAllowSelection);
                cell->setOn(!cell->isOn());
                detail->switchCellDidChange(*cell);
            } else {
                flip(cell);
            }
            EXPECT_EQ(cell->isOn(), c.changes == (id == TRDetailCellIDNeatCallout)) << id;
        }
        EXPECT_EQ(!c.item->isSelectable(), c.changes);
        EXPECT_EQ(c.item->isNeatCallout(), c.changes);
        if (c.changes) {
            EXPECT_EQ(uint32_t(storedColumn("display_mode", c.item->itemID())),
                      c.item->displayMode());
            EXPECT_EQ(posts, (std::vector<int64_t>{9, 5}));
        } else {
            EXPECT_TRUE(posts.empty());
        }
    }
}

// Show on map of a search result or a dropped pin deletes it and closes the
// screen; of any other item it shows or hides it.
TEST_F(SwitchRowsTest, ShowOnMapOfTemporaryItemsDeletes) {
    auto results = std::make_shared<TRUserCategory>();
    results->setItemID(TRUserCategoryIDSearchResult);
    struct Case {
        const char* what;
        std::shared_ptr<TRUserPlacemark> item;
        std::shared_ptr<TRItem> parent;
    };
    const std::vector<Case> cases = {
        {"search result", placemark(TRUserCategoryIDSearchResult), results},
        {"dropped pin", placemark(TRUserCategoryIDUserRoot, TRAnnotationTypeDropPin), root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.item, c.parent, false);
        flip(parameterCell(TRDetailCellIDShowOnMap));
        EXPECT_EQ(reread(c.item->itemID()), nullptr);
        EXPECT_EQ(topScreen(), stackRoot);
    }
    auto oak = placemark();
    open(oak, root, false);
    const bool shown = oak->isShowOnMap();
    flip(parameterCell(TRDetailCellIDShowOnMap));
    EXPECT_EQ(oak->isShowOnMap(), !shown);
    EXPECT_EQ(storedColumn("show_on_map", oak->itemID()), int64_t(!shown));
    EXPECT_EQ(posts, std::vector<int64_t>{shown ? 3 : 1});
}

// The reminder starts at 50 m on a fresh screen and at the last slider
// range after it; off stores 0; the slider stores whole metres; repeat off
// ends remind-on-leaving.
TEST_F(SwitchRowsTest, ReminderRangesAndRepeat) {
    auto oak = placemark();
    open(oak, root, false);
    flip(reminder());
    EXPECT_EQ(oak->remindRangeInMeter(), 50);
    EXPECT_EQ(storedColumn("remind_distance", oak->itemID()), 50);

    slide(1200.7f);
    EXPECT_EQ(oak->remindRangeInMeter(), 1200);
    EXPECT_EQ(storedColumn("remind_distance", oak->itemID()), 1200);
    EXPECT_EQ(detail->tmpLastValidRemindRange(), 1200);

    flip(reminder());
    EXPECT_FALSE(oak->isRemindEnable());
    EXPECT_EQ(storedColumn("remind_distance", oak->itemID()), 0);
    flip(reminder());
    EXPECT_EQ(oak->remindRangeInMeter(), 1200);
    EXPECT_EQ(reminder()->rangeInmeter(), 1200.0f);
    EXPECT_EQ(storedColumn("remind_distance", oak->itemID()), 1200);
    EXPECT_EQ(posts, (std::vector<int64_t>{8, 8, 8, 8}));

    oak->setRemindRepeatEnable(true);
    oak->setRemindForLeaving(true);
    table().reloadData();
    driver->advance(0.5);
    auto cell = reminder();
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->enableRepeat());
    driver->tap(middle(inWindow(cell->repeatSwitch())));
    driver->advance(1);
    EXPECT_FALSE(oak->isRemindRepeatEnable());
    EXPECT_FALSE(oak->isRemindForLeaving());
    EXPECT_EQ(uint32_t(storedColumn("display_mode", oak->itemID())), oak->displayMode());

    // Another screen of the same item starts at 50 again.
    flip(reminder());
    open(oak, root, false);
    flip(reminder());
    EXPECT_EQ(oak->remindRangeInMeter(), 50);
}

// Switching a reminder on asks for permission once it is undecided (alerts
// and sounds) and points to the settings when it was refused; the reminder
// stays on either way.
TEST_F(SwitchRowsTest, ReminderAsksForNotificationPermission) {
    auto& center = platform::UserNotificationCenter::current();
    struct Case {
        NotificationAuthorizationStatus status;
        std::vector<uint32_t> requested;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {NotificationAuthorizationStatus::Authorized, {}, "<none>"},
        {NotificationAuthorizationStatus::NotDetermined,
         {platform::NotificationAuthorizationOptionAlert |
          platform::NotificationAuthorizationOptionSound},
         "<none>"},
        {NotificationAuthorizationStatus::Denied,
         {},
         localized("Placemark_Arrival_Notification_Auth_Denied_TT") + "|" +
             localized("Placemark_Arrival_Notification_Auth_Denied_MSG")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.status));
        center.resetAuthorizationForTesting();
        center.setAuthorizationStatusForTesting(c.status);
        auto oak = placemark();
        open(oak, root, false);
        flip(reminder());
        // The answer comes on another thread and then on the main queue.
        EXPECT_TRUE(waitFor([&] {
            return center.requestedAuthorizationOptionsForTesting().size() == c.requested.size() &&
                   (c.alert == "<none>") == (shownAlert() == nullptr);
        }));
        EXPECT_EQ(center.requestedAuthorizationOptionsForTesting(), c.requested);
        EXPECT_EQ(takeAlert(), c.alert);
        EXPECT_TRUE(oak->isRemindEnable());
    }
}

// A store that refuses the reminder write: the range, the switch and the
// store stay as they were, the error shows once, nothing is posted.
TEST_F(SwitchRowsTest, RefusedReminderWriteSpringsBack) {
    auto oak = placemark();
    open(oak, root, false);
    refuse("UPDATE", "t_item");
    flip(reminder());
    EXPECT_EQ(takeAlert(), localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    EXPECT_FALSE(oak->isRemindEnable());
    EXPECT_FALSE(reminder()->isOn());
    EXPECT_EQ(storedColumn("remind_distance", oak->itemID()), 0);
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(platform::UserNotificationCenter::current()
                    .requestedAuthorizationOptionsForTesting()
                    .empty());
}

// Exact download bounds on remove the five region rows; off puts them back
// right after the switch, north first.
TEST_F(SwitchRowsTest, ExactBoundsHideTheRegionRows) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("https://tile.test/{z}/{x}/{y}.png"));
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(TRCoordinateRegionMake(46.54, 7.96, 46.58, 8.02),
                                            TRCoordinateTypeReal);
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{12, 13});
    auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(online, region,
                                                                                    levels.get());
    ASSERT_NE(download, nullptr);
    download->setTitle(std::string("Valley"));
    add(download, TRUserCategoryIDUserRoot);
    open(download, root, true);
    const std::vector<int64_t> regionRows = {TRDetailCellIDRegionNorth, TRDetailCellIDRegionEast,
                                             TRDetailCellIDRegionSouth, TRDetailCellIDRegionWest,
                                             TRDetailCellIDRegionCoordinateType};
    auto following = [&] {
        const auto ids = rowIDs();
        auto at = std::find(ids.begin(), ids.end(), TRDetailCellIDShapeBounds);
        return at == ids.end() ? std::vector<int64_t>{}
                               : std::vector<int64_t>(
                                     at + 1, at + 1 + std::min<ptrdiff_t>(5, ids.end() - at - 1));
    };
    // A map made from a drawn shape downloads exactly that shape: no region
    // rows until the option goes off.
    ASSERT_TRUE(download->isMeticulousBoundaryEnable());
    for (int64_t id : regionRows)
        EXPECT_LT(rowIndexOf(id), 0) << id;

    flip(informationCell(TRDetailCellIDShapeBounds));
    EXPECT_FALSE(download->isMeticulousBoundaryEnable());
    EXPECT_EQ(following(), regionRows);
    EXPECT_EQ(rowText(TRDetailCellIDRegionNorth),
              TRDetailValueFormatter::formattedLatitue(download->recordBoundingRegion().northeast)
                  .value_or("<none>"));
    EXPECT_EQ(uint32_t(storedColumn("display_mode", download->itemID())), download->displayMode());

    flip(informationCell(TRDetailCellIDShapeBounds));
    EXPECT_TRUE(download->isMeticulousBoundaryEnable());
    for (int64_t id : regionRows)
        EXPECT_LT(rowIndexOf(id), 0) << id;
    EXPECT_EQ(int64_t(table().numberOfRowsInSection(TRDetailInfoSectionInformations)),
              int64_t(detail->informations().size()));
    EXPECT_EQ(posts.size(), 2u);
}

// The options of an online map are display-mode bits, inverted rows its own
// field; inverted rows empty the tile cache. A refused write turns the
// switch back.
TEST_F(SwitchRowsTest, TiledMapOptionsAreStored) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topo"));
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("https://tile.test/{z}/{x}/{y}.png"));
    add(online, TRUserCategoryIDUserRoot);
    fillCache(*online);
    open(online, root, true);
    auto stored = [&] {
        return std::dynamic_pointer_cast<TRMapOnlineTiledMap>(reread(online->itemID()));
    };
    struct Case {
        int64_t id;
        std::function<bool(const TRMapOnlineTiledMap&)> state;
    };
    const std::vector<Case> cases = {
        {TRDetailCellIDShowFromNearbyLevels,
         [](const TRMapOnlineTiledMap& m) { return m.isRenderFromNearbyLevelsEnbale(); }},
        {TRDetailCellIDOfflineMode,
         [](const TRMapOnlineTiledMap& m) { return m.isLocalModeEnable(); }},
        {TRDetailCellIDInvertY, [](const TRMapOnlineTiledMap& m) { return m.invertYIndex(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const bool before = c.state(*online);
        EXPECT_GT(online->cacheSize(), 0u);
        flip(informationCell(c.id));
        EXPECT_EQ(c.state(*online), !before);
        EXPECT_EQ(c.state(*stored()), !before);
        EXPECT_EQ(detail->informations()[size_t(rowIndexOf(c.id))]->intValue(), int32_t(!before));
    }
    EXPECT_EQ(online->cacheSize(), 0u);
    EXPECT_EQ(posts.size(), 3u);

    refuse("UPDATE", "t_item");
    const bool offline = online->isLocalModeEnable();
    flip(informationCell(TRDetailCellIDOfflineMode));
    EXPECT_EQ(takeAlert(), localized("Common_Error_TT") + "|" + localized("Common_Error_MSG"));
    EXPECT_EQ(online->isLocalModeEnable(), offline);
    EXPECT_EQ(informationCell(TRDetailCellIDOfflineMode)->isOn(), offline);
    EXPECT_EQ(posts.size(), 3u);
}

// The working-folder switch of a folder: on makes it the working folder,
// off the user root; nothing is posted.
TEST_F(SwitchRowsTest, WorkingFolder) {
    auto trips = std::make_shared<TRUserCategory>();
    trips->setTitle(std::string("Trips"));
    add(trips, TRUserCategoryIDUserRoot);
    open(trips, root, false);
    auto cell = parameterCell(TRDetailCellIDWorkingFolder);
    ASSERT_NE(cell, nullptr);
    const bool wasOn = cell->isOn();
    flip(cell);
    if (wasOn)
        flip(cell);
    EXPECT_EQ(TRConfigurationsDAO::sharedDAO().workingCategory()->itemID(), trips->itemID());
    flip(cell);
    EXPECT_EQ(TRConfigurationsDAO::sharedDAO().workingCategory()->itemID(),
              TRUserCategoryIDUserRoot);
    EXPECT_TRUE(posts.empty());
}

} // namespace
