#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OverlayControllerTestSupport.h"
#include "OverlayInfoTestSupport.h"
#include "app/overlay/TRCoordinateInfoView.h"
#include "foundation/net/URLSession.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/ui/TRDirectionRouteInfoViews.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"
#include "ui/WebView.h"

using namespace overlay_info_test;
using namespace overlay_test;

namespace {

TRLocationFix overlayFixAt(TRLocationCoordinate coordinate) {
    TRLocationFix fix;
    fix.coordinate = coordinate;
    fix.horizontalAccuracy = 10;
    fix.verticalAccuracy = 10;
    fix.timestamp = 1000;
    return fix;
}

// A placemark whose list icon is made only once the test lets it.
class HeldIconPlacemark : public TRUserPlacemark {
public:
    using TRUserPlacemark::TRUserPlacemark;
    std::shared_ptr<KSImage> iconImageForList() const override {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [this] { return open; });
        made = true;
        return icon;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        released.notify_all();
    }

    std::shared_ptr<KSImage> icon;
    mutable std::mutex mutex;
    mutable std::condition_variable released;
    bool open = false;
    mutable std::atomic<bool> made{false};
};

class OverlayControllerTest : public OverlayMapTest {
protected:
    void SetUp() override {
        OverlayMapTest::SetUp();
        TRSettingsDAO::sharedDAO().setMuteDirectionRouteSpeech(false);
        location->setHeadingAvailable(true);
        overlayLocation = location;
    }

    void present() {
        overlay->presentInViewViewport(window, platform::Rect{0, 40, 375, 400});
        driver->settle();
    }
    std::vector<uint32_t> editMenu() const { return overlay->editMenuItemIDs(); }
    std::vector<uint32_t> moreMenu() const { return overlay->moreMenuItemIDs(); }

    // The user's marker at the start, locating with heading (bits 2 and 4).
    std::shared_ptr<TRMapCurrentPositionAnnotation> locateAtStart() {
        map->updateUserLocation(overlayFixAt(kOverlayStart));
        map->setUserLocatingMode(2 | 4);
        return map->currentUserPositionAnnotation();
    }
    // A stored route of two steps northwards, followed from its start.
    std::shared_ptr<TRUserDirectionRoute> followedRoute() {
        auto route = std::make_shared<TRUserDirectionRoute>();
        route->setTitle("Walk north");
        auto start = std::make_shared<TRMapDirectionStepAnnotation>(
            kOverlayStart, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
        start->setInstructionWithSpeechActionAndDetailAction("Head <b>north</b>", std::nullopt);
        route->addStepWithCoordinateList(start, overlayLineNorth({0, 400, 800}).get());
        auto end = std::make_shared<TRMapDirectionStepAnnotation>(
            overlayNorth(800), TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
        end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
        route->addEndStep(end);
        addToParent(route, TRUserCategoryIDUserRoot);
        locateAtStart();
        map->addItemSelectedAnimated(route, false, false);
        map->setCurrentFollowingItem(route);
        route->updateFollowingWithLocation(nullptr);
        TRLocationFix fix = overlayFixAt(overlayNorth(20));
        route->updateFollowingWithLocation(&fix);
        EXPECT_TRUE(map->isCurrentFollowingItem(route));
        return route;
    }
    // Taps a distance measurement through the points; the last data point
    // of the measured line, deletable when the line allows it.
    std::shared_ptr<TRItem> measuredPoint(std::vector<double> metres) {
        map->setMapMode(2);
        map->setCurrentMeasuringType(0);
        for (double m : metres) {
            map->handleAddMeasurePointAtCoordinate(overlayNorth(m));
            platform::RunLoop::drainMain();
        }
        std::shared_ptr<TRMapControlPoint> found;
        if (const auto& points = map->editingControlPoints())
            for (const auto& point : *points)
                if (point->isDataPointOfTarget() && (!found || point->enableDelete()))
                    found = point;
        return found;
    }

    std::shared_ptr<TRScriptedLocationSource> location = TRScriptedLocationSource::create();
};

} // namespace

// Which buttons and menu entries an item gets depends on what it is and on
// the map's state; the IDs are the tool operations and menu entries the
// main screen performs.
TEST_F(OverlayControllerTest, ToolsAndMenusFollowTheItemAndTheMapState) {
    using IDs = std::vector<int64_t>;
    using Menu = std::vector<uint32_t>;
    struct ToolsCase {
        const char* name;
        std::function<std::shared_ptr<TRItem>()> select;
        std::optional<IDs> tools;
        Menu edit;
        Menu more;
    };
    const std::vector<ToolsCase> cases = {
        {"user placemark, browsing, no member, cannot be followed",
         [&] { return addPlacemark("Hut", std::nullopt); },
         IDs{2, 34, 66, 63},
         {},
         {8, 9, 10, 11, 0, 12}},
        {"dropped pin, browsing",
         [&] {
             return std::make_shared<TRUserPlacemark>(kOverlayStart, TRCoordinateTypeReal,
                                                      TRAnnotationTypeDropPin);
         },
         IDs{2, 21, 18, 66, 63},
         {},
         {8, 9, 10, 11, 0, 12}},
        {"current position, browsing, locating and recording, heading, bit 16 clear",
         [&] {
             startRecording();
             return locateAtStart();
         },
         IDs{37, 38, 5, 66, 63},
         {},
         {8, 9, 10, 0, 12}},
        {"followed route, bit 32 clear, speech not muted",
         [&] { return followedRoute(); },
         IDs{2, 14, 40, 15, 63},
         {},
         {}},
        {"polyline of 3 points, editing, not being edited",
         [&] {
             map->setMapMode(1);
             return storedLine({0, 100, 200});
         },
         std::nullopt,
         {13, 15, 0, 1, 0, 2},
         {}},
        {"the same with 2 points",
         [&] {
             map->setMapMode(1);
             return storedLine({0, 100});
         },
         std::nullopt,
         {13, 0, 1, 0, 2},
         {}},
        // A line of 2 points keeps both (a line needs 2): its points may
        // not be deleted, yet it can be saved.
        {"deletable control point of a measured open line of 3 points, type 0",
         [&] {
             return measuredPoint({0, 100, 200});
         },
         IDs{2, 23, 29, 30, 63},
         {},
         {}},
        {"control point of a measured open line of 2 points, type 0",
         [&] {
             return measuredPoint({0, 100});
         },
         IDs{2, 29, 30, 63},
         {},
         {}},
        {"control point of a measured line of 1 point, type 0",
         [&] { return measuredPoint({0}); },
         IDs{2, 29, 63},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map = map_test::makeRecordingMap(mapScreen);
        auto item = c.select();
        ASSERT_TRUE(item);
        makeOverlay(item);
        if (c.tools)
            EXPECT_EQ(tools(), *c.tools);
        EXPECT_EQ(editMenu(), c.edit);
        EXPECT_EQ(moreMenu(), c.more);
        overlay.reset();
        if (recorder) {
            recorder.reset();
            TRGPSTrackManager::destorySharedManager();
        }
    }
}

// A menu never starts or ends with a separator nor holds two in a row: a
// point of a line being edited that may not move starts its menu with the
// separator that would follow the move entries.
TEST_F(OverlayControllerTest, MenusHoldNoSeparatorAtTheirEnds) {
    map->setMapMode(1);
    auto line = storedLine({0, 100, 200});
    map->addItemSelectedAnimated(line, false, false);
    map->beginEditItem(line);
    platform::RunLoop::drainMain();
    auto point = std::make_shared<TRMapControlPoint>(
        TRCoordinate4D{}, 1, true, TRControlPointOperationDelete, TRControlPointDimensionPosition);
    point->setTargetItem(line);
    makeOverlay(point);
    EXPECT_EQ(editMenu(), (std::vector<uint32_t>{6, 7}));
    // Movable: the separator stays between the two groups.
    point->setOperation(TRControlPointOperationDelete | TRControlPointOperationMove);
    overlay->reloadAllToolViews();
    EXPECT_EQ(editMenu(), (std::vector<uint32_t>{3, 4, 0, 6, 7}));
}

// The rows of an item come out in the composition's order; a row an
// operation does not add is swept.
TEST_F(OverlayControllerTest, RowsOfTheRecordingPositionAndAFollowedRoute) {
    struct RowsCase {
        const char* name;
        std::function<std::shared_ptr<TRItem>()> select;
        std::vector<int64_t> rows;
    };
    const std::vector<RowsCase> cases = {
        {"current position while recording",
         [&] {
             startRecording();
             return locateAtStart();
         },
         {8, 10, 2, 4, 6, 9, 11}},
        {"current position, not recording", [&] { return locateAtStart(); }, {2, 4, 6, 9, 11}},
        {"followed route", [&] { return followedRoute(); }, {2, 20, 21, 22, 23}},
        {"a step of a route: its instruction first",
         [&]() -> std::shared_ptr<TRItem> { return followedRoute()->steps().front(); },
         {21, 2, 4, 9, 11}},
        {"user placemark, editing: its coordinate",
         [&] {
             map->setMapMode(1);
             return addPlacemark("Hut", std::string("by the lake"));
         },
         {2, 4, 6, 5, 9, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map = map_test::makeRecordingMap(mapScreen);
        makeOverlay(c.select());
        EXPECT_EQ(rows(), c.rows);
        overlay.reset();
        if (recorder) {
            recorder.reset();
            TRGPSTrackManager::destorySharedManager();
        }
    }
    // The followed route's rows show where it goes next.
    map = map_test::makeRecordingMap(mapScreen);
    makeOverlay(followedRoute());
    auto title = overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->simpleMode());
    EXPECT_EQ(title->headerLabel()->text(), "FollowItem_Title_Header");
    auto instruction =
        overlay->infoViewContainer()->subviewOfIDAs<TRDirectionRouteInstructionInfoView>(21);
    ASSERT_TRUE(instruction);
    ASSERT_TRUE(instruction->currentContentString());
    EXPECT_NE(instruction->currentContentString()->find("Arrive"), std::string::npos);
}

// Content types 6 and 7 show nothing, yet the overlay still comes and
// goes; a download page has its own tools and no item rows.
TEST_F(OverlayControllerTest, EmptyContentTypesStillPresentAndDismiss) {
    for (int32_t type : {6, 7}) {
        SCOPED_TRACE(type);
        owner->calls.clear();
        makeOverlay(addPlacemark("Hut", std::nullopt), type);
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(tools().empty());
        present();
        EXPECT_EQ(overlay->currentPresenteeView(), window);
        overlay->dismiss();
        EXPECT_FALSE(overlay->currentPresenteeView());
        EXPECT_EQ(owner->calls, (std::vector<std::string>{"appeared", "dismissed"}));
    }
    // A screenshot page without its shot has its title and separator only.
    makeOverlay(nullptr, 8);
    EXPECT_EQ(tools(), (std::vector<int64_t>{76, 77, 78}));
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 19}));
}

// The list icon of the title row is made off the main thread; when it
// arrives after the overlay moved to an item with another ID it is
// dropped, while the new item's own icon lands.
TEST_F(OverlayControllerTest, ALateTitleIconOfAnotherItemIsDropped) {
    auto first = std::make_shared<HeldIconPlacemark>();
    first->setTitle("First");
    first->setRecordCoordinateRecordType(kOverlayStart, TRCoordinateTypeReal);
    first->icon = overlaySolidImage(20, 40);
    addToParent(first, TRUserCategoryIDUserRoot);
    auto second = std::make_shared<HeldIconPlacemark>();
    second->setTitle("Second");
    second->setRecordCoordinateRecordType(kOverlayStart, TRCoordinateTypeReal);
    second->icon = overlaySolidImage(64, 64);
    addToParent(second, TRUserCategoryIDUserRoot);
    ASSERT_NE(first->itemID(), second->itemID());

    makeOverlay(first);
    auto title = overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->hasIcon());
    overlay->setItem(second);
    first->release();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return first->made.load(); }, 10));
    overlay->updateBasicInfoForCurrentItem();
    second->release();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return title->hasIcon(); }, 10));
    platform::RunLoop::drainMain();
    // The second item's 64 by 64, not the first item's 20 by 40 padded to
    // 32 by 40.
    auto shown = [&] {
        auto image = title->iconButton()->imageForState(platform::ControlStateNormal);
        return image ? image->width() : 0;
    };
    EXPECT_EQ(shown(), 64);

    // Alone, the first item's icon lands.
    makeOverlay(first);
    title = overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return title->hasIcon(); }, 10));
    EXPECT_EQ(shown(), 32);
}

// A load still running holds neither the overlay nor its title row:
// dropping the overlay ends both at once, and the late icon touches
// nothing.
TEST_F(OverlayControllerTest, AnOverlayDroppedWhileItsIconLoadsGoesAtOnce) {
    auto place = std::make_shared<HeldIconPlacemark>();
    place->setTitle("Shed");
    place->setRecordCoordinateRecordType(kOverlayStart, TRCoordinateTypeReal);
    place->icon = overlaySolidImage(64, 64);
    addToParent(place, TRUserCategoryIDUserRoot);
    makeOverlay(place);
    std::weak_ptr<TROnMapOverlayViewController> shown = overlay;
    std::weak_ptr<TRItemTitleInfoView> title =
        overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    overlay.reset();
    const bool overlayGone = shown.expired();
    const bool rowGone = title.expired();
    place->release();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return place->made.load(); }, 10));
    platform::RunLoop::drainMain();
    EXPECT_TRUE(overlayGone);
    EXPECT_TRUE(rowGone);
}

// Presenting into the view the overlay is shown in lays it out again
// without animation; presenting while a dismissal runs does nothing; each
// resize tells the main screen its covered area may change.
TEST_F(OverlayControllerTest, PresentationLaysOutAgainAndIgnoresPresentingWhileDismissing) {
    makeOverlay(addPlacemark("Hut", std::nullopt));
    overlay->instantAnimations = false;
    present();
    EXPECT_TRUE(overlay->isPresenting());
    EXPECT_EQ(owner->calls, std::vector<std::string>{});
    overlay->finishPresent();
    EXPECT_FALSE(overlay->isPresenting());
    EXPECT_EQ(owner->calls, std::vector<std::string>{"appeared"});
    EXPECT_EQ(overlay->presentAnimations, 1);

    const int layouts = overlay->layouts;
    overlay->presentInViewViewportTargetRect(window, platform::Rect{0, 60, 375, 380},
                                             platform::Rect{10, 10, 4, 4});
    EXPECT_EQ(overlay->presentAnimations, 1);
    EXPECT_EQ(overlay->layouts, layouts + 1);
    EXPECT_FALSE(overlay->isPresenting());
    EXPECT_EQ(overlay->currentViewport(), (platform::Rect{0, 60, 375, 380}));
    EXPECT_EQ(overlay->infoViewContainer()->frame().y, 60);

    overlay->dismiss();
    EXPECT_TRUE(overlay->isDismissing());
    overlay->presentInViewViewport(window, platform::Rect{0, 0, 375, 400});
    overlay->dismiss();
    EXPECT_EQ(overlay->presentAnimations, 1);
    EXPECT_EQ(overlay->dismissAnimations, 1);
    EXPECT_EQ(overlay->layouts, layouts + 1);
    overlay->finishDismiss();
    EXPECT_FALSE(overlay->currentPresenteeView());
    EXPECT_FALSE(overlay->infoViewContainer()->superview());
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"appeared", "dismissed"}));
}

TEST_F(OverlayControllerTest, EveryResizeTellsTheMainScreen) {
    makeOverlay(addPlacemark("Hut", std::string("by the lake")));
    auto title = overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    ASSERT_TRUE(title);
    present();
    // The list icon comes later and grows the title row: one more.
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return title->hasIcon(); }, 10));
    platform::RunLoop::drainMain();
    EXPECT_EQ(owner->occupySizeChanges, 2);
    int seen = owner->occupySizeChanges;
    auto added = [&] {
        return owner->occupySizeChanges - std::exchange(seen, owner->occupySizeChanges);
    };
    overlay->resizeToFit();
    EXPECT_EQ(added(), 1) << "resize";
    overlay->resizeToFitAnimated();
    EXPECT_EQ(added(), 1) << "animated resize";
    title->handleHeightChange();
    EXPECT_EQ(added(), 1) << "a row's own height change";
    overlay->toolViewOfID(34)->handleSizeChange();
    EXPECT_EQ(added(), 1) << "a tool's own size change";
    std::thread([&] { overlay->handleSubviewChangeHeightAnimated(false); }).join();
    EXPECT_EQ(added(), 0) << "reported off the main thread: queued";
    platform::RunLoop::drainMain();
    EXPECT_EQ(added(), 1) << "and run on the main queue";
    overlay->dismiss();
    EXPECT_EQ(added(), 1) << "dismiss";
}

// Taps on the rows, the tools and the close button reach the main screen
// with the overlay's item.
TEST_F(OverlayControllerTest, TapsReachTheMainScreen) {
    auto folder = addFolder("Trips");
    auto hut = addPlacemark("Hut", std::nullopt, folder->itemID());
    makeOverlay(hut);
    present();
    auto tapCentre = [&](const std::shared_ptr<platform::View>& view) {
        platform::Rect r = view->convertRectToView(view->bounds(), window.get());
        driver->tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
        driver->settle();
    };
    tapCentre(overlay->toolViewOfID(34));
    auto title = overlay->infoViewContainer()->subviewOfIDAs<TRItemTitleInfoView>(2);
    tapCentre(title->titleButton());
    auto belongs = overlay->infoViewContainer()->subviewOfIDAs<TRBelongsToInfoView>(9);
    ASSERT_TRUE(belongs);
    tapCentre(belongs->belongButton());
    tapCentre(overlay->closeButton());
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"appeared", "operation 34 Hut", "detail Hut",
                                                      "belongs to Trips Hut", "dismissed"}));
}

// Only an album photo and a placemark in photo mode open their photo; the
// row of any other point keeps the tap.
TEST_F(OverlayControllerTest, APhotoOpensOnlyForAlbumPhotosAndPlacemarksInPhotoMode) {
    struct PhotoCase {
        const char* name;
        std::function<std::shared_ptr<TRMapAnnotation>()> make;
        bool opens;
    };
    const std::vector<PhotoCase> cases = {
        {"album photo", [] { return std::make_shared<TRMapAssetPhotoAnnotation>(); }, true},
        {"placemark in photo mode",
         [&] {
             auto place = addPlacemark("Hut", std::nullopt);
             place->setPhotoModeOn(true);
             return place;
         },
         true},
        {"placemark without photo mode", [&] { return addPlacemark("Hut", std::nullopt); }, false},
        {"dropped pin in photo mode",
         [] {
             auto pin = std::make_shared<TRUserPlacemark>(kOverlayStart, TRCoordinateTypeReal,
                                                          TRAnnotationTypeDropPin);
             pin->setPhotoModeOn(true);
             return pin;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->calls.clear();
        makeOverlay(c.make());
        auto row = TRInfoView::viewWithID<TRPhotoInfoView>(7, nullptr);
        overlay->infoViewDidTapPhoto(*row);
        EXPECT_EQ(owner->calls.size(), c.opens ? 1u : 0u);
    }
}

// The notes row asks the main screen before its page loads anything; an
// overlay without a main screen lets the row's own rules decide.
TEST_F(OverlayControllerTest, NoteNavigationIsAskedOfTheMainScreen) {
    class Refusing : public RecordingOverlayOwner {
    public:
        bool controllerWebViewNavigationTypeShouldStartLoadWithRequest(
            const Controller&, platform::WebView&, platform::WebNavigationType,
            const net::URLRequest& request) override {
            asked.push_back(request.url());
            return false;
        }
        std::vector<std::string> asked;
    };
    auto refusing = std::make_shared<Refusing>();
    auto place = addPlacemark("Hut", std::nullopt);
    auto withOwner = TROnMapOverlayViewController::make<StackedOverlayForm>(1, place, refusing);
    auto without = TROnMapOverlayViewController::make<StackedOverlayForm>(1, place, nullptr);
    auto row = TRInfoView::viewWithID<TRNotesInfoView>(6, nullptr);
    platform::WebView page(platform::Rect{0, 0, 300, 100});
    net::URLRequest request("https://example.org/oaks");
    EXPECT_FALSE(withOwner->notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
        *row, page, platform::WebNavigationType::LinkActivated, request));
    EXPECT_EQ(refusing->asked, std::vector<std::string>{"https://example.org/oaks"});
    EXPECT_TRUE(without->notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
        *row, page, platform::WebNavigationType::LinkActivated, request));
}
