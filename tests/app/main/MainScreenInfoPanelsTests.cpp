// The main screen's item picker, download-step sliders, detail screens
// beside the map on a tablet, and the measure-tools menu, on a headless
// window with a real store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/measure/TREditingBannerView.h"
#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlaySliderViewController.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "settings/TRMiscViewController.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

// Drives one main view controller through its own calls and reads back frames, child controllers,
// menu rows and map state. The fixture's start saves a small region around this coordinate before
// the screen is built, so places derived from it fall on the visible map. Work then moves by
// turns: a call on the main screen, an advance of the driver, a check; a short advance or none
// shows a slide under way, a longer one its end. Tests that cover both phone and tablet tear the
// fixture down and set it up again at the end of each pass.
const TRLocationCoordinate kPanelsPlace{46.95, 7.44};

// Expected texts are looked up by key at run time, so the comparisons don't depend on one
// language's wording. The editing banner's "Editing Cairn" is the one title written out in full.
std::string panelsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Flattens the menu into one list, with an empty string for each separator line. Separators
// therefore keep their place, and an index here can be used as a row number in a menu of one
// section.
std::vector<std::string> panelsRowTitles(const KSShadowMenu& menu) {
    std::vector<std::string> rows;
    // A menu with no sections yields an empty list, so a caller's comparison fails with a readable
    // difference instead of a crash.
    if (!menu.sections())
        return rows;
    // Sections follow each other with nothing between them; in a menu of two sections the second
    // one's indexes would be shifted by the first one's length.
    for (const auto& section : *menu.sections())
        for (const auto& cell : section->cells())
            rows.push_back(cell->isSeperatorLineCell() ? "" : cell->textLabel()->text());
    return rows;
}

// Reads the first section only, and needs it to exist: neither the sections nor the front one is
// checked for null or empty. The measure test compares the row titles first, which guarantees
// this. Separators count as rows here too.
std::vector<bool> panelsRowChecks(const KSShadowMenu& menu) {
    std::vector<bool> checks;
    for (const auto& cell : (*menu.sections()).front()->cells())
        checks.push_back(cell->isChecked());
    return checks;
}

// Works from the outer edges, not from the widths, so overlap isn't counted twice: x from 10 to 40
// joined with 30 to 60 gives x 10 and width 50.
platform::Rect panelsUnion(const platform::Rect& a, const platform::Rect& b) {
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y};
}

// The main screen with a real store in a headless phone or tablet window,
// loaded to its first look at a small region.
class MainScreenInfoPanelsTest : public MainScreenTest {
protected:
    // Hides the base fixture's start, which it calls in the middle. The region has to be in the
    // settings before that call, so that it is there when the screen loads.
    void start(bool tablet) {
        TRSettingsDAO::sharedDAO().setMapRegion(
            TRCoordinateRegionMakeWithCenterAndSpan(kPanelsPlace, 0.02, 0.02));
        MainScreenTest::start(tablet);
        // Time for the first load; the conversions between coordinates and points in the helpers
        // below rely on a map that is already laid out.
        driver->advance(1);
    }
    // Fetched from the current main screen at each call, so it stays right after a test has set
    // the fixture up anew. A reference kept across TearDown would not.
    platform::View& content() { return *main->contentView(); }
    // A placemark `dx` points east of the region's centre, on the map.
    std::shared_ptr<TRUserPlacemark> placeAt(double dx) {
        // East-west the map is linear in longitude.
        const double step = 0.001;
        // Measures the scale from the map itself: the distance in points between the centre and a
        // place 0.001 degrees east, divided by that step. If the step covers 5 points, the scale
        // is 5000 points per degree. It holds for the zoom at the time of the call only.
        const double pointsPerDegree =
            (map()
                 .convertCoordinateToPointToView(
                     {kPanelsPlace.latitude, kPanelsPlace.longitude + step}, &content())
                 .x -
             map().convertCoordinateToPointToView(kPanelsPlace, &content()).x) /
            step;
        // At 5000 points per degree a dx of 15 becomes 0.003 degrees east; a negative dx goes
        // west. The latitude stays the centre's, so such places differ only from side to side.
        const TRLocationCoordinate at{kPanelsPlace.latitude,
                                      kPanelsPlace.longitude + dx / pointsPerDegree};
        // Lives in memory only. Tests that need an item in the store use storedPlace instead.
        auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal, 0);
        place->setTitle("Place " + std::to_string(dx));
        return place;
    }
    // Saves the placemark directly under the user root and returns the same object, so later
    // comparisons can go by pointer.
    std::shared_ptr<TRUserPlacemark> storedPlace(const std::string& title) {
        auto place = std::make_shared<TRUserPlacemark>(kPanelsPlace, TRCoordinateTypeReal, 0);
        place->setTitle(title);
        // An EXPECT, because googletest's fatal assertions can't be used in a function that
        // returns a value. A failed save is reported, yet the place is still returned and the test
        // goes on.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
        }));
        return place;
    }
    // The frame is asked for in the content view's coordinates, the same ones the picker's anchor
    // is compared in, and repacked as a platform::Rect.
    platform::Rect frameOf(const std::shared_ptr<TRMapItem>& item) {
        const KSGRect f = map().frameOfItemInView(item, &content());
        return {f.origin.x, f.origin.y, f.size.width, f.size.height};
    }
    // Calls the button's click handler with the button itself, then waits for the menu to come up.
    // The result is whatever menu is then shown, so callers assert on it before the first use.
    std::shared_ptr<KSShadowMenu> openMeasureMenu() {
        main->clickMeasureToolButton(main->onmapButtonOfID(TROnMapButtonIDMeasureTool));
        driver->advance(0.5);
        return shownMenu();
    }
    // The first child navigation controller placed at the right wins if there are several. Null
    // means none is left among the children, which is how the tests tell that a panel has gone;
    // they advance the driver after hiding one before they ask.
    std::shared_ptr<TRChildNavigationViewController> rightPanel() {
        for (const auto& child : main->childViewControllers())
            if (auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(child);
                nav && nav->layoutPosition() == TRLayoutPositionRightPanel)
                return nav;
        return nullptr;
    }
};

// ---- Item picker -------------------------------------------------------------------

// The picker's anchor: the union of at most six point items' frames, grown
// 5 points above and below on a phone; with no point item, or a union
// wider than 100 points, a 30 x 30 square around the tapped place.
TEST_F(MainScreenInfoPanelsTest, PickerAnchorsAtTheFirstSixPointItemsOrTheTappedPlace) {
    start(false);
    // Six places 3 points apart, then one 45 points beyond the sixth. The gap makes the seventh
    // stretch the union visibly if it were counted.
    TRMapItemArray seven;
    for (double dx : {0.0, 3.0, 6.0, 9.0, 12.0, 15.0, 60.0})
        seven.push_back(placeAt(dx));
    // Frames are read from the map, so the items go onto it and get time to settle before frameOf
    // is called.
    map().addItemsSelectedAnimated(seven, false, false);
    driver->advance(0.5);
    platform::Rect firstSix = frameOf(seven[0]);
    for (size_t i = 1; i < 6; ++i)
        firstSix = panelsUnion(firstSix, frameOf(seven[i]));
    // Checks the setup, not the picker: if the seventh frame didn't reach past the first six, the
    // case couldn't tell six items from seven.
    ASSERT_LT(firstSix.maxX(), panelsUnion(firstSix, frameOf(seven[6])).maxX());

    // A little north of the row of placemarks, so the square around the tap can't be mistaken for
    // a rectangle around the items.
    const TRLocationCoordinate tapped{kPanelsPlace.latitude + 0.001, kPanelsPlace.longitude};
    const platform::Point tap = map().convertCoordinateToPointToView(tapped, &content());
    // The phone's 5 extra points above and below apply to the fallback as well. A tap at (200,
    // 300) gives x 185, y 280, width 30 and height 40.
    const platform::Rect square{tap.x - 15, tap.y - 15 - 5, 30, 40};
    TRMapItemArray linesAndAreas{std::make_shared<TRUserPolyline>(),
                                 std::make_shared<TRUserPolygon>()};
    // The centres alone are 160 points apart, so the union passes the 100-point limit whatever the
    // icons' width.
    TRMapItemArray farApart{placeAt(-80), placeAt(80)};
    map().addItemsSelectedAnimated(farApart, false, false);
    driver->advance(0.5);

    struct Case {
        const char* name;
        TRMapItemArray items;
        platform::Rect expected;
    };
    const std::vector<Case> cases = {
        {"seven overlapping placemarks",
         seven,
         {firstSix.x, firstSix.y - 5, firstSix.width, firstSix.height + 10}},
        {"only lines and areas", linesAndAreas, square},
        {"placemarks 160 points apart", farApart, square},
    };
    // No picker is dismissed between the cases. Each new one has to push out the one before it,
    // which the count after the loop relies on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->showItemPickerForItemsAtCoordinateDelegate(c.items, tapped, main);
        driver->advance(0.5);
        // The rectangle comes straight from the method that computes it, with the expansion of 5
        // passed in. The picker on screen is checked only for its presence, tag and parent view.
        EXPECT_EQ(main->targetRectForMapItemsDefaultCoordinateExpand(c.items, tapped, 5),
                  c.expected);
        auto picker = main->itemPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->tag(), 2);
        EXPECT_EQ(picker->superview(), &content());
    }
    // One picker at a time: the last one stands, the earlier ones went.
    int pickers = 0;
    // A panel on its way out may still be a subview while it animates, so dismissing ones are left
    // out of the count.
    for (const auto& v : content().subviews())
        if (auto panel = std::dynamic_pointer_cast<TRItemPickerPanel>(v);
            panel && !panel->isDismissing())
            ++pickers;
    EXPECT_EQ(pickers, 1);
}

// ---- Download steps ------------------------------------------------------------------

// From step 2 to 3 the map page leaves the other way (to the left) while
// the region page comes in from the right; back to 2 the region page
// leaves to the right and the map page comes back from the left, fading
// in. On a phone the region page is a banner across the top.
TEST_F(MainScreenInfoPanelsTest, DownloadStepsSlideOutAndInTheOppositeWayEachTime) {
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        start(tablet);
        // Null for an overlay that isn't a slider, and for a null overlay, since the cast of a
        // null pointer is null. A null box thus also serves as the test for the phone's banner.
        auto boxOf = [](const std::shared_ptr<TROnMapOverlayViewController>& overlay) {
            auto slider = std::dynamic_pointer_cast<TROnMapOverlaySliderViewController>(overlay);
            return slider ? slider->slideBox() : nullptr;
        };
        main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetMap);
        auto mapPage = main->infoController();
        ASSERT_TRUE(boxOf(mapPage));
        // Read with no advance in between, so this is the slide's starting point: a positive tx
        // lies to the right of the resting place.
        EXPECT_GT(boxOf(mapPage)->presentationTransform().tx, 0);
        driver->advance(0.5);

        main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
        auto regionPage = main->infoController();
        ASSERT_TRUE(regionPage);
        EXPECT_EQ(regionPage->contentType(), TROnMapOverlayContentTypeDownloadSetRegion);
        // Only the tablet's region page has a slide box, so on a phone the checks on its movement
        // have to be skipped.
        EXPECT_EQ(bool(boxOf(regionPage)), tablet);
        if (tablet)
            EXPECT_GT(boxOf(regionPage)->presentationTransform().tx, 0);
        // Short enough to catch the old page midway. The local pointer keeps that page alive for
        // inspection after the main screen has moved on to the next one.
        driver->advance(0.1);
        EXPECT_LT(boxOf(mapPage)->presentationTransform().tx, 0);
        driver->advance(0.5);
        // By now the slide is over, and the old box must have left the view tree, not just moved
        // out of sight.
        EXPECT_EQ(boxOf(mapPage)->superview(), nullptr);

        main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetMap);
        auto mapPageAgain = main->infoController();
        ASSERT_TRUE(boxOf(mapPageAgain));
        // Again the very start of the slide, now from the left and almost transparent.
        EXPECT_LT(boxOf(mapPageAgain)->presentationTransform().tx, 0);
        EXPECT_LT(boxOf(mapPageAgain)->presentationAlpha(), 0.1);
        driver->advance(0.1);
        // On a phone boxOf gives null for the region page, and this line would dereference it.
        if (tablet)
            EXPECT_GT(boxOf(regionPage)->presentationTransform().tx, 0);
        driver->advance(0.5);
        EXPECT_EQ(boxOf(mapPageAgain)->presentationTransform().tx, 0);
        main->dismissCurrentInfoController();
        driver->advance(0.5);
        EXPECT_FALSE(main->infoController());
        // googletest runs SetUp once per test, so the second device needs a fresh fixture made by
        // hand. The SetUp after the last pass is matched by the TearDown that googletest runs when
        // the body ends.
        TearDown();
        SetUp();
    }
}

// An open panel takes its part of the map's viewport and of the area where
// menus open; a menu allowed over the panel's top keeps that part.
TEST_F(MainScreenInfoPanelsTest, AnOpenPanelNarrowsTheMapsViewportAndTheMenusArea) {
    start(false);
    // The baseline with no panel open. Content and map must agree here, since the later checks
    // measure the panel's effect against this one value.
    const platform::EdgeInsets bare = main->visibleViewportEdgeInsetsForContentUI();
    EXPECT_EQ(main->visibleViewportEdgeInsetsForMap(), bare);
    const platform::Rect freeMenus = main->safeOnmapMenuViewportInView(&content());

    // On a phone the region page is a banner across the top with its tools
    // at the bottom.
    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
    driver->advance(0.5);
    ASSERT_TRUE(main->infoController());
    const platform::EdgeInsets occupied = main->infoController()->occupySizeInSuperview();
    // Without this guard a page that occupies nothing would pass the checks below, because the
    // larger of the two insets would simply be the bare one.
    ASSERT_GT(occupied.bottom + occupied.top, bare.bottom + bare.top)
        << "the page occupies nothing beyond the paddings";
    // Each edge takes the larger inset, not the sum: a bare bottom of 20 and an occupied bottom of
    // 80 give 80, not 100.
    const platform::EdgeInsets map = main->visibleViewportEdgeInsetsForMap();
    EXPECT_EQ(map.bottom, std::max(bare.bottom, occupied.bottom));
    EXPECT_EQ(map.top, std::max(bare.top, occupied.top));
    const platform::Rect safe = main->safeOnmapMenuViewportInView(&content());
    // Menus must end above the panel's bottom part, and the area must also be lower in height than
    // the one measured before the panel opened.
    EXPECT_LE(safe.maxY(), content().bounds().height - occupied.bottom);
    EXPECT_LT(safe.height, freeMenus.height);
    if (occupied.top > 0)
        EXPECT_LE(main->onmapMenuViewportInView(&content()).y, safe.y);

    main->dismissCurrentInfoController();
    driver->advance(0.5);
    // Closing the page has to give back the exact insets from the start.
    EXPECT_EQ(main->visibleViewportEdgeInsetsForMap(), bare);
}

// ---- Detail screens on a tablet --------------------------------------------------------

// Two detail screens stacked in the right-hand panel: a new selection
// closes every detail screen of a map item above the one showing it; a
// folder's screen below them stays.
TEST_F(MainScreenInfoPanelsTest, SelectingANewItemClosesStackedDetailScreensOfOtherMapItems) {
    start(true);
    auto lower = storedPlace("Lower");
    auto upper = storedPlace("Upper");
    auto selected = storedPlace("Selected");
    // A category is stored and shown like the placemarks, but it isn't an item on the map, which
    // is why its screen outlives a new selection.
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle("Camps");
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e);
    }));
    // The stack is listed from the bottom up: the first item opens the panel, the second is pushed
    // on top.
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<TRItem>> stack;
        std::shared_ptr<TRItem> selection;
        // The items of the screens left; none when the panel is gone.
        std::vector<std::shared_ptr<TRItem>> left;
    };
    const std::vector<Case> cases = {
        {"another item", {lower, upper}, selected, {}},
        {"the lower one's item", {lower, upper}, lower, {lower}},
        {"another item above a folder", {folder, upper}, selected, {folder}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening through the main screen creates the right-hand panel; the second screen is
        // pushed onto that panel directly, so both share one stack.
        main->showDetailInfoViewControllerForItemSubitemEditing(c.stack[0], nullptr, false);
        driver->advance(0.5);
        auto panel = rightPanel();
        ASSERT_TRUE(panel);
        panel->pushViewControllerAnimated(
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(c.stack[1], 3, nullptr),
            false);
        driver->advance(0.5);
        ASSERT_EQ(panel->viewControllers().size(), 2u);

        // With lower and upper stacked, selecting lower removes upper alone, while selecting a
        // third item removes both and the panel with them.
        main->hideDetailInfoVCForSelectingNewItemAnimated(c.selection, false);
        driver->advance(0.5);
        // Nothing is left to inspect or clean up in this case, so the next one can start at once.
        if (c.left.empty()) {
            EXPECT_FALSE(rightPanel());
            continue;
        }
        // The surviving panel must be the same object, trimmed and not rebuilt.
        ASSERT_EQ(rightPanel(), panel);
        std::vector<std::shared_ptr<TRItem>> left;
        for (const auto& screen : panel->viewControllers())
            left.push_back(std::dynamic_pointer_cast<TRDetailInfoViewController>(screen)->item());
        EXPECT_EQ(left, c.left);
        // All cases run on one main screen, so the remaining panel has to go before the next case
        // opens its own.
        main->hideAllViewControllersExcepteMapAnimatedExcepteSettings(false, false);
        driver->advance(0.5);
        EXPECT_FALSE(rightPanel());
    }
}

// ---- Search screens ----------------------------------------------------------------------

// Made once and kept: over the map as a child on a phone; on a tablet in
// the right-hand panel kept for both search screens, where showing one
// again keeps the panel.
TEST_F(MainScreenInfoPanelsTest, SearchScreensAreMadeOnceAndShownBesideTheMapOnATablet) {
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        start(tablet);
        // Taken before the screen is ever shown; the later pointer comparisons then prove that
        // showing it uses this same instance.
        auto place = main->sharedSearchPlaceViewController();
        ASSERT_TRUE(place);
        EXPECT_EQ(main->sharedSearchPlaceViewController(), place);
        main->chooseSearchPlace();
        driver->advance(0.5);
        if (!tablet) {
            EXPECT_EQ(place->parentViewController(), main.get());
        } else {
            auto panel = rightPanel();
            ASSERT_TRUE(panel);
            // Both search screens go by this one key, which matches the panel being reused below
            // when directions are chosen.
            EXPECT_EQ(panel->key(), std::optional<std::string>("DirectionsOrSearchPlace"));
            EXPECT_EQ(panel->viewControllers().front(), place);
            main->chooseSearchPlace();
            driver->advance(0.5);
            EXPECT_EQ(rightPanel(), panel);
            // Switching to directions swaps the screen at the front of the stack and leaves the
            // panel in place.
            main->chooseSearchDirections();
            driver->advance(0.5);
            EXPECT_EQ(rightPanel(), panel);
            EXPECT_EQ(panel->viewControllers().front(),
                      main->sharedSearchDirectionViewController());
        }
        TearDown();
        SetUp();
    }
}

// ---- Back to the map ---------------------------------------------------------------------

// Everything over the map goes, except the settings screen when it is to
// be spared: pushed on a phone, in a right-hand panel of its own on a
// tablet.
TEST_F(MainScreenInfoPanelsTest, BackToTheMapSparesTheSettingsScreenWhenAsked) {
    // Looks in a different place for each device: on a phone settings must be the second and last
    // screen of the main navigation stack, on a tablet the root of some child navigation
    // controller.
    auto settingsShown = [this] {
        if (!platform::currentDevice().isTablet)
            return navigation->viewControllers().size() == 2 &&
                   std::dynamic_pointer_cast<TRMiscViewController>(
                       navigation->viewControllers().back());
        for (const auto& child : main->childViewControllers())
            if (auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(child);
                nav &&
                std::dynamic_pointer_cast<TRMiscViewController>(nav->viewControllers().front()))
                return true;
        return false;
    };
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        start(tablet);
        main->chooseSettings();
        driver->advance(0.5);
        ASSERT_TRUE(settingsShown());
        // Gives the tablet a second panel, so the next call has something to remove while it
        // spares the settings.
        if (tablet) {
            main->chooseSearchPlace();
            driver->advance(0.5);
        }
        main->hideAllViewControllersExcepteMapAnimatedExcepteSettings(false, true);
        driver->advance(0.5);
        EXPECT_TRUE(settingsShown());
        // The settings panel has no key and the search panel has one, so a key on a remaining
        // child means the search panel survived.
        for (const auto& child : main->childViewControllers())
            if (auto nav = std::dynamic_pointer_cast<TRChildNavigationViewController>(child))
                EXPECT_FALSE(nav->key()) << "the search panel stays";
        // The same call with the last flag off takes the settings away too, leaving the main
        // screen on top with no panel beside it.
        main->hideAllViewControllersExcepteMapAnimatedExcepteSettings(false, false);
        driver->advance(0.5);
        EXPECT_FALSE(settingsShown());
        EXPECT_EQ(navigation->topViewController(), main);
        EXPECT_FALSE(rightPanel());
        TearDown();
        SetUp();
    }
}

// ---- Editing banner --------------------------------------------------------------------

// The banner's title and message follow the map's editing state.
TEST_F(MainScreenInfoPanelsTest, EditingBannerTextsFollowTheMapsEditingState) {
    start(false);
    auto place = storedPlace("Cairn");
    map().addItemSelectedAnimated(place, false, false);
    driver->advance(0.3);
    auto panel = std::make_shared<TREditingInfoPanelViewController>("", "");
    // Asking for the view loads it, as in UIKit, so the labels exist before the first reload
    // writes to them.
    panel->view();
    // Each state is a call to run on the map, kept as a function so that it happens inside the
    // loop and not while the table is built.
    struct Case {
        const char* name;
        std::function<void()> state;
        std::string title;
        std::string message;
    };
    // The order matters: the cases share one map that isn't reset, going from browsing to editing,
    // to the item, then to operations on its point. The last title carries the placemark's own
    // title and has no message.
    const std::vector<Case> cases = {
        {"browsing", [&] { map().setMapMode(0); }, panelsText("EditTool_Banner_TT_NoneEditingMode"),
         ""},
        {"editing, nothing chosen", [&] { map().setMapMode(1); },
         panelsText("EditTool_Banner_TT_EditingMode"), ""},
        {"an item edited", [&] { map().beginEditItemReadyOnly(place, false); },
         panelsText("EditTool_Banner_TT_EditCoordinate"), ""},
        {"a point squared", [&] { map().beginEditingPointForOperation(place, 1); },
         panelsText("EditTool_Banner_TT_PerpendicularAligment"),
         panelsText("EditTool_Banner_MSG_PerpendicularAligment")},
        {"a point made parallel", [&] { map().beginEditingPointForOperation(place, 2); },
         panelsText("EditTool_Banner_TT_ParalleAligment"),
         panelsText("EditTool_Banner_MSG_ParalleAligment")},
        {"a point edited otherwise", [&] { map().beginEditingPointForOperation(place, 3); },
         "Editing Cairn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.state();
        driver->advance(0.3);
        // The map's own change of mode may have replaced or dropped it.
        main->setCurrentEditingVC(panel);
        // Called directly after the panel is put in place, so the texts read below come from the
        // map's present state and not from an earlier case.
        main->reloadEditingTopBannerPanel();
        EXPECT_EQ(panel->infoView()->titleLabel()->text(), c.title);
        EXPECT_EQ(panel->infoView()->messageLabel()->text(), c.message);
    }
}

// ---- Measure menu -------------------------------------------------------------------

TEST_F(MainScreenInfoPanelsTest, MeasureMenuStartsMeasuringThenChoosesClearsAndQuits) {
    start(false);
    auto menu = openMeasureMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(panelsRowTitles(*menu),
              std::vector<std::string>{panelsText("MeasureTool_Menu_TT_StartMeasure")});
    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(0.5);
    ASSERT_EQ(map().mapMode(), 2);

    // The empty string stands for the separator at index 3. It counts as a row, so clearing is row
    // 4 and quitting is row 5.
    const std::vector<std::string> measuringRows = {
        panelsText("MeasureTool_Menu_TT_MeasureDistance"),
        panelsText("MeasureTool_Menu_TT_MeasureArea"),
        panelsText("MeasureTool_Menu_TT_MeasureLineSegment"),
        "",
        panelsText("MeasureTool_Menu_TT_ClearUp"),
        panelsText("MeasureTool_Menu_TT_QuitMeasure")};
    // Adds two points a little apart on both axes, enough for the map to hold a current
    // measurement, as the assertions further down confirm.
    auto measureTwoPoints = [&] {
        map().handleAddMeasurePointAtCoordinate(kPanelsPlace);
        map().handleAddMeasurePointAtCoordinate(
            {kPanelsPlace.latitude + 0.003, kPanelsPlace.longitude + 0.003});
        driver->advance(0.3);
    };
    // Each type checks its own row; the checked row chosen again leaves
    // the measurement to the map, which keeps it; another type starts over.
    struct Case {
        // Doubles as the row number, since the three types are the menu's first rows in the same
        // order: type 1 is row 1.
        int8_t type;
        std::vector<bool> checks;
    };
    for (const auto& c : std::vector<Case>{
             {0, {true, false, false}}, {1, {false, true, false}}, {2, {false, false, true}}}) {
        SCOPED_TRACE(int(c.type));
        map().setCurrentMeasuringType(c.type);
        // No points are added for type 2. The check there is only that choosing the checked row
        // leaves the map's current item, whatever it is, unchanged.
        if (c.type < 2)
            measureTwoPoints();
        auto measured = map().currentMeasureItem();
        menu = openMeasureMenu();
        ASSERT_TRUE(menu);
        ASSERT_EQ(panelsRowTitles(*menu), measuringRows);
        auto checks = panelsRowChecks(*menu);
        // The list covers all six rows; only the first three stand for types, so the rest is cut
        // off before comparing.
        EXPECT_EQ(std::vector<bool>(checks.begin(), checks.begin() + 3), c.checks);
        menu->didSelectRow(platform::IndexPath{0, c.type});
        driver->advance(0.3);
        EXPECT_EQ(map().currentMeasuringType(), c.type);
        EXPECT_EQ(map().currentMeasureItem(), measured);
    }
    // A fresh distance measurement, asserted to exist, so that its absence after choosing the area
    // row is a real change.
    map().setCurrentMeasuringType(0);
    measureTwoPoints();
    ASSERT_TRUE(map().currentMeasureItem());
    menu = openMeasureMenu();
    menu->didSelectRow(platform::IndexPath{0, 1});
    driver->advance(0.3);
    EXPECT_EQ(map().currentMeasuringType(), 1);
    EXPECT_FALSE(map().currentMeasureItem());

    measureTwoPoints();
    ASSERT_TRUE(map().currentMeasureItem());
    menu = openMeasureMenu();
    // Clearing drops the measurement but not the mode: the map still measures, and the menu opened
    // next still has its quit row.
    menu->didSelectRow(platform::IndexPath{0, 4});
    driver->advance(0.3);
    EXPECT_FALSE(map().currentMeasureItem());
    EXPECT_EQ(map().mapMode(), 2);

    menu = openMeasureMenu();
    // Quitting is what takes the map from mode 2 back to mode 0.
    menu->didSelectRow(platform::IndexPath{0, 5});
    driver->advance(0.3);
    EXPECT_EQ(map().mapMode(), 0);
}

// Without a measuring panel only the map's measurement is cleared; the map
// keeps measuring.
TEST_F(MainScreenInfoPanelsTest, ResetMeasuringWithoutAPanelClearsOnlyTheMapsMeasurement) {
    start(false);
    map().setMapMode(2);
    driver->advance(0.3);
    // Entering the measuring mode may have set a panel, so it is taken away explicitly; the reset
    // then has to work with none.
    main->setCurrentMeasureVC(nullptr);
    map().handleAddMeasurePointAtCoordinate(kPanelsPlace);
    map().handleAddMeasurePointAtCoordinate(
        {kPanelsPlace.latitude + 0.003, kPanelsPlace.longitude});
    ASSERT_TRUE(map().currentMeasureItem());
    // Checked with no advance, so the measurement must be gone as soon as the call returns. The
    // reset must not create a panel either.
    main->resetMeasuring();
    EXPECT_FALSE(map().currentMeasureItem());
    EXPECT_FALSE(main->currentMeasureVC());
    EXPECT_EQ(map().mapMode(), 2);
}

// The measuring banner takes the map's measuring type when it differs.
TEST_F(MainScreenInfoPanelsTest, MeasuringBannerTakesTheMapsMeasuringType) {
    start(false);
    map().setMapMode(2);
    driver->advance(0.3);
    auto panel = std::make_shared<TRMeasureInfoPanelViewController>(int8_t(0));
    panel->view();
    // The panel starts at type 0, so this order makes every pass a real change: 0 to 1, 1 to 2, 2
    // to 0. Starting with 0 would pass even if nothing were copied.
    for (const int8_t type : {int8_t(1), int8_t(2), int8_t(0)}) {
        SCOPED_TRACE(int(type));
        map().setCurrentMeasuringType(type);
        driver->advance(0.3);
        // Set again in each pass, so that the reload acts on this panel even if the map's change
        // of type has put another in its place.
        main->setCurrentMeasureVC(panel);
        main->reloadMeasuringTopBannerPanelAnimated(false);
        EXPECT_EQ(panel->measureType(), type);
    }
    // Lets go of the hand-made panel before the fixture is torn down.
    main->setCurrentMeasureVC(nullptr);
}

} // namespace
