#include <gtest/gtest.h>

#include "detail/screen/TRDetailScreenSeams.h"
#include "model/property/TRPropertyItem.h"
#include "support/Screenshots.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

class DetailPictureTest : public DetailStoreTest {
protected:
    void TearDown() override {
        navigation.reset();
        closeTestWindow(window, driver);
        DetailStoreTest::TearDown();
    }

    // The screen shown in a phone window, settled, drawn into the picture.
    std::string show(const std::shared_ptr<TRDetailInfoViewController>& screen,
                     const std::string& name) {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        navigation = std::make_shared<platform::NavigationController>(screen);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        platform::RunLoop::drainMain();
        driver->settle();
        std::string path = tervio::test::testHome() + "/" + name + ".png";
        KSError error;
        EXPECT_TRUE(driver->renderPNG(path, &error)) << error.description();
        tervio::test::keepScreenshot(path, name + ".png");
        return path;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

// A stored placemark in a folder: its title, the information rows, the
// custom property, the parameters with the reminder switch, the folder and
// the links, each in its own section.
TEST_F(DetailPictureTest, StoredPlacemarkShowsItsSections) {
    auto trips = folder("Trips");
    auto place = add(placemark("Tower Bridge"), trips->itemID());
    uint64_t note = addProperty("Visited", TRPropertyValueTypeText);
    setValue(place->itemID(), note, DTValue::stringValueOf("Twice"));
    auto other = add(placemark("Pier"), trips->itemID());
    link(1, other, place);

    auto screen = open(place);
    show(screen, "detail-screen-placemark");
    auto& table = *screen->tableView();
    // Every section with rows is laid out, in section order, below the title.
    double lastTop = -1;
    for (int64_t section : {TRDetailInfoSectionTitle, TRDetailInfoSectionInformations,
                            TRDetailInfoSectionCustomProperties, TRDetailInfoSectionParameters,
                            TRDetailInfoSectionParent, TRDetailInfoSectionLinks}) {
        ASSERT_GT(table.numberOfRowsInSection(section), 0) << section;
        auto rect = table.rectForSection(section);
        EXPECT_GT(rect.y, lastTop) << section;
        lastTop = rect.y;
    }
    // The first information row shows the latitude's title and value.
    auto cell =
        table.cellForRowAtIndexPath(platform::IndexPath{TRDetailInfoSectionInformations, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Latitude");
    EXPECT_FALSE(cell->detailTextLabel()->text().empty());
    // The title row is drawn: dark title text on the light cell.
    auto bitmap = driver->render();
    bool darkText = false;
    for (uint32_t x = 100; x < 400 && !darkText; ++x)
        for (uint32_t y = 20; y < 120 && !darkText; ++y)
            darkText = platform::pixelAt(*bitmap, x, y).r < 80;
    EXPECT_TRUE(darkText);
}

// Popped with an item to jump to, the screen hands the item to its
// delegate once it has left its navigation; a plain pop hands nothing.
TEST_F(DetailPictureTest, APopWithAnItemAsksTheDelegateToShowItsFolder) {
    class JumpListener : public TRDetailInfoViewControllerDelegate {
    public:
        std::vector<std::string> jumps;
        void detailVCJumpToFolderOfItem(const Detail& detail,
                                        const std::shared_ptr<TRItem>& item) override {
            jumps.push_back(item->titleForList() + (detail ? " from the screen" : ""));
        }
    };
    auto listener = std::make_shared<JumpListener>();
    auto place = add(placemark("Gate"), TRUserCategoryIDUserRoot);
    auto root = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        place, TRDetailOpenModeView, nullptr);
    show(root, "detail-screen-root");
    for (bool withItem : {true, false}) {
        auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
            place, TRDetailOpenModeView, listener);
        navigation->pushViewControllerAnimated(screen, false);
        driver->settle();
        screen->popViewControllerAnimatedJumpToItemAfterDismiss(false, withItem ? place : nullptr);
        driver->settle();
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(screen->jumpToItemAfterDismiss(), nullptr);
    }
    EXPECT_EQ(listener->jumps, std::vector<std::string>{"Gate from the screen"});
}

// The pop to the application's root goes through the shell bound at start-up.
TEST_F(DetailPictureTest, PopToTheApplicationsRootGoesThroughTheShell) {
    class RecordingShell : public TRDetailAppShell {
    public:
        int pops = 0;
        std::shared_ptr<platform::ViewController> main =
            std::make_shared<platform::ViewController>();
        std::shared_ptr<platform::ViewController> mainViewController() override { return main; }
        void popTopViewControllerToRootAnimated(bool animated) override {
            (void)animated;
            ++pops;
        }
    };
    auto shell = std::make_shared<RecordingShell>();
    TRDetailSetAppShell(shell);
    auto screen = open(add(placemark("P"), TRUserCategoryIDUserRoot));
    show(screen, "detail-screen-shell");
    EXPECT_EQ(screen->mainViewController(), shell->main);
    EXPECT_TRUE(screen->isShowing());
    screen->popToAppRootViewControllerAnimated(false);
    EXPECT_EQ(shell->pops, 1);
    TRDetailSetAppShell(nullptr);
    EXPECT_EQ(screen->mainViewController(), nullptr);
}

} // namespace
