// The main screen answers its item picker and info overlay over a real
// store: what a picked tiled map is selected at, where the belongs-to link
// leads, which note links it handles (and that a refused write changes
// nothing), how the overlay's size moves the buttons, and the tile
// download's region kept on the map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TROnMapButton.h"
#include "app/measure/TRUIZoomLevelItem.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "browser/screen/TRUserItemViewController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "foundation/net/URLSession.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/editor/TRItemStyleViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "ui/WebView.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

std::string delegateText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The item-edit posts.
class DelegateEditPosts : public MainScreenPosts {
public:
    // Collects this one notification only, so an empty list means that no item edit was announced,
    // whatever else was posted.
    DelegateEditPosts() : MainScreenPosts({TRItemEditNotification}) {}
};

// An overlay whose occupied space the test sets.
class SizedOverlay : public TROnMapOverlayViewController {
public:
    using TROnMapOverlayViewController::TROnMapOverlayViewController;
    // Changing the field tells nobody. A test sets insets and then calls
    // controllerWillChangeOccupySize itself, or closes the overlay, to have the screen read them.
    platform::EdgeInsets occupySizeInSuperview() const override { return insets; }
    platform::EdgeInsets insets;
};

// Calls the screen's delegate methods directly, as the picker or overlay would, and then looks at
// the map, the store, the posts and the alerts. Many calls pass nullptr for the overlay, where the
// answer under test depends on the item alone.
class MainScreenInfoDelegateTest : public MainScreenWithDownloadsTest {
protected:
    void startAt(TRLocationCoordinate centre) {
        start();
        showAt(centre);
    }
    void showAt(TRLocationCoordinate centre) {
        // Shows one degree by one degree around the centre without animation, then drains the
        // loop, so the next line of a test can rely on the new position.
        map().setVisibleMapRectAnimated(
            TRMapRectFromCoordinateRegion(TRCoordinateRegionMakeWithCenterAndSpan(centre, 1, 1)),
            false);
        platform::RunLoop::drainMain();
    }
    std::shared_ptr<TRUserPlacemark> place(const std::string& title, TRLocationCoordinate at,
                                           uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto p = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
        // The title is set before add() and so reaches the stored row. What a test sets on the
        // returned item afterwards is only in memory until something writes it.
        p->setTitle(title);
        add(p, parentID);
        return p;
    }
    std::shared_ptr<TROnMapOverlayViewController> overlayFor(const std::shared_ptr<TRItem>& item,
                                                             int32_t contentType = 1) {
        // The overlay gets the screen as its delegate but is not made the screen's current
        // overlay; tests that need that call setInfoController.
        return TROnMapOverlayViewController::make(contentType, item, main);
    }
    // The answer of the overlay's web view to a link of the note page.
    bool link(const std::shared_ptr<TROnMapOverlayViewController>& overlay,
              const std::string& url) {
        // The web view only fills the argument and loads nothing. The result is the answer itself:
        // true lets the page follow the link, false means the screen has kept it from loading.
        auto web = std::make_shared<platform::WebView>(platform::Rect{0, 0, 300, 200});
        return main->controllerWebViewNavigationTypeShouldStartLoadWithRequest(
            overlay, *web, platform::WebNavigationType::LinkActivated, net::URLRequest(url));
    }
    std::shared_ptr<TRItemPickerPanel> mapItemsPicker(const TRItemPicker::Items& items) {
        auto panel = TRItemPickerPanel::panelWithItems(items, 0, main);
        // The tag is how the screen tells this picker from others: the list mode test gives a
        // panel tag 3, and its change is not saved.
        panel->setTag(2);
        return panel;
    }
    std::shared_ptr<TRTiledMapDownloadCondition> condition() {
        // Fetched from the shared manager on each call, so tests see the same condition that the
        // screen edits.
        return TRTiledMapDownloadManager::sharedManager()->preparingCondition();
    }
    bool buttonVisible() {
        // One button stands for the group. Alpha is checked too, because a faded-out button can
        // still count as visible.
        auto button = main->onmapButtonOfID(TROnMapButtonIDLocation);
        return button && button->isVisible() && button->alpha() > 0;
    }
};

// ---- Item picker ------------------------------------------------------------------------------

// A tiled map is selected where the map centre lies on it, else at the
// centre of its rect.
TEST_F(MainScreenInfoDelegateTest, APickedTiledMapIsSelectedAtTheCentreOrItsRectCentre) {
    struct Case {
        const char* name;
        TRLocationCoordinate mapCentre;
        // Chooses the expected coordinate: the map centre when true, the middle of the tiled map's
        // rect when false.
        bool atMapCentre;
    };
    start();
    // The tiled map covers latitude 45 to 50 and longitude 5 to 12. The centre 47.5, 8.5 lies
    // inside it, while -20, 100 lies outside in both directions.
    for (const Case& c : {Case{"centre on the map", {47.5, 8.5}, true},
                          Case{"centre beside the map", {-20, 100}, false}}) {
        SCOPED_TRACE(c.name);
        showAt(c.mapCentre);
        auto tiled = std::make_shared<TRUserOnlineTiledMap>();
        tiled->setTitle(std::string("tiles"));
        tiled->setTiledMapType(TRTiledMapTypeOnlineURL);
        // The tile address is on the local machine, so the test needs no tile server.
        tiled->setUrl(std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        tiled->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{45, 5}, {50, 12}}, TRCoordinateTypeReal});
        // Added without selecting it, so the selection found further down can only come from the
        // pick.
        map().addItemSelectedAnimated(tiled, false, false);
        platform::RunLoop::drainMain();
        // Read back from the map instead of taken from the row, because the map may settle
        // slightly off the requested centre and the comparison allows only 1e-6 degrees.
        const TRLocationCoordinate centre = map().centerCoordinate();
        const TRMapRect rect = tiled->boundingMapRect();
        // The middle is taken in map points and then converted. On a projected map this need not
        // be the average of the two latitudes, so 47.5 must not be written here instead.
        const TRLocationCoordinate rectCentre =
            TRCoordinateForMapPoint({TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)});
        auto picker = mapItemsPicker({tiled});
        main->itemPickerPanelDidPickItem(*picker, tiled);
        const TRLocationCoordinate expected = c.atMapCentre ? centre : rectCentre;
        EXPECT_NEAR(tiled->coordinate().latitude, expected.latitude, 1e-6);
        EXPECT_NEAR(tiled->coordinate().longitude, expected.longitude, 1e-6);
        EXPECT_TRUE(waitFor([&] { return map().isSelectedItem(tiled); }, 5));
        // Leaves the map without a selection or tiles, so the second row starts like the first.
        map().deselectAnyItemAnimated(false);
        map().removeItemAnimated(tiled, false);
        platform::RunLoop::drainMain();
    }
}

// ---- Belongs-to link --------------------------------------------------------------------------

TEST_F(MainScreenInfoDelegateTest, TheBelongsToLinkOfSearchResultsAndDropPins) {
    startAt({47, 8});
    auto results = TRUserCategory::searchResultCategory();
    auto dropPins = TRUserCategory::dropPinCategory();
    // The place search is looked for among the child controllers because it opens inside the main
    // screen; the navigation stack would not show it.
    auto placeSearchShown = [&] {
        for (const auto& child : main->childViewControllers())
            if (std::dynamic_pointer_cast<TRSearchPlaceViewController>(child))
                return true;
        return false;
    };

    // A polyline among the search results leads nowhere.
    auto line = std::make_shared<TRMapPolyline>();
    // The line is neither stored nor on the map; its type together with the search result parent
    // is enough to end the jump.
    main->controllerDidClickBelongsToOnItemWithParentItem(nullptr, line, results);
    platform::RunLoop::drainMain();
    EXPECT_EQ(navigation->topViewController(), main);
    EXPECT_FALSE(placeSearchShown());

    // Without drop pins the drop-pin link offers no picker.
    auto pin = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47, 8}, TRCoordinateTypeReal,
                                                 TRAnnotationTypeDropPin);
    // The pin exists in memory only. The category in the store is still empty, so there is nothing
    // a picker could list.
    main->controllerDidClickBelongsToOnItemWithParentItem(nullptr, pin, dropPins);
    platform::RunLoop::drainMain();
    EXPECT_FALSE(main->itemPicker());
    EXPECT_EQ(navigation->topViewController(), main);

    // A place among the search results opens the place search on it.
    auto found = place("Found", {47.1, 8.1}, TRUserCategoryIDSearchResult);
    main->controllerDidClickBelongsToOnItemWithParentItem(nullptr, found, results);
    EXPECT_TRUE(waitFor(placeSearchShown, 5));
}

// ---- Feature-class link ----------------------------------------------------------------------

// Without a class the link offers the classes the item can take; the one
// picked is applied to the stored item and remembered.
TEST_F(MainScreenInfoDelegateTest, TheFeatureClassLinkAppliesThePickedClass) {
    startAt({47, 8});
    auto points = std::make_shared<TRUserFeatureClass>();
    points->setTitle(std::string("Points"));
    // The preferred type has to suit a placemark, or the class would not be among those offered
    // for the tree.
    points->setPreferType(TRFeatureClassPreferTypePoint);
    add(points);
    auto shown = place("Tree", {47, 8});
    main->controllerDidClickFeatureClassOnItemWithFeatureClass(nullptr, shown, nullptr);
    std::shared_ptr<TRItemPickerPanelController> picker;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& child : main->childViewControllers())
                if ((picker = std::dynamic_pointer_cast<TRItemPickerPanelController>(child)))
                    return true;
            return false;
        },
        5));
    EXPECT_EQ(picker->footerText(), delegateText("FeatureClass_Choose2Apply_SingleItem_Tips"));
    // The row is found by the class's ID, so the test does not depend on the order or on other
    // classes in the list. If it is not offered, -1 remains and the assertion stops the test
    // before a wrong row is picked.
    int64_t row = -1;
    for (size_t i = 0; i < picker->rowsInTable().size(); ++i)
        if (picker->rowsInTable()[i]->itemID() == points->itemID())
            row = int64_t(i);
    ASSERT_GE(row, 0);
    picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, row});
    // The choice has to arrive in three places: the item in memory, the remembered last class and
    // the stored row. The first is waited for, and the others are read after it.
    EXPECT_TRUE(waitFor([&] { return shown->associatedClassID() == points->itemID(); }, 5));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastPickedFeatureClassID(), points->itemID());
    std::shared_ptr<TRItem> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // Loads the item again from the store; asking shown would only repeat the check of the
        // object in memory.
        stored = dao.itemOfIDWithDetail(shown->itemID(), true, nullptr);
    });
    auto storedPlace = std::dynamic_pointer_cast<TRUserPlacemark>(stored);
    ASSERT_TRUE(storedPlace);
    EXPECT_EQ(storedPlace->associatedClassID(), points->itemID());
}

// ---- Note links -------------------------------------------------------------------------------

TEST_F(MainScreenInfoDelegateTest, AnUpdateFieldLinkStoresTheTitleAndIgnoresOtherNames) {
    startAt({47, 8});
    auto shown = place("Before", {47, 8});
    // Set after the item was stored, so this subtitle is in memory only. It shows that a title
    // link leaves the other field of the object alone.
    shown->setSubtitle(std::string("kept"));
    shown->setShowOnMap(true);
    DelegateEditPosts posts;
    // The link is kept from the page and title is written, while note is skipped without spoiling
    // the rest.
    EXPECT_FALSE(link(overlayFor(shown), "trps://updatefield?title=A&note=B"));
    EXPECT_EQ(storedText("name", shown->itemID()), "A");
    EXPECT_EQ(shown->title().value_or(""), "A");
    EXPECT_EQ(shown->subtitle().value_or(""), "kept");
    // Comparing the whole list also excludes a second post for the same link.
    EXPECT_EQ(posts.operationsFor(shown->itemID()), std::vector<int64_t>{4});

    // A link naming nothing it knows stores and posts nothing.
    posts.posts.clear();
    // The scheme in capitals is still taken by the screen, as the false answer shows, but without
    // a known field there is nothing to write.
    EXPECT_FALSE(link(overlayFor(shown), "TRPS://updatefield?note=C"));
    EXPECT_EQ(storedText("name", shown->itemID()), "A");
    EXPECT_TRUE(posts.posts.empty());

    // Subtitle links store the description.
    EXPECT_FALSE(link(overlayFor(shown), "trps://updatesubtitle?val=Sub"));
    EXPECT_EQ(storedText("description", shown->itemID()), "Sub");
    EXPECT_EQ(shown->subtitle().value_or(""), "Sub");

    // An item not stored yet changes nothing, and the page still loads nothing.
    auto loose = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47, 8}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    loose->setTitle(std::string("Loose"));
    // The name in capitals is not what stops this link, since field names are matched without
    // regard to case. The item has no row to update, so its title in memory must stay as well.
    EXPECT_FALSE(link(overlayFor(loose), "trps://updatefield?TITLE=X"));
    EXPECT_EQ(loose->title().value_or(""), "Loose");
}

// A store that refuses the write: neither the row, nor the item in memory,
// nor the map hear of the link, and the user is told.
TEST_F(MainScreenInfoDelegateTest, ARefusedFieldLinkChangesNothingAndSaysSo) {
    startAt({47, 8});
    auto shown = place("Before", {47, 8});
    // The row does not hold this subtitle. It is there to show that the object keeps its own value
    // when the write fails.
    shown->setSubtitle(std::string("old"));
    shown->setShowOnMap(true);
    // Aborts every update of t_item while inserts and reads still work, so the place has to be
    // stored before this line. The trigger stays for the rest of the test.
    exec("CREATE TRIGGER delegate_refuse BEFORE UPDATE ON t_item "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Covers two fields in one link, a single field, and the separate subtitle link, which carries
    // its text in val.
    for (const char* url : {"trps://updatefield?title=A&subtitle=S",
                            "trps://updatefield?subtitle=S", "trps://updatesubtitle?val=S"}) {
        SCOPED_TRACE(url);
        // A new collector for each link, so a post can be traced to the link that caused it.
        DelegateEditPosts posts;
        EXPECT_FALSE(link(overlayFor(shown), url));
        EXPECT_EQ(storedText("name", shown->itemID()), "Before");
        EXPECT_EQ(shown->title().value_or(""), "Before");
        EXPECT_EQ(shown->subtitle().value_or(""), "old");
        EXPECT_TRUE(posts.posts.empty());
        ASSERT_TRUE(onlyAlert());
        EXPECT_EQ(onlyAlert()->alertTitle().value_or(""), delegateText("Common_Error_TT"));
        // The error must be gone before the next link, because onlyAlert() is meant to find the
        // one that link raises.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
}

// Names and values are percent-decoded, "+" read as a blank; a link with a
// parameter that does not decode (or decodes to a NUL) writes nothing at all
// rather than blanking the field.
TEST_F(MainScreenInfoDelegateTest, FieldLinksAreDecodedAndDamagedOnesChangeNothing) {
    startAt({47, 8});
    auto shown = place("Before", {47, 8});
    shown->setSubtitle(std::string("old"));
    shown->setShowOnMap(true);
    // %74 is the letter t, so the first name becomes Title and matches despite its capital. %C3%A9
    // are the two UTF-8 bytes of an accented e. In the second value %2B and %26 become a plus and
    // an ampersand only after the link has been split, giving a+b&c, and the fragment #x is left
    // out.
    EXPECT_FALSE(link(overlayFor(shown), "trps://updatefield?Ti%74le=Caf%C3%A9+au+lait&"
                                         "SUBTITLE=a%2Bb%26c#x"));
    EXPECT_EQ(storedText("name", shown->itemID()), "Caf\xC3\xA9 au lait");
    EXPECT_EQ(storedText("description", shown->itemID()), "a+b&c");
    EXPECT_EQ(shown->subtitle().value_or(""), "a+b&c");

    // Covers digits that are not hexadecimal, a UTF-8 character cut after two of its three bytes,
    // and an encoded NUL. In title=A&other=% the title is fine and the damaged parameter is not
    // even a known field, yet the whole link is dropped.
    for (const char* url : {"trps://updatefield?title=%ZZ", "trps://updatefield?subtitle=%E4%BD",
                            "trps://updatefield?title=A&other=%", "trps://updatefield?title=a%00b",
                            "trps://updatesubtitle?val=%", "trps://updatesubtitle?val=x%00"}) {
        SCOPED_TRACE(url);
        DelegateEditPosts posts;
        EXPECT_FALSE(link(overlayFor(shown), url));
        // Row and object must both still hold the values of the good link above; a damaged value
        // stored as empty text would fail here.
        EXPECT_EQ(storedText("name", shown->itemID()), "Caf\xC3\xA9 au lait");
        EXPECT_EQ(storedText("description", shown->itemID()), "a+b&c");
        EXPECT_EQ(shown->title().value_or(""), "Caf\xC3\xA9 au lait");
        EXPECT_EQ(shown->subtitle().value_or(""), "a+b&c");
        EXPECT_TRUE(posts.posts.empty());
    }
}

// Each row gives a link and whether the page may load it. A false answer does not mean that
// something was found: the selectby link names an unknown guid and is still kept from the page.
TEST_F(MainScreenInfoDelegateTest, WhichLinksThePageLoadsItself) {
    startAt({47, 8});
    auto shown = place("Place", {47, 8});
    auto overlay = overlayFor(shown);
    struct Case {
        const char* url;
        bool loads;
    };
    for (const Case& c : {
             // With property_id=7 the page loads this link because two more parameters follow.
             // With only a=1 behind property_id the screen takes it, for ID 0 and for a scheme in
             // capitals too. Without property_id a file link is left to the page.
             Case{"file:///notes/photo.html?property_id=7&a=1&b=2", true},
             Case{"file:///notes/photo.html?property_id=0&a=1", false},
             Case{"FILE:///notes/photo.html?property_id=7&a=1", false},
             Case{"file:///notes/photo.html?a=1&b=2", true},
             Case{"trps://somethingelse?x=1", true},
             Case{"https://example.com/?title=A", true},
             Case{"trps://selectby?guid=nothing", false},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link(overlay, c.url), c.loads);
    }
    // The web link carried title=A; only the app's own scheme may change the item, so the name is
    // as before.
    EXPECT_EQ(storedText("name", shown->itemID()), "Place");
}

// ---- Overlay size -----------------------------------------------------------------------------

TEST_F(MainScreenInfoDelegateTest, OverlayInsetsMoveTheButtonsOnlyWhenTheyChange) {
    startAt({47, 8});
    auto shown = place("Place", {47, 8});
    auto overlay = TROnMapOverlayViewController::make<SizedOverlay>(1, shown, main);
    // Makes this the screen's current overlay, which the reports below are compared with.
    main->setInfoController(overlay);
    // The buttons must be showing at the start, or the hiding below would prove nothing.
    ASSERT_TRUE(buttonVisible());

    // Only the third inset is set; 240 is enough covered space for the screen to take its buttons
    // away.
    overlay->insets = {0, 0, 240, 0};
    main->controllerWillChangeOccupySize(overlay);
    EXPECT_TRUE(waitFor([&] { return !buttonVisible(); }, 5));
    // The screen remembers the last insets it acted on, and the following steps rely on that value
    // to tell a change from a repeat.
    EXPECT_EQ(main->lastOccupiedInfoControllerEdgeInsets(), overlay->insets);

    // The same insets again: the buttons brought back meanwhile stay.
    main->restoreMainVisibleButtonsAnimated(false);
    main->controllerWillChangeOccupySize(overlay);
    platform::RunLoop::drainMain();
    EXPECT_TRUE(buttonVisible());

    // Another overlay than the shown one is not listened to.
    auto other = TROnMapOverlayViewController::make<SizedOverlay>(1, shown, main);
    // 100 differs from the remembered 240, so listening to this overlay would show in the value
    // checked below.
    other->insets = {0, 0, 100, 0};
    main->controllerWillChangeOccupySize(other);
    EXPECT_EQ(main->lastOccupiedInfoControllerEdgeInsets(), overlay->insets);

    // Hidden by hand first, so the buttons seen afterwards must have been brought back by the
    // change from 240 to nothing.
    main->hideAllOnMapButtonsAnimated(false);
    overlay->insets = {};
    main->controllerWillChangeOccupySize(overlay);
    EXPECT_TRUE(waitFor([&] { return buttonVisible(); }, 5));

    // Closed by the screen (as quitting the editing mode does): it is no
    // longer the screen's overlay when it reports covering nothing, and the
    // buttons come back all the same.
    overlay->insets = {0, 0, 240, 0};
    // The remembered insets are empty by now, so 240 counts as a change again and hides the
    // buttons.
    main->controllerWillChangeOccupySize(overlay);
    EXPECT_TRUE(waitFor([&] { return !buttonVisible(); }, 5));
    // Set before the dismissal, because the overlay reports its space while it is being closed.
    overlay->insets = {};
    main->dismissCurrentInfoController();
    EXPECT_EQ(main->infoController(), nullptr);
    EXPECT_TRUE(waitFor([&] { return buttonVisible(); }, 5));
    main->setInfoController(nullptr);
}

// ---- Download pages ---------------------------------------------------------------------------

TEST_F(MainScreenInfoDelegateTest, ZoomLevelPicksChangeTheLevelsAndTheLastOneReloadsTheTools) {
    startAt({47, 8});
    // Starts with one level chosen, so the start button is enabled when the page opens.
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{12});
    condition()->setZoomLevels(levels.get());
    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetZoomLevels);
    auto overlay = main->infoController();
    ASSERT_TRUE(overlay);
    auto start = overlay->toolViewOfID(TRToolOperationDownloadStart);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->button()->isEnabled());

    // Called as the overlay would on a tap. The set then holds 12 and 14, and the count of 2 shows
    // that 12 was not replaced.
    main->controllerDidPickItem(overlay, TRUIZoomLevelItem::itemOfZoomLevel(14));
    EXPECT_TRUE(condition()->zoomLevels().containsInteger(14));
    EXPECT_EQ(condition()->zoomLevels().count(), 2u);

    main->controllerDidDeSelectItem(overlay, TRUIZoomLevelItem::itemOfZoomLevel(14));
    // The tool is looked up again for every check, because reloading the tools may replace the
    // view held in start.
    EXPECT_TRUE(overlay->toolViewOfID(TRToolOperationDownloadStart)->button()->isEnabled());
    // Level 12 is the last one left. Removing it empties the set, and with nothing to download the
    // start has to be disabled.
    main->controllerDidDeSelectItem(overlay, TRUIZoomLevelItem::itemOfZoomLevel(12));
    EXPECT_EQ(condition()->zoomLevels().count(), 0u);
    EXPECT_FALSE(overlay->toolViewOfID(TRToolOperationDownloadStart)->button()->isEnabled());

    // The first level again turns the start back on.
    main->controllerDidPickItem(overlay, TRUIZoomLevelItem::itemOfZoomLevel(10));
    EXPECT_TRUE(overlay->toolViewOfID(TRToolOperationDownloadStart)->button()->isEnabled());
}

// The region follows the visible screen: a polygon of its corners inside
// what the map shows, on the map and in editing.
TEST_F(MainScreenInfoDelegateTest, TheDownloadRegionResetsToTheVisibleScreen) {
    startAt({47, 8});
    // Nothing is passed in: the region comes from the map's current view, so the map has to be in
    // place first, which startAt() sees to.
    main->resetDownloadRegionConditionForCurrentScreen();
    auto shape = condition()->edgeShape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(TRDownloadRegionShapeType(shape.get()), TRDownloadRegionShapePolygon);
    // The polygon region is held in the polyline class, so the cast is expected to succeed
    // although the region type says polygon.
    auto polygon = std::dynamic_pointer_cast<TRMapPolyline>(shape);
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->pointCount(), 4u);
    EXPECT_TRUE(map().existsItem(shape));
    EXPECT_TRUE(map().isEditingItem(shape));
    // Leaves out the edge margins, so the region has to lie in the part of the map that is free,
    // not just somewhere on the screen.
    const TRMapRect visible = map().visibleMapRectExceptEdgeMargin(false);
    const TRMapRect region = shape->boundingMapRect();
    EXPECT_TRUE(TRMapRectContainsRect(visible, region));
    // An empty or tiny region would also lie inside the visible rect; requiring more than a
    // quarter of its width rules that out.
    EXPECT_GT(region.size.width, visible.size.width / 4);

    // A second reset replaces the first region on the map.
    main->resetDownloadRegionConditionForCurrentScreen();
    EXPECT_FALSE(map().existsItem(shape));
    // The test still holds the first shape, so its address cannot be reused and a different
    // pointer does mean a new object.
    EXPECT_NE(condition()->edgeShape(), shape);
}

// The map starts at 0, 0, far from the rectangle near 30, 120, so the region can only become
// visible if setting it moves the map there.
TEST_F(MainScreenInfoDelegateTest, TheDownloadRegionTakesAShapeOrClears) {
    startAt({0, 0});
    auto rectangle = std::make_shared<TRMapRectangle>();
    rectangle->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
    main->setDownloadRegionConditionWithShape(rectangle);
    auto region = condition()->edgeShape();
    ASSERT_TRUE(region);
    // The condition holds an object of its own. Editing the region on the map therefore does not
    // alter the rectangle that was passed in.
    EXPECT_NE(region, rectangle);
    EXPECT_EQ(TRDownloadRegionShapeType(region.get()), TRDownloadRegionShapeRectangle);
    EXPECT_FALSE(region->isSelectable());
    EXPECT_TRUE(map().existsItem(region));
    EXPECT_TRUE(map().isEditingItem(region));
    // The map may still be moving when the call returns, so its view is waited for, unlike the
    // checks above.
    EXPECT_TRUE(waitFor(
        [&] {
            return TRMapRectContainsRect(map().visibleMapRectExceptEdgeMargin(false),
                                         region->boundingMapRect());
        },
        5));

    // A null shape clears the condition and also takes the old region off the map; the test's own
    // pointer keeps it alive for that last check.
    main->setDownloadRegionConditionWithShape(nullptr);
    EXPECT_FALSE(condition()->edgeShape());
    EXPECT_FALSE(map().existsItem(region));
}

} // namespace

// The region page shows the prepared region again, on the map and in
// editing; without one it starts from the visible screen.
TEST_F(MainScreenInfoDelegateTest, TheRegionPageBringsItsRegionBackOrMakesOne) {
    // This is the middle of the rectangle used below, so the region lies in view from the
    // beginning.
    startAt({30.25, 120.25});
    auto rectangle = std::make_shared<TRMapRectangle>();
    rectangle->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
    main->setDownloadRegionConditionWithShape(rectangle);
    auto region = condition()->edgeShape();
    ASSERT_TRUE(region);
    // Takes the region off the map by hand while the condition keeps it, the state in which the
    // page has to bring it back.
    map().stopEditing();
    map().removeItemAnimated(region, false);
    platform::RunLoop::drainMain();
    ASSERT_FALSE(map().existsItem(region));

    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
    EXPECT_TRUE(
        waitFor([&] { return map().existsItem(region) && map().isEditingItem(region); }, 5));
    // The same object must return. A new region made from the screen would also be on the map and
    // in editing, but the prepared one would be lost.
    EXPECT_EQ(condition()->edgeShape(), region);
    main->dismissCurrentInfoController();
    platform::RunLoop::drainMain();

    // Empties the condition, so the page opened next has no region to bring back.
    main->setDownloadRegionConditionWithShape(nullptr);
    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
    EXPECT_TRUE(waitFor(
        [&] {
            // Read again in every round, since the page may set its region only after the call
            // that opens it has returned.
            auto made = condition()->edgeShape();
            return made && map().existsItem(made) && map().isEditingItem(made);
        },
        5));
}

// ---- Small answers ----------------------------------------------------------------------------

TEST_F(MainScreenInfoDelegateTest, HeadingIsValidOnlyWhenFollowedAndAccurate) {
    startAt({47, 8});
    struct Case {
        const char* name;
        int32_t locatingMode;
        double accuracy;
        bool valid;
    };
    // The value 4 is what adds the heading to the mode. The first row has a good accuracy of 5
    // without it, the second has it with an accuracy of 0, and only the third meets both
    // conditions.
    for (const Case& c : {Case{"no heading updates", 2, 5, false},
                          Case{"heading without accuracy", 2 | 4, 0, false},
                          Case{"heading with accuracy", 2 | 4, 5, true}}) {
        SCOPED_TRACE(c.name);
        // The mode is set before the heading is sent, so each row's heading arrives under the mode
        // it is meant to test.
        map().setUserLocatingMode(c.locatingMode);
        TRLocationHeading heading;
        heading.trueHeading = 90;
        // Both directions are the same in every row, so the answers can differ only through the
        // mode and the accuracy.
        heading.magneticHeading = 90;
        heading.headingAccuracy = c.accuracy;
        source().sendHeading(heading);
        platform::RunLoop::drainMain();
        EXPECT_EQ(main->controllerHeadingInfoIsValid(nullptr), c.valid);
    }
}

// Both panels report the same change from 0 to 1 and hold the same item, so the tag alone decides
// whether the setting is written.
TEST_F(MainScreenInfoDelegateTest, OnlyTheMapItemsPickerWritesItsListMode) {
    startAt({47, 8});
    // Sets the starting value explicitly; a mode of 1 kept from earlier would make the last check
    // pass without any write.
    TRSettingsDAO::sharedDAO().setOnMapItemPickerListMode(0);
    auto place1 = place("One", {47, 8});
    auto other = TRItemPickerPanel::panelWithItems({place1}, 0, main);
    other->setTag(3);
    main->itemPickerPanelDidChangeListMode(*other, 0, 1);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().onMapItemPickerListMode(), 0);
    main->itemPickerPanelDidChangeListMode(*mapItemsPicker({place1}), 0, 1);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().onMapItemPickerListMode(), 1);
}

// The folder link opens the item browser on the item; a layer member's
// link stands for its layer, and a layer that is gone leads nowhere.
TEST_F(MainScreenInfoDelegateTest, TheFolderJumpOpensTheBrowserOnTheItem) {
    startAt({47, 8});
    auto member = place("Member", {47, 8});
    // The test stores no layer with this ID, so the lookup of the member's layer finds none. The
    // member itself is stored, which shows that the jump does not fall back to it.
    member->setGISLayerID(987654);
    main->detailVCJumpToFolderOfItem(nullptr, member);
    platform::RunLoop::drainMain();
    EXPECT_EQ(navigation->topViewController(), main);

    auto shown = place("Shown", {47, 8});
    // This place belongs to no layer, so the browser opens for the item itself.
    main->detailVCJumpToFolderOfItem(nullptr, shown);
    EXPECT_TRUE(topScreenOnceItIs<TRUserItemViewController>());
}

// The style screen is offered here without switching the map mode, whereas the feature class in
// the icon test is refused until the mode is 1.
TEST_F(MainScreenInfoDelegateTest, AStoredPlacemarkShowsItsStyleScreen) {
    startAt({47, 8});
    auto shown = place("Styled", {47, 8});
    EXPECT_TRUE(main->controllerEnableShowStyleOfItem(nullptr, shown));
    main->controllerDidSelectToShowStyleOfItem(nullptr, shown);
    auto style = topScreenOnceItIs<TRItemStyleViewController>();
    ASSERT_TRUE(style);
    // The style screen must hold the very object that was passed in, not another copy loaded from
    // the store.
    EXPECT_EQ(style->item(), shown);
    EXPECT_EQ(style->editMode(), 0);
}

// In edit mode an item that offers only an icon gets the icon chooser: the
// chosen icon is stored and announced; a refused write is told.
TEST_F(MainScreenInfoDelegateTest, TheIconChooserStoresTheIconOrSaysItWasRefused) {
    startAt({47, 8});
    auto points = std::make_shared<TRUserFeatureClass>();
    points->setTitle(std::string("Points"));
    points->setPreferType(TRFeatureClassPreferTypePoint);
    add(points);
    // Asked in the starting mode first, so that the change of the answer below is due to the map
    // mode alone.
    EXPECT_FALSE(main->controllerEnableShowStyleOfItem(nullptr, points));
    map().setMapMode(1);
    ASSERT_TRUE(main->controllerEnableShowStyleOfItem(nullptr, points));
    // Opens the chooser, picks the icon and returns to the main screen. An ASSERT in here leaves
    // only the lambda, so the test goes on after a failed choice and the checks behind it may fail
    // as well.
    auto choose = [&](uint64_t iconID) {
        main->controllerDidSelectToShowStyleOfItem(nullptr, points);
        // Waits for the chooser to finish loading too, since the index of an icon means nothing
        // before its list is there.
        auto chooser = topScreenOnceItIs<TRChooseIconViewController>(
            5, [](TRChooseIconViewController& screen) { return screen.hasLoaded(); });
        ASSERT_TRUE(chooser);
        // The cell is found by the icon's ID, and a negative index means that the icon is not
        // offered.
        const int64_t index = chooser->indexOfIconWithID(iconID);
        ASSERT_GE(index, 0) << iconID;
        chooser->collectionScrollViewDidSelectedCellAtIndex(*chooser->gridView(), uint64_t(index));
        platform::RunLoop::drainMain();
        // Goes back without animation, so the next choose() opens its chooser from the main screen
        // again.
        navigation->popToViewControllerAnimated(main.get(), false);
        platform::RunLoop::drainMain();
    };
    auto storedIcon = [&] {
        uint64_t icon = 0;
        // Asks the store rather than points, so an icon changed only in memory would not pass.
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { icon = dao.iconIDOfItemID(points->itemID()); });
        return icon;
    };

    DelegateEditPosts posts;
    choose(5);
    EXPECT_EQ(storedIcon(), 5u);
    // Exactly one post is expected, with operation 5, where the title link above gave operation 4.
    EXPECT_EQ(posts.operationsFor(points->itemID()), std::vector<int64_t>{5});
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());

    // Created only after the first choice, because it would have refused that update too. From
    // here on no row of t_item can be changed.
    exec("CREATE TRIGGER delegate_refuse_icon BEFORE UPDATE ON t_item "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    posts.posts.clear();
    choose(7);
    // The row still holds icon 5 from the first choice and not the 7 just picked.
    EXPECT_EQ(storedIcon(), 5u);
    EXPECT_TRUE(posts.posts.empty());
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertTitle().value_or(""), delegateText("Common_Error_TT"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    map().setMapMode(0);
}

// The downloading page shows the map being downloaded with its progress, and
// takes the progress away when it closes.
TEST_F(MainScreenInfoDelegateTest, TheDownloadingPageShowsTheMapAndItsProgressWhileOpen) {
    startAt({0, 0});
    auto manager = TRTiledMapDownloadManager::sharedManager();
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Loopback"));
    // A map with an online address that points to the local machine, so the download reaches no
    // outside server.
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    online->setMinTileZoom(1);
    online->setMaxTileZoom(18);
    auto region = std::make_shared<TRMapRectangle>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
    // The map, the region and the levels are all put in place before the condition is turned into
    // a download below.
    condition()->setBaseMap(online);
    condition()->setEdgeShape(region);
    // One low level keeps the download small. In the usual web tiling a tile at level 8 spans 360
    // / 256, about 1.4 degrees of longitude, and the region is only 0.4 degrees wide.
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{8});
    condition()->setZoomLevels(levels.get());
    // From here on the page works with the current download and no longer with the condition, so
    // the test stops if the download cannot be made.
    ASSERT_TRUE(manager->setCurrentDownloadingMapFromPreparingCondition());
    auto downloading = manager->currentDownloadingMap();
    // Kept by the test, so the same shape can be looked for on the map after the page has closed.
    auto progress = downloading->progressShape();
    ASSERT_TRUE(progress);

    main->showInfoControllerForContent(TROnMapOverlayContentTypeDownloading);
    // The map starts at 0, 0 and the download lies near 30, 120, so the wait ends only when the
    // page has both added the shape and moved the map to it.
    EXPECT_TRUE(waitFor(
        [&] {
            return map().existsItem(progress) &&
                   TRMapRectContainsRect(map().visibleMapRectExceptEdgeMargin(false),
                                         downloading->boundingMapRect());
        },
        5));
    // Closes the page only. The download is not stopped by the test, so the shape has to leave the
    // map because of the closing.
    main->dismissCurrentInfoController();
    EXPECT_TRUE(waitFor([&] { return !map().existsItem(progress); }, 5));
}
