/*
 * Checks the screen that edits the direction route colours and line width, going from a row to its
 * input screen and back to the stored setting. The fixture resets the shared settings, pushes the
 * screen and offers row access and taps. Tests compare three places that must agree: the row, the
 * input it opens and TRSettingsDAO. Rows 0 to 4 map directly to colour slots 0 to 4, and row 5 is
 * the width.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "settings/TRDirectionRouteStyleViewController.h"
#include "detail/editors/TRColorViews.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputScreenTestFixture.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/TableView.h"

namespace {

std::string routeStyleTestText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Settings live in a shared DAO that outlasts a single test, so it is reset on both sides: before
// the screen is created, so the rows start from fresh settings, and after the teardown, so nothing
// stored here reaches the next test.
class RouteStyleScreenTest : public TRInputScreenTest {
protected:
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        TRInputScreenTest::SetUp();
        screen = std::make_shared<TRDirectionRouteStyleViewController>();
        push(screen);
        ASSERT_TRUE(isShown(screen));
    }
    void TearDown() override {
        // The screen is released before the base fixture and the settings go, the reverse of the
        // order in SetUp.
        screen.reset();
        TRInputScreenTest::TearDown();
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    platform::TableView& table() { return *screen->tableView(); }
    // Asks for the cell without scrolling first, so the result may be null for a row that is not
    // on display.
    std::shared_ptr<platform::TableViewCell> row(int64_t index) {
        return table().cellForRowAtIndexPath(platform::IndexPath{0, index});
    }
    // Works from the row's rectangle instead of its cell. The rectangle is in the table's
    // coordinates and is converted to the window's, where the driver taps its centre: x 10 with
    // width 300 gives 160.
    void tapRow(int64_t index) {
        platform::Rect r = table().rectForRowAtIndexPath(platform::IndexPath{0, index});
        platform::Rect inWindow = table().convertRectToView(r, nullptr);
        driver->tap(
            platform::Point{inWindow.x + inWindow.width / 2, inWindow.y + inWindow.height / 2});
        driver->advance(0.5);
    }

    std::shared_ptr<TRDirectionRouteStyleViewController> screen;
};

} // namespace

// Five colour rows numbered 1-5 with the stored colours, then the width
// row: "Auto" for a width of 0.
TEST_F(RouteStyleScreenTest, RowsShowTheSettings) {
    auto& settings = TRSettingsDAO::sharedDAO();
    EXPECT_EQ(screen->title(), routeStyleTestText("DataItem_Set_Direction_Route_Style_TT"));
    EXPECT_EQ(screen->shortTitle(), "Back");
    ASSERT_EQ(table().numberOfRowsInSection(0), 6);
    for (int64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto cell = std::dynamic_pointer_cast<TRColorCell>(row(i));
        ASSERT_TRUE(cell);
        // Titles count from 1 while rows and slots count from 0, so row 2 reads "Route 3 Colour".
        // The cast to long matches %ld on platforms where int64_t is another type.
        EXPECT_EQ(cell->textLabel()->text(), KSFormat("Route %ld Colour", long(i + 1)));
        KSColor stored = settings.directionRouteColorOfIndex(uint64_t(i));
        EXPECT_EQ(cell->drawColor(), TRPlatformColorOfKSColor(stored));
    }
    // The width is written straight to the settings, behind the screen's back, so the table has to
    // be reloaded before the row can show it.
    settings.setDirectionRouteDefaultWidth(0);
    table().reloadData();
    driver->settle();
    EXPECT_EQ(row(5)->textLabel()->text(), "Line Width");
    EXPECT_EQ(row(5)->detailTextLabel()->text(), "Auto");
    // Widths other than 0 are shown with one decimal.
    EXPECT_EQ(TRDirectionRouteStyleViewController::textOfWidth(4), "4.0");

    table().setFrame(table().frame());
    std::string picture = tervio::test::testHome() + "/route-style.png";
    ASSERT_TRUE(driver->renderPNG(picture, nullptr));
    tervio::test::keepScreenshot(picture, "app-settings-route-style.png");
}

// A colour row opens the colour input titled with its number; saving
// stores the colour in the row's slot and the row shows it.
TEST_F(RouteStyleScreenTest, AColourRowStoresItsColour) {
    tapRow(2);
    auto input = std::dynamic_pointer_cast<TRInputColorViewController>(top());
    ASSERT_TRUE(input);
    // The input was opened from row 2, so its title says 3, while the colour saved below must land
    // in slot 2.
    EXPECT_EQ(input->inputTitle(), std::optional<std::string>("Route 3 Colour"));
    EXPECT_EQ(input->invalidColor(), KSColorNone);
    EXPECT_FALSE(input->disableAlpha());
    const KSColor orange = KSColorMake(255, 128, 0, 100);
    input->setColor(orange);
    // The colour is set in code and not through the input's controls, so its views are brought in
    // line before the key operation saves it.
    input->updateAllUIWithCurrentColor();
    input->onClickKeyOperation();
    driver->advance(0.5);
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().directionRouteColorOfIndex(2), orange);
    // The cell is fetched only after saving, because the row may be drawn by another cell by then.
    auto cell = std::dynamic_pointer_cast<TRColorCell>(row(2));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->drawColor(), TRPlatformColorOfKSColor(orange));
}

// A new width shows in the width row at once.
TEST_F(RouteStyleScreenTest, ANewWidthShowsAtOnce) {
    // Starting from 0 makes the result certain: three steps of 1 end at 3.0, well below the
    // maximum of 20.
    TRSettingsDAO::sharedDAO().setDirectionRouteDefaultWidth(0);
    table().reloadData();
    driver->settle();
    tapRow(5);
    auto input = std::dynamic_pointer_cast<TRInputRangeViewController>(top());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->maxValue(), 20);
    EXPECT_EQ(input->stepValue(), 1);
    EXPECT_EQ(input->currentValueLabel()->text(), "Auto");
    input->clickIncrease();
    input->clickIncrease();
    input->clickIncrease();
    EXPECT_EQ(input->currentValueLabel()->text(), "3.0");
    // Tapping the key tool view saves the width and returns to the style screen.
    tapToolView(*input, TRBasicViewController::kKeyToolViewID);
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().directionRouteDefaultWidth(), 3.0f);
    // No reload is called here, unlike at the start of the test, so the screen itself must refresh
    // the row after the input saves.
    EXPECT_EQ(row(5)->detailTextLabel()->text(), "3.0");
}
