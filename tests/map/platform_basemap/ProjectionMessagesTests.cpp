// Install messages of tiled maps and the switch of the map projection with
// its hiding of maps, over a real item store whose rows are read back by
// python's sqlite3, on the platform map in a window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/platform_basemap/TestBundle.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "store/dao/StoreTestSupport.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/RecordingMapViewManager.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {


// Data source and delegate in one for the manager under test. It answers with two plain fields, so
// a test chooses the base map's projection and starting type by setting them before it calls
// makeMainManager.
class ProjectionMessagesScreen : public map_test::RecordingMapScreen {
public:
    uint32_t customProjection = 0;
    int64_t initialType = 0;
    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager&) override {
        return customProjection;
    }
    int64_t initialMapTileLayerTypeForMap(TRMapViewManager&) override { return initialType; }
};

class ProjectionMessagesTest : public tervio::test::StoreTest {
protected:
    // The bundle has to be in place before a test raises an alert: its two short formats make the
    // alert text depend only on the projection's name and the count, while titles missing from the
    // table come back as their keys, which is what the tests compare against.
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
        platform::UIClock::beginTestTime(1000);
        platform::setConsoleSink([](const std::string&) {});
        KSSetupApplicationErrorLog(std::string("errors.log"));
        // Our own texts for the two formats; titles read as their keys.
        bundle_.emplace("test.layers", R"({
            "Layers_AutoHide_When_Projection_Missmatch_MSG": "%@ hides %d",
            "Layers_AutoHide_Sys_When_Projection_Missmatch_MSG": "%@ turns the base off"
        })");
        window_ = platform::Window::makeWindow(platform::Size{320, 480}, 2);
        screenController_ = std::make_shared<TRBasicViewController>();
        window_->setRootViewController(screenController_);
        window_->makeKeyAndVisible();
        // Keeps the user info of every item edit notice, so a test can count the notices and read
        // the item ids in them. The block captures the fixture, so the token must be removed in
        // TearDown before the fixture goes away.
        edits_ = platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { editNotices_.push_back(n.userInfo); });
    }
    // Runs from the outside in: the observer goes first so nothing is recorded any more, then
    // alerts are dismissed and the main queue drained while the manager, controller and window
    // still exist, and only then are those released.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(edits_);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        platform::RunLoop::drainMain();
        manager_.reset();
        screenController_.reset();
        window_.reset();
        // The install message test sets an opener that captures a vector local to its body, which
        // is already gone by now, so the opener must not outlive the test.
        platform::Application::shared().setURLOpener(nullptr);
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
        platform::setConsoleSink(nullptr);
        KSFileLog::setApplicationErrorLog(nullptr);
        bundle_.reset();
        StoreTest::TearDown();
    }

    // Builds the manager with screen_ as both its data source and its delegate, then drains the
    // main queue so work queued during creation is done before the test goes on.
    void makeMainManager() {
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, true);
        ASSERT_TRUE(manager_);
        platform::RunLoop::drainMain();
    }
    // A web Mercator online map over a part of Europe, stored and shown.
    std::shared_ptr<TRUserOnlineTiledMap> storedOnlineMap(const std::string& title,
                                                          TRMapProjectionID projection) {
        // Builds the map completely before it is stored, so the row starts with its projection,
        // region and show flag; the manager gets the same object afterwards, and tests can compare
        // the object, the row and the manager's list.
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(title);
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        map->setUrl("http://127.0.0.1:9/{z}/{x}/{y}.png");
        map->setProjectionID(projection);
        // The region matters to the switch from 13857 to 2: for maps lying here that case expects
        // both to stay shown.
        map->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{45, 5}, {50, 12}}, TRCoordinateTypeReal});
        map->setShowOnMap(true);
        KSError error;
        // EXPECT is used here because gtest's ASSERT macros return without a value, which a helper
        // returning the map cannot do.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(map, 1, e);
        })) << error.description();
        // The id comes from the store. The switch test gathers these ids and compares them with
        // the set in the edit notice, so zero would make that comparison meaningless.
        EXPECT_NE(map->itemID(), 0u);
        manager_->addItemSelectedAnimated(map, false, false);
        return map;
    }
    // Reads the database file from a separate process, so it proves what was written and not just
    // what the objects hold. Rows come in id order as name:flag, for example "a:0 b:0 c:1".
    // Python's print ends the line, so with no rows the result is a lone newline.
    std::string showOnMapRows() {
        return tervio::test::pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "print(' '.join('%s:%s' % r for r in c.execute('SELECT name, show_on_map FROM t_item "
            "WHERE type = 41 ORDER BY id')))\n");
    }
    // Copies the visible alerts into a vector, so they can be indexed and the list stays put when
    // alerts are dismissed later.
    static std::vector<KSPopAlertController::Ptr> alerts() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return {set.begin(), set.end()};
    }
    static std::vector<std::string> actionTitles(const KSPopAlertController::Ptr& alert) {
        std::vector<std::string> titles;
        for (const auto& action : alert->actions())
            titles.push_back(action->title());
        return titles;
    }

    // Declared before manager_, which holds its address, so it is destroyed after it.
    ProjectionMessagesScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<TRBasicViewController> screenController_;
    platform::NotificationCenter::Token edits_ = 0;
    std::vector<platform::Dictionary> editNotices_;
    // Optional so that the bundle is in use from SetUp to TearDown, not for the fixture's whole
    // life.
    std::optional<ScopedTestBundle> bundle_;
};

// Each case builds a fresh manager, stores its maps, switches the projection once, and then checks
// the same outcome in four places: the manager's state, the stored rows, the alert and the edit
// notice.
TEST_F(ProjectionMessagesTest, SwitchHidesMapsOfAnotherProjectionAndTellsHowMany) {
    struct Case {
        const char* name;
        uint32_t customRoadMap; // the data source's base-map projection
        int64_t baseType;
        TRMapProjectionID from, to;
        std::vector<TRMapProjectionID> maps;
        std::string rowsAfter;
        int64_t baseTypeAfter;
        std::optional<std::string> message; // "%@" stands for the projection's name
    };
    // The count in the message includes the base map when the switch turns it off. In the first
    // case two 13857 maps are hidden and the base goes from type 0 to 4, giving 3; in the third
    // the base is already 4, so the same two maps give 2. With no maps to hide, the last case gets
    // the other format.
    const std::vector<Case> cases = {
        {"geographic with two Mercator maps and the base map on",
         0,
         0,
         13857,
         14326,
         {13857, 13857, 14326},
         "a:0 b:0 c:1",
         4,
         "%@ hides 3"},
        {"Mercator to China offset outside China",
         2,
         2,
         13857,
         2,
         {13857, 13857},
         "a:1 b:1",
         2,
         std::nullopt},
        {"base map already off", 0, 4, 13857, 14326, {13857, 13857}, "a:0 b:0", 4, "%@ hides 2"},
        {"only the base map", 0, 1, 13857, 14326, {}, "", 4, "%@ turns the base off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store lasts for the whole test, so rows of the previous case would otherwise show up
        // in this one's result.
        exec("DELETE FROM t_item WHERE type = 41");
        screen_.customProjection = c.customRoadMap;
        screen_.initialType = c.baseType;
        makeMainManager();
        manager_->setMapProjectionID(c.from);
        std::vector<std::shared_ptr<TRUserOnlineTiledMap>> maps;
        // Titles run a, b, c by position, matching the names in rowsAfter.
        for (size_t i = 0; i < c.maps.size(); ++i)
            maps.push_back(storedOnlineMap(std::string(1, char('a' + i)), c.maps[i]));
        // Drops notices that came from setting up, so those left belong to the switch alone.
        editNotices_.clear();

        TRSwitchMapProjection(manager_.get(), c.to, screenController_.get());
        platform::RunLoop::drainMain();

        EXPECT_EQ(manager_->mapProjectionID(), c.to);
        EXPECT_EQ(manager_->mapTileLayerType(), c.baseTypeAfter);
        EXPECT_EQ(showOnMapRows(), c.rowsAfter + "\n");
        platform::IndexSet hidden;
        // A map must be on the manager exactly when its own flag says it is shown; the ids of the
        // rest form the set the notice should carry.
        for (const auto& map : maps) {
            const bool onMap = std::count(manager_->allTiledMaps().begin(),
                                          manager_->allTiledMaps().end(), map) != 0;
            EXPECT_EQ(onMap, map->isShowOnMap()) << *map->title();
            if (!map->isShowOnMap())
                hidden.insert(map->itemID());
        }
        const auto shown = alerts();
        if (!c.message) {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(editNotices_.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0]->alertTitle(), "Layers_AutoHide_When_Projection_Missmatch_TT");
            // Puts the target projection's name in place of the marker, so every message in the
            // table must contain "%@".
            std::string expected = *c.message;
            expected.replace(expected.find("%@"), 2,
                             TRMeasurementFormatter::stringFromMapProjectionID(c.to));
            EXPECT_EQ(shown[0]->alertMessage(), expected);
            // Turning off just the base map changes no stored item, so there is an alert but no
            // edit notice.
            if (hidden.empty()) {
                EXPECT_TRUE(editNotices_.empty());
            } else {
                // One notice covers all hidden maps together, for example the ids of a and b in
                // the first case.
                ASSERT_EQ(editNotices_.size(), 1u);
                EXPECT_EQ(editNotices_[0][TRNotificationKeyItemIDs].indexSet(), hidden);
                EXPECT_EQ(editNotices_[0][TRNotificationKeyMapOperation],
                          platform::Value(uint32_t(0)));
            }
        }
        // The next case expects exactly one alert or none, so this one's must be gone before the
        // loop goes round.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        platform::RunLoop::drainMain();
        manager_.reset();
    }
}

// A projection of 0 or a null manager leaves the map as it was. Hiding with a null controller
// still writes the row and turns the base map to type 4, but raises no alert and posts no edit
// notice.
TEST_F(ProjectionMessagesTest, HidingWithoutAScreenShowsNothingAndNoProjectionDoesNothing) {
    makeMainManager();
    auto a = storedOnlineMap("a", 13857);
    TRSwitchMapProjection(manager_.get(), 0, screenController_.get());
    TRSwitchMapProjection(nullptr, 14326, screenController_.get());
    EXPECT_EQ(showOnMapRows(), "a:1\n");
    TRHideTiledMapsMismatchingProjection(manager_.get(), 14326, nullptr);
    platform::RunLoop::drainMain();
    EXPECT_EQ(showOnMapRows(), "a:0\n");
    EXPECT_EQ(manager_->mapTileLayerType(), 4);
    // Hiding leaves the projection to the caller.
    EXPECT_EQ(manager_->mapProjectionID(), 13857u);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(editNotices_.empty());
}

TEST_F(ProjectionMessagesTest, ProjectionSwitchReloadsGISLayersInTheirPlace) {
    makeMainManager();
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setItemID(70);
    manager_->addItemToMapViewSelectedAnimated(layer, false, false);
    platform::RunLoop::drainMain();
    // Asks the platform map afresh on each call, so a later result shows the overlays as they are
    // after a reload.
    const auto level = [&] {
        return manager_->platformMapView()->overlaysInLevel(platform::MapOverlayLevel::AboveLabels);
    };
    const auto before = level();
    // Without this the later comparisons would also pass if the layer had never reached this
    // level.
    ASSERT_NE(std::find(before.begin(), before.end(), layer), before.end());
    // Ends on 13857, the projection a new manager starts with here, so the way back is covered
    // too. Each step must give the layer the new projection and leave the overlays the same, in
    // the same order.
    for (TRMapProjectionID projection : {14326u, 3u, 13857u}) {
        manager_->setMapProjectionID(projection);
        platform::RunLoop::drainMain();
        EXPECT_EQ(layer->unionProjectionID(), projection);
        EXPECT_EQ(level(), before) << projection;
    }
}

// The message sits on the second layer of the second item, so finding it means looking past an
// item without one and into a map's layers. After the first showing, the same list must yield
// nothing.
TEST_F(ProjectionMessagesTest, InstallMessageIsShownOnceFromTheFirstMapThatHasOne) {
    std::vector<std::string> opened;
    platform::Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* name;
        std::optional<std::string> buttonTitle, link;
        bool withButton;
    };
    // The extra button needs both a title and a usable web link. Failing either, the alert still
    // appears with its text but has just the OK button; the fourth link fails because of the space
    // in it.
    const std::vector<Case> cases = {
        {"http link with a title", "Read the terms", "https://example.org/terms", true},
        {"link of another scheme", "Read the terms", "ftp://example.org/terms", false},
        {"title without a link", "Read the terms", std::nullopt, false},
        {"link that is no URL", "Read the terms", "http://example.org/the terms", false},
        {"link without a title", std::nullopt, "https://example.org/terms", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // An online map without a message, then a multi-layer map whose
        // second layer carries one.
        auto plain = std::make_shared<TRUserOnlineTiledMap>();
        auto first = std::make_shared<TRUserOnlineTiledMap>();
        auto second = std::make_shared<TRUserOnlineTiledMap>();
        first->setInstallMessage(std::string());
        second->setInstallMessage(std::string("Terms of use apply."));
        second->setInstallMessageButtonTitle(c.buttonTitle);
        second->setInstallMessageButtonLink(c.link);
        auto multi = std::make_shared<TRUserMultiLayerTiledMap>();
        multi->setLayers({first, second});
        const std::vector<std::shared_ptr<TRItem>> items{plain, multi};

        ASSERT_TRUE(TRShowInstallMessageOfTiledMaps(&items));
        const auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->alertTitle(), "Layers_InstallMessage_TT");
        EXPECT_EQ(shown[0]->alertMessage(), "Terms of use apply.");
        const auto titles = actionTitles(shown[0]);
        const bool hasButton =
            std::find(titles.begin(), titles.end(), "Read the terms") != titles.end();
        EXPECT_EQ(hasButton, c.withButton);
        // The OK button alone, or OK and the link button.
        EXPECT_EQ(titles.size(), c.withButton ? 2u : 1u);
        if (c.withButton) {
            EXPECT_NE(std::find(titles.begin(), titles.end(),
                                KSPopAlertController::defaultOKButtonTitle()),
                      titles.end());
            // Calls the handler directly in place of a tap; the opener set above records the link
            // instead of opening it.
            for (const auto& action : shown[0]->actions())
                if (action->title() == "Read the terms" && action->handler())
                    action->handler()();
            platform::RunLoop::drainMain();
            EXPECT_EQ(opened, std::vector<std::string>{*c.link});
        }
        // Taken off the layer: shown once only.
        EXPECT_FALSE(second->installMessage());
        EXPECT_FALSE(second->installMessageButtonTitle());
        EXPECT_FALSE(second->installMessageButtonLink());
        // Clearing touches just the layer whose message was shown.
        EXPECT_TRUE(first->installMessage());
        // Dismissed before the second call, so an alert seen afterwards could come from that call
        // alone.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        platform::RunLoop::drainMain();
        EXPECT_FALSE(TRShowInstallMessageOfTiledMaps(&items));
        EXPECT_TRUE(alerts().empty());
    }
    EXPECT_FALSE(TRShowInstallMessageOfTiledMaps(nullptr));
}

} // namespace
