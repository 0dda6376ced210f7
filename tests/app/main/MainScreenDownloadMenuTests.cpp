// The menus of the download pages on the main screen: where the region
// comes from (the visible map or a picked shape) and the two options of a
// running download. Real store, no tile is fetched.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRChildNavigationViewController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/table/KSSimpleCell.h"

namespace {

std::string dlmText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

const TRCoordinateRegionWithType kDlmLake{{{46.60, 8.00}, {46.65, 8.08}}, TRCoordinateTypeReal};
const TRCoordinateRegionWithType kDlmRidge{{{46.70, 8.10}, {46.72, 8.20}}, TRCoordinateTypeReal};

class MainScreenDownloadMenuTest : public MainScreenWithDownloadsTest {
protected:
    void TearDown() override {
        if (auto manager = TRTiledMapDownloadManager::sharedManager();
            manager && manager->currentDownloadingMap())
            manager->stopAndClearDownloading(false);
        if (main)
            KSUIView::dismissAllSubShadowMenuAnimated(*main->contentView(), false);
        MainScreenWithDownloadsTest::TearDown();
    }
    TRTiledMapDownloadManager& downloads() { return *TRTiledMapDownloadManager::sharedManager(); }
    TRTiledMapDownloadCondition& condition() { return *downloads().preparingCondition(); }

    void openPage(int32_t content) {
        main->showInfoControllerForContent(content);
        ASSERT_TRUE(waitFor([&] {
            return main->infoController() && main->infoController()->contentType() == content;
        }));
        driver->advance(0.5);
    }
    // The menu the download page's button opened, on the content view.
    std::shared_ptr<KSShadowMenu> openMenu(int64_t operation) {
        main->handleDownloadOperation(operation);
        driver->advance(0.5);
        auto menus = shownMenusOn(*main->contentView());
        return menus.empty() ? nullptr : menus.back();
    }
    static std::vector<std::shared_ptr<KSSimpleCell>> rows(const KSShadowMenu& menu) {
        std::vector<std::shared_ptr<KSSimpleCell>> all;
        if (menu.sections())
            for (const auto& section : *menu.sections())
                for (const auto& cell : section->cells())
                    all.push_back(cell);
        return all;
    }
    static std::vector<std::string> titles(const KSShadowMenu& menu) {
        std::vector<std::string> all;
        for (const auto& cell : rows(menu))
            all.push_back(cell->textLabel()->text());
        return all;
    }
    // The picker the region menu's second row opened on a phone.
    std::shared_ptr<TRUserItemViewController> openPicker() {
        auto menu = openMenu(TRToolOperationDownloadRegionChange);
        if (!menu)
            return nullptr;
        menu->didSelectRow(platform::IndexPath{0, 1});
        driver->advance(0.6);
        return std::dynamic_pointer_cast<TRUserItemViewController>(navigation->topViewController());
    }
    // A download set up to run (not started): its page has the options.
    void prepareDownload() {
        auto online = std::make_shared<TRUserOnlineTiledMap>();
        online->setTitle(std::string("Hiking trails"));
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        online->setMinTileZoom(3);
        online->setMaxTileZoom(17);
        auto region = std::make_shared<TRMapRectangle>();
        region->setRecordBoundingRegionWithType(kDlmLake);
        condition().setBaseMap(online);
        condition().setEdgeShape(region);
        auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int64_t>{12, 13});
        condition().setZoomLevels(levels.get());
        ASSERT_TRUE(downloads().setCurrentDownloadingMapFromPreparingCondition());
    }
    template <class Shape>
    std::shared_ptr<Shape> storedShape(const TRCoordinateRegionWithType& region) {
        auto shape = std::make_shared<Shape>();
        shape->setTitle(std::string("Area"));
        shape->setRecordBoundingRegionWithType(region);
        add(shape);
        return shape;
    }
    // The region of the download being prepared has the shape's outline.
    bool regionHasOutlineOf(const TRMapShape& shape) {
        auto edge = condition().edgeShape();
        return edge && edge->encodedCoordinatesData() &&
               edge->encodedCoordinatesData() == shape.encodedCoordinatesData();
    }
};

// The region menu points at the page's change button with its two rows; the
// first makes the visible map the region, the second opens the picker with
// its tips, pushed on a phone.
TEST_F(MainScreenDownloadMenuTest, TheRegionMenuOffersTheVisibleMapOrAPickedShape) {
    start();
    openPage(TROnMapOverlayContentTypeDownloadSetRegion);
    auto menu = openMenu(TRToolOperationDownloadRegionChange);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu),
              (std::vector<std::string>{dlmText("DownloadMap_Tool_Region_Change_To_Visible"),
                                        dlmText("DownloadMap_Tool_Region_Change_To_PickMyMap")}));
    for (const auto& cell : rows(*menu))
        EXPECT_FALSE(cell->imageView() && cell->imageView()->image());
    // Its arrow points at the button: the menu stands beside it.
    const platform::Rect button =
        main->infoController()->targetRectForToolViewOfIDInView(49, main->contentView());
    ASSERT_GT(button.width, 0);
    const platform::Rect frame = menu->frame();
    EXPECT_TRUE(frame.maxY() <= button.y + 1 || frame.y >= button.maxY() - 1)
        << frame.y << " " << frame.maxY() << " / " << button.y << " " << button.maxY();

    // A region elsewhere gives way to the visible map, an area the map shows.
    auto elsewhere = std::make_shared<TRMapRectangle>();
    elsewhere->setRecordBoundingRegionWithType(kDlmRidge);
    condition().setEdgeShape(elsewhere);
    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(0.5);
    auto edge = condition().edgeShape();
    ASSERT_TRUE(edge);
    EXPECT_NE(edge, elsewhere);
    EXPECT_FALSE(regionHasOutlineOf(*elsewhere));
    EXPECT_TRUE(map().existsItem(edge));
    EXPECT_TRUE(menu->isDismissing() || !menu->superview());

    auto picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->pickTips().value_or(""), dlmText("DownloadMap_Tool_Region_PickMyMap_Tips"));
}

// Only areas can bound a download; a tiled map only with an outline of its
// own.
TEST_F(MainScreenDownloadMenuTest, ThePickerTakesAreasAndTiledMapsWithAnOutlineOnly) {
    start();
    openPage(TROnMapOverlayContentTypeDownloadSetRegion);
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    auto enable = picker->enablePickItemBlock();
    ASSERT_TRUE(enable);
    auto outlined = std::make_shared<TRUserOnlineTiledMap>();
    auto outline = std::make_shared<TRMapRectangle>();
    outline->setRecordBoundingRegionWithType(kDlmLake);
    outlined->setEdgeShape(outline);
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> item;
        bool pickable;
    };
    const Case cases[] = {
        {"polygon", std::make_shared<TRUserPolygon>(), true},
        {"rectangle", std::make_shared<TRUserRegion>(), true},
        {"ellipse", std::make_shared<TRUserEllipse>(), true},
        {"circle", std::make_shared<TRUserCircle>(), true},
        {"polyline", std::make_shared<TRUserPolyline>(), false},
        {"placemark", std::make_shared<TRUserPlacemark>(), false},
        {"tiled map without outline", std::make_shared<TRUserOnlineTiledMap>(), false},
        {"tiled map with outline", outlined, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enable(c.item), c.pickable);
    }
}

// A picked shape lends the region its stored outline, not the one it holds
// in memory; one the store cannot read, a pick after the page moved on and
// no pick at all leave the region alone; a tiled map lends its outline.
TEST_F(MainScreenDownloadMenuTest, APickedShapeBecomesTheRegionFromItsStoredOutline) {
    start();
    openPage(TROnMapOverlayContentTypeDownloadSetRegion);
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    auto pick = picker->didPickItemBlock();
    ASSERT_TRUE(pick);

    auto stored = storedShape<TRUserRegion>(kDlmLake);
    auto storedOutline = stored->encodedCoordinatesData();
    stored->setRecordBoundingRegionWithType(kDlmRidge); // an edit never saved
    pick(stored);
    auto edge = condition().edgeShape();
    ASSERT_TRUE(edge);
    EXPECT_TRUE(edge->encodedCoordinatesData() == storedOutline);

    // Not in the store: its outline cannot be read.
    auto unsaved = std::make_shared<TRUserPolygon>();
    unsaved->setRecordBoundingRegionWithType(kDlmRidge);
    pick(unsaved);
    EXPECT_EQ(condition().edgeShape(), edge);
    pick(nullptr);
    EXPECT_EQ(condition().edgeShape(), edge);

    auto circle = storedShape<TRUserCircle>(kDlmRidge);
    openPage(TROnMapOverlayContentTypeDownloadSetZoomLevels);
    pick(circle);
    EXPECT_EQ(condition().edgeShape(), edge);

    openPage(TROnMapOverlayContentTypeDownloadSetRegion);
    auto tiled = std::make_shared<TRUserOnlineTiledMap>();
    auto outline = std::make_shared<TRMapRectangle>();
    outline->setRecordBoundingRegionWithType(kDlmRidge);
    tiled->setEdgeShape(outline);
    pick(tiled);
    EXPECT_TRUE(regionHasOutlineOf(*outline));
}

// On a tablet the picker opens in a popover at the page's change button.
TEST_F(MainScreenDownloadMenuTest, OnATabletThePickerOpensInAPopoverAtTheChangeButton) {
    start(true);
    openPage(TROnMapOverlayContentTypeDownloadSetRegion);
    auto menu = openMenu(TRToolOperationDownloadRegionChange);
    ASSERT_TRUE(menu);
    menu->didSelectRow(platform::IndexPath{0, 1});
    driver->advance(0.6);
    auto popover = std::dynamic_pointer_cast<TRChildNavigationViewController>(
        navigation->presentedViewController());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserItemViewController>(popover->topViewController()));
    ASSERT_TRUE(popover->popoverPresentationController());
    const platform::Rect button =
        main->infoController()->targetRectForToolViewOfIDInView(49, main->view());
    ASSERT_GT(button.width, 0);
    EXPECT_TRUE(popover->popoverPresentationController()->sourceRect() == button);
    popover->dismissViewControllerAnimatedCompletion(false, nullptr);
    driver->advance(0.5);
}

// The options of a running download: each switch shows its setting, a
// change writes it, and selecting a row turns its switch on.
TEST_F(MainScreenDownloadMenuTest, TheOptionsMenuSwitchesFollowAndSetTheDownloadOptions) {
    start();
    prepareDownload();
    openPage(TROnMapOverlayContentTypeDownloading);
    ASSERT_TRUE(main->infoController()->toolViewOfID(53));
    struct Case {
        const char* name;
        bool pauseIfNotAnImage, skipNetworkError;
        bool badImageOn, networkOn;
    };
    for (const Case& c : {Case{"defaults", true, false, false, false},
                          Case{"both skipped", false, true, true, true}}) {
        SCOPED_TRACE(c.name);
        downloads().setPauseIfNotAnImage(c.pauseIfNotAnImage);
        downloads().setSkipNetworkError(c.skipNetworkError);
        auto menu = openMenu(TRToolOperationDownloadingOption);
        ASSERT_TRUE(menu);
        EXPECT_EQ(titles(*menu),
                  (std::vector<std::string>{
                      dlmText("DownloadMap_Tool_Downloading_Option_ignoreBadImage"),
                      dlmText("DownloadMap_Tool_Downloading_Option_ignoreNetworkError")}));
        auto cells = rows(*menu);
        auto badImage = std::dynamic_pointer_cast<platform::Switch>(cells[0]->accessoryView());
        auto network = std::dynamic_pointer_cast<platform::Switch>(cells[1]->accessoryView());
        ASSERT_TRUE(badImage && network);
        EXPECT_EQ(badImage->isOn(), c.badImageOn);
        EXPECT_EQ(network->isOn(), c.networkOn);
        // Flipping each switch writes the opposite state.
        badImage->setOnAnimated(!c.badImageOn, false);
        menu->cellDidChangeSwitch(*cells[0], *badImage);
        EXPECT_EQ(downloads().pauseIfNotAnImage(), c.badImageOn);
        network->setOnAnimated(!c.networkOn, false);
        menu->cellDidChangeSwitch(*cells[1], *network);
        EXPECT_EQ(downloads().skipNetworkError(), !c.networkOn);
        KSUIView::dismissAllSubShadowMenuAnimated(*main->contentView(), false);
        driver->advance(0.5);
    }

    // Selecting the rows of switches that are off turns both on.
    downloads().setPauseIfNotAnImage(true);
    downloads().setSkipNetworkError(false);
    for (int64_t row : {0, 1}) {
        auto menu = openMenu(TRToolOperationDownloadingOption);
        ASSERT_TRUE(menu);
        menu->didSelectRow(platform::IndexPath{0, row});
        auto theSwitch =
            std::dynamic_pointer_cast<platform::Switch>(rows(*menu)[size_t(row)]->accessoryView());
        EXPECT_TRUE(theSwitch && theSwitch->isOn());
        driver->advance(0.5);
    }
    EXPECT_FALSE(downloads().pauseIfNotAnImage());
    EXPECT_TRUE(downloads().skipNetworkError());
}

// Without the download pages there is nothing to point at: no menu.
TEST_F(MainScreenDownloadMenuTest, NoMenuWithoutTheDownloadPage) {
    start();
    for (int64_t operation :
         {TRToolOperationDownloadRegionChange, TRToolOperationDownloadingOption})
        EXPECT_FALSE(openMenu(operation)) << operation;
}

} // namespace
