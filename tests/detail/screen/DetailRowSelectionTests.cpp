/*
 * Taps rows of the detail screen in a test window and checks what follows: a delegate call, an
 * action sheet, a copy menu or nothing. A test builds an item, opens a screen for it, shows that
 * screen through the fixture, taps a row, then reads the shared menu, the visible alerts, the
 * pasteboard and the URLs asked for. Menu, alerts and pasteboard are shared beyond a single
 * screen, so the fixture dismisses menus and alerts before each new screen and again at the end of
 * a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserDataTableItem.h"
#include "support/WindowSurfaceTest.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/MenuController.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;
using platform::IndexPath;
using platform::MenuController;

namespace {

// Window, driver and navigation controller are replaced by each call of show(), while the list of
// opened URLs grows over the whole test unless the test clears it.
class DetailRowSelectionTest : public DetailStoreTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so it is there for as long as the
        // window and the screen are.
        DetailStoreTest::SetUp();
        // Only URLs of these schemes open here (files open, as on a desktop);
        // every URL asked is kept.
        platform::Application::shared().setURLOpener([this](const std::string& url) {
            // Returning true reports the URL as opened, while nothing leaves the test.
            opened.push_back(url);
            return true;
        });
        // A plain prefix check: "bvg example" is refused here, but a file address passes. When the
        // agency row offers no action for a file address, that is therefore the row's own
        // decision.
        platform::Application::shared().setURLCanOpenChecker([](const std::string& url) {
            return url.starts_with("tel:") || url.starts_with("https:") ||
                   url.starts_with("file:");
        });
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        MenuController::sharedMenuController().setMenuVisible(false);
        // The opener captured this fixture, so it must be gone before the fixture is destroyed.
        platform::Application::shared().setURLOpener(nullptr);
        platform::Application::shared().setURLCanOpenChecker(nullptr);
        navigation.reset();
        closeTestWindow(window, driver);
        DetailStoreTest::TearDown();
    }

    // The screen shown in a phone window, settled.
    std::shared_ptr<TRDetailInfoViewController>
    show(const std::shared_ptr<TRDetailInfoViewController>& screen) {
        // A test may show several screens in turn. A sheet left from the previous case would be
        // counted with the next one, and shownSheet() would then return null for two alerts.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        MenuController::sharedMenuController().setMenuVisible(false);
        navigation.reset();
        closeTestWindow(window, driver);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        // The screen is the root of the stack, so a later count of one view controller means that
        // nothing was pushed.
        navigation = std::make_shared<platform::NavigationController>(screen);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        // Work queued on the main loop runs first, then the driver settles, so the tests start
        // from a finished layout.
        platform::RunLoop::drainMain();
        driver->settle();
        return screen;
    }

    // A finger on the middle of the row, scrolled into view first.
    void tapRow(TRDetailInfoViewController& screen, IndexPath indexPath) {
        auto& table = *screen.tableView();
        // Scrolled without animation and settled before the rectangle is read, so the tap does not
        // aim at a position the row is about to leave.
        table.scrollToRowAtIndexPathAtScrollPositionAnimated(
            indexPath, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        // The row's rectangle is in the table's coordinates; converting it to no particular view
        // gives the window coordinates that the tap uses.
        auto rect = table.convertRectToView(table.rectForRowAtIndexPath(indexPath), nullptr);
        driver->tap({rect.x + rect.width / 2, rect.y + rect.height / 2});
        driver->settle();
    }
    void tapInformationRow(TRDetailInfoViewController& screen, int64_t cellID) {
        int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        // INT64_MAX is the answer for an id without a row. A failed ASSERT leaves only this
        // helper: the failure is recorded, but the calling test goes on without a tap.
        ASSERT_NE(row, INT64_MAX) << cellID;
        tapRow(screen, {TRDetailInfoSectionInformations, row});
    }

    // A hidden menu gives an empty list even if it still holds items, so an empty result means
    // that no menu is on screen.
    static std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        auto& menu = MenuController::sharedMenuController();
        if (menu.isMenuVisible())
            for (const auto& item : menu.menuItems())
                titles.push_back(item.title);
        return titles;
    }

    // Null stands for no alert as well as for more than one, so a test that needs a sheet also
    // fails when two are stacked.
    static std::shared_ptr<KSPopAlertController> shownSheet() {
        const auto& shown = KSPopAlertController::currentVisibleAlerts();
        return shown.size() == 1 ? *shown.begin() : nullptr;
    }
    // The sheet's actions without its cancel button.
    static std::vector<std::shared_ptr<KSPopAlertAction>> sheetActions() {
        std::vector<std::shared_ptr<KSPopAlertAction>> actions;
        // Without a single sheet the list stays empty, just as for a sheet that has only a cancel
        // button. Callers that must tell these apart also check shownSheet().
        if (auto sheet = shownSheet())
            for (const auto& action : sheet->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    actions.push_back(action);
        return actions;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
    std::vector<std::string> opened;
};

// Keeps the selected items in the order of the calls, so a test can check both how often the
// delegate was called and with which object.
class StepListener : public TRDetailInfoViewControllerDelegate {
public:
    std::vector<std::shared_ptr<TRItem>> selected;
    void detailVCDidSelectItem(const Detail& detail, const std::shared_ptr<TRItem>& item) override {
        EXPECT_TRUE(detail);
        selected.push_back(item);
    }
};

std::shared_ptr<TRUserDirectionRoute> threeLegRoute() {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle(std::string("To the hut"));
    for (int i = 0; i < 3; ++i) {
        auto step = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{47, 11 + 0.01 * i}, TRCoordinateTypeReal,
            i == 0 ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep);
        step->setInstructionWithSpeechActionAndDetailAction("Leg " + std::to_string(i),
                                                            std::nullopt);
        std::vector<TRLocationCoordinate> leg = {{47, 11 + 0.01 * i}, {47, 11 + 0.01 * (i + 1)}};
        TRCoordinateList list(leg.data(), TRCoordinateTypeReal, 2, uint32_t(leg.size()));
        route->addStepWithCoordinateList(step, &list);
    }
    // The end step closes the last leg at 11.03 and comes after the three others, so steps()[2] is
    // still "Leg 2".
    route->addEndStep(std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{47, 11.03}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd));
    return route;
}

} // namespace

// A step row hands its own step to the delegate and opens nothing.
TEST_F(DetailRowSelectionTest, AStepRowHandsItsStepToTheDelegate) {
    auto route = add(threeLegRoute(), TRUserCategoryIDUserRoot);
    auto listener = std::make_shared<StepListener>();
    auto screen = show(TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        route, TRDetailOpenModeView, listener));
    const auto& rows = screen->informations();
    // Stays -1 when no row matches, which the ASSERT below catches before the value is used as a
    // row index.
    int64_t secondStepRow = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->cellID() == TRDetailCellIDDirectionStep && rows[i]->intValue() == 2)
            secondStepRow = int64_t(i);
    ASSERT_GE(secondStepRow, 0);
    tapRow(*screen, {TRDetailInfoSectionInformations, secondStepRow});
    ASSERT_EQ(listener->selected.size(), 1u);
    // Compares pointers: the delegate must get the route's own step, not an equal copy. The row's
    // number 2 is the index into steps(), counted from zero.
    EXPECT_EQ(listener->selected[0], route->steps()[2]);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(shownSheet(), nullptr);
    EXPECT_TRUE(menuTitles().empty());
    // Deselected again.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

// The agency row of a transit step offers what the agency has: a call (the
// number's blanks left out of the URL), its web site (a web page only),
// both, or nothing.
TEST_F(DetailRowSelectionTest, TheAgencyRowOffersCallAndWebByWhatTheAgencyHas) {
    struct Case {
        const char* what;
        std::optional<std::string> phone;
        std::optional<std::string> web;
        std::vector<std::string> titles;
        std::vector<std::string> urls;
    };
    // Empty texts count as missing. The title keeps the number as written, "Call +49 30 1234567",
    // while the URL becomes "tel:+49301234567". With both given, the call comes before the web
    // site.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, {}, {}},
        {"empty texts", std::string(), std::string(), {}, {}},
        {"a number written with blanks",
         std::string("+49 30 1234567"),
         std::nullopt,
         {"Call +49 30 1234567"},
         {"tel:+49301234567"}},
        {"a web site",
         std::nullopt,
         std::string("https://bvg.example/"),
         {"Visit the Agency's Website"},
         {"https://bvg.example/"}},
        {"a web address that is no URL", std::nullopt, std::string("bvg example"), {}, {}},
        {"a local file as web address", std::nullopt, std::string("file:///etc/passwd"), {}, {}},

        {"both",
         std::string("030 19449"),
         std::string("https://bvg.example/"),
         {"Call 030 19449", "Visit the Agency's Website"},
         {"tel:03019449", "https://bvg.example/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto step = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{52.52, 13.41}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep);
        step->setTravelMode(TRDirectionTravelModeTransit);
        // In this test property 330 carries the agency's name, 331 its phone number and 332 its
        // web address.
        step->setStringPropertyValueForID(std::string("BVG"), 330);
        // A missing value leaves the property unset, which keeps the "neither" case apart from the
        // one with empty texts.
        if (c.phone)
            step->setStringPropertyValueForID(*c.phone, 331);
        if (c.web)
            step->setStringPropertyValueForID(*c.web, 332);
        auto screen = show(open(step));
        // Cleared for each case, because the comparison at the end expects only the URLs of this
        // case's actions.
        opened.clear();
        tapInformationRow(*screen, TRDetailCellIDTransitLineAgency);
        auto actions = sheetActions();
        std::vector<std::string> titles;
        for (const auto& action : actions)
            titles.push_back(action->title());
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(menuTitles().empty());
        // With nothing to offer there must be no sheet at all, not even one with just a cancel
        // button. Leaving the round here also keeps the code below from using a null sheet.
        if (actions.empty()) {
            EXPECT_EQ(shownSheet(), nullptr);
            continue;
        }
        // Titled with the agency's name.
        EXPECT_EQ(shownSheet()->alertMessage().value_or(shownSheet()->alertTitle().value_or("")),
                  "BVG");
        // The handlers run in the order of the sheet, so the opened URLs must come in that order
        // too.
        for (const auto& action : actions)
            action->handler()();
        EXPECT_EQ(opened, c.urls);
    }
}

// A coordinate row of a stored point offers its value and the two pairs of
// decimal degrees; the centre of a shape only its value. Each item puts its
// text on the pasteboard.
TEST_F(DetailRowSelectionTest, CoordinateRowsOfferTheirCopies) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto circle = std::make_shared<TRUserCircle>();
    circle->setTitle(std::string("Pond"));
    circle->setRecordCenterCoordinate2DRadiusInMeters({{51.5, -0.12}, TRCoordinateTypeReal}, 250);
    add(circle, TRUserCategoryIDUserRoot);
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        int64_t cellID;
        std::vector<std::string> titles;
        std::vector<std::string> copies;
    };
    // Titles and copies go in pairs: the item at index i puts copies[i] on the pasteboard. Values
    // carry six decimals, so 51.5 becomes "51.500000", and both pairs come out the same whichever
    // of the two rows was tapped.
    const Case cases[] = {
        {"latitude of a placemark",
         place,
         TRDetailCellIDLatitude,
         {"Copy", "Copy Latitude, Longitude", "Copy Longitude, Latitude"},
         {"51.500000", "51.500000, -0.120000", "-0.120000, 51.500000"}},
        {"longitude of a placemark",
         place,
         TRDetailCellIDLongitude,
         {"Copy", "Copy Latitude, Longitude", "Copy Longitude, Latitude"},
         {"-0.120000", "51.500000, -0.120000", "-0.120000, 51.500000"}},
        {"centre of a circle", circle, TRDetailCellIDCenterLatitude, {"Copy"}, {"51.500000"}},
    };
    auto& menu = MenuController::sharedMenuController();
    auto& pasteboard = platform::Pasteboard::generalPasteboard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = show(open(c.item));
        // Choosing an item closes the menu, so the row is tapped anew for each item.
        for (size_t i = 0; i < c.titles.size(); ++i) {
            tapInformationRow(*screen, c.cellID);
            // Has to stop the test on a mismatch, since i is used below as an index into the menu.
            ASSERT_EQ(menuTitles(), c.titles);
            // The menu points at the value of the tapped row.
            int64_t row = screen->firstCellRowIndexForInformationWithCellID(c.cellID);
            auto cell =
                screen->tableView()->cellForRowAtIndexPath({TRDetailInfoSectionInformations, row});
            ASSERT_TRUE(cell);
            EXPECT_EQ(menu.targetView(), cell);
            // The label's bounds are in its own coordinates and are converted to those of the
            // cell, which is the menu's target view.
            EXPECT_EQ(menu.targetRect(),
                      cell->convertRectFromView(cell->detailTextLabel()->bounds(),
                                                cell->detailTextLabel()));
            // A marker that none of the items copies: if it is still there afterwards, the item
            // wrote nothing, and a text left from an earlier round cannot pass for a result.
            pasteboard.setString("before");
            EXPECT_TRUE(menu.performItemAtIndex(i));
            EXPECT_EQ(pasteboard.string(), c.copies[i]) << c.titles[i];
            EXPECT_FALSE(menu.isMenuVisible());
        }
    }
}

// The copy menu points at the row's cell: a row scrolled out of sight
// (reached without a finger, as the property actions do) gets none.
TEST_F(DetailRowSelectionTest, ARowOutOfSightGetsNoCopyMenu) {
    auto screen = show(open(add(placemark("Gate"), TRUserCategoryIDUserRoot)));
    auto& table = *screen->tableView();
    IndexPath latitude{TRDetailInfoSectionInformations,
                       screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDLatitude)};
    for (bool inSight : {false, true}) {
        SCOPED_TRACE(inSight);
        // The menu is shared, so one left open by an earlier round would be counted in this one.
        MenuController::sharedMenuController().setMenuVisible(false);
        double rowTop = table.rectForRowAtIndexPath(latitude).y;
        // An offset of rowTop + 400 puts the row 400 points above the visible top; offset 0 shows
        // the start of the table, where the row is in sight.
        table.setContentOffset({0, inSight ? 0 : rowTop + 400});
        driver->settle();
        // Confirms the premise of the round: the table hands out a cell only for a row in sight.
        ASSERT_EQ(table.cellForRowAtIndexPath(latitude) != nullptr, inSight);
        // Called directly, because tapRow() would first scroll the row into view and undo the
        // setup.
        screen->tableViewDidSelectRowAtIndexPath(table, latitude);
        EXPECT_EQ(menuTitles().size(), inSight ? 3u : 0u);
    }
}

// Rows with nothing to do: an editable row no editor serves, the style rows
// outside editing, a row that neither copies nor edits, the data row of an
// empty table. The same speed row read-only copies, so the taps do arrive.
TEST_F(DetailRowSelectionTest, RowsWithoutActionDoNothing) {
    auto place = add(placemark("Gate"), TRUserCategoryIDUserRoot);
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle(std::string("Trees"));
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    // This one value gives the styles section its single row, which is asserted before the tap.
    cls->baseStyleValues()[TRFeatureStyleIDPlaceIconAlpha] = platform::Value(0.5);
    add(cls, TRUserCategoryIDUserRoot);
    auto table = std::make_shared<TRUserDataTableItem>();
    table->setTitle(std::string("Counts"));
    add(table, TRUserCategoryIDUserRoot);
    auto& pasteboard = platform::Pasteboard::generalPasteboard();

    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        // The information row of the id, or the first row of the styles.
        int64_t cellID;
        // The information rows replaced by one speed row: -1 none, 0
        // read-only and copyable, 1 editable.
        int speedRow;
        bool acts;
    };
    // A marker in place of a cell id: it sends the case to the first style row instead of a search
    // among the information rows.
    const int64_t styles = 0;
    const Case cases[] = {
        {"editable speed row", place, TRDetailCellIDSpeed, 1, false},
        {"read-only speed row", place, TRDetailCellIDSpeed, 0, true},
        {"style row outside editing", cls, styles, -1, false},
        {"coordinate type row", place, TRDetailCellIDCoordinateType, -1, false},
        {"data row of an empty table", table, TRDetailCellIDData, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open(c.item);
        // The rows are replaced before the screen is shown, so the table is put on screen with the
        // new ones.
        if (c.speedRow >= 0) {
            screen->informations().clear();
            // speedRow serves as the editable flag here: 1 becomes true and 0 false. The -1 never
            // gets this far, because the condition above keeps it out.
            screen->addInformationCellWithTextValueEditable(TRDetailCellIDSpeed,
                                                            std::string("12 km/h"), c.speedRow);
            // Set for both speed rows, so the editable one stays without a menu even though it
            // supports copying.
            screen->informations()[0]->setSupportValueCopy(true);
        }
        show(screen);
        // Taken before the tap and compared after it: opening the copy menu must not write to the
        // pasteboard by itself, not even in the case that acts.
        int64_t changes = pasteboard.changeCount();
        if (c.cellID == styles) {
            ASSERT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionStyles), 1);
            tapRow(*screen, {TRDetailInfoSectionStyles, 0});
        } else {
            tapInformationRow(*screen, c.cellID);
        }
        // Only the menu depends on the case. The checks that follow hold for the acting row too:
        // no sheet, nothing pushed or presented, and no URL opened.
        EXPECT_EQ(!menuTitles().empty(), c.acts);
        EXPECT_EQ(shownSheet(), nullptr);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_EQ(pasteboard.changeCount(), changes);
        EXPECT_TRUE(opened.empty());
    }
}
