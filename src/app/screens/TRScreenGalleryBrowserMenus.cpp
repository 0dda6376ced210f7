/*
 * Draws three menus of the item browser: the sheet of a link's row, the sheet of a layer member's
 * row, and the operation menu for several selected rows. All three share one set of items, saved
 * on first use and kept for the run. Each picture shows a fresh browser, brings it to the right
 * list by a jump or a search, waits for the rows and then calls the browser's own handlers in
 * place of a tap. When the store is not the gallery's, nothing is saved and the pictures work with
 * whatever the browser lists.
 */
#include "app/screens/TRScreenGalleryBrowserMenus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "browser/screen/TRUserItemViewController.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own.
bool menusGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-browser-menus-");
    return ours;
}

// Passes on whether the update succeeded. The parent must already be saved, since it is named by
// ID.
bool menusGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

// Only builds the placemark; saving is left to the caller, because some go into a folder and
// others into a layer. The offset is added to the latitude, so 0.01 gives 46.21.
std::shared_ptr<TRUserPlacemark> menusGalleryPlace(const char* title, const char* subtitle,
                                                   double offset) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(std::string(title));
    place->setSubtitle(std::string(subtitle));
    place->setRecordCoordinateRecordType(TRLocationCoordinate{46.2 + offset, 6.14},
                                         TRCoordinateTypeReal);
    return place;
}

// A folder of camps and wells, one camp saved as a link in a second folder,
// and a layer of wells shown on the map; made once a run.
struct MenusGalleryStore {
    std::shared_ptr<TRUserCategory> campsFolder;
    std::shared_ptr<TRUserCategory> linksFolder;
};

// Fills the store on the first call and answers the same pointer from then on. Null means the
// store is not the gallery's, and callers must allow for it.
const MenusGalleryStore* menusGalleryStore() {
    static const MenusGalleryStore* made = []() -> const MenusGalleryStore* {
        if (!menusGalleryStoreIsOurs())
            return nullptr;
        auto* store = new MenusGalleryStore; // lives for the whole run
        store->campsFolder = std::make_shared<TRUserCategory>();
        store->campsFolder->setTitle(std::string("Alpine camps"));
        menusGalleryAdd(store->campsFolder, TRUserCategoryIDUserRoot);
        store->linksFolder = std::make_shared<TRUserCategory>();
        store->linksFolder->setTitle(std::string("Favourites"));
        menusGalleryAdd(store->linksFolder, TRUserCategoryIDUserRoot);
        std::shared_ptr<TRUserPlacemark> first;
        double offset = 0;
        for (auto [title, subtitle] :
             {std::pair{"Base camp", "2,150 m"}, std::pair{"High camp", "3,020 m"},
              std::pair{"Bivouac", "3,480 m"}}) {
            auto place = menusGalleryPlace(title, subtitle, offset);
            offset += 0.01;
            menusGalleryAdd(place, store->campsFolder->itemID());
            // Remembers Base camp, the first of the three, as the target of the link made below.
            if (!first)
                first = place;
        }
        auto link = std::make_shared<TRUserShortcut>();
        link->setOriginItem(first);
        menusGalleryAdd(link, store->linksFolder->itemID());
        // Together with the link this makes two rows, the number linkRowSheet waits for.
        menusGalleryAdd(menusGalleryPlace("Trailhead", "Parking", 0.03),
                        store->linksFolder->itemID());

        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Spring wells"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        layer->setShowOnMap(true);
        // The layer and its wells go in through one update block. The layer comes first because
        // the wells are added to it, and the first failure ends the block with false.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e))
                return false;
            for (const char* title : {"Spring well 1", "Spring well 2"}) {
                auto well = menusGalleryPlace(title, "Flowing", 0.05);
                if (!dao.addMapItemToGISLayer(well, layer, e))
                    return false;
            }
            return true;
        });
        return store;
    }();
    return made;
}

// Lists are read on workers: the main queue runs until the condition holds
// (a few seconds at most), then the rows' icons land.
void menusGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    // At least 10 ms pass per round, so a condition that never holds costs 5 seconds or more and
    // then the picture goes on.
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 20; ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// Shows a new browser and, given a folder, moves it there and waits for the stated number of rows.
// The count must match what menusGalleryStore puts in the folder, or the wait runs to its limit.
std::shared_ptr<TRUserItemViewController>
menusGalleryBrowserInFolder(View& root, TestDriver& driver,
                            const std::shared_ptr<TRUserCategory>& folder, size_t rows) {
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    // The first list must have arrived before the jump, so that its late rows are not mixed up
    // with the folder's.
    menusGalleryWait(driver, [&] { return !browser->items().empty(); });
    // Without a store there is no folder to open, and the browser stays on its first list.
    if (!folder)
        return browser;
    browser->performJumpToCategoryAnimated(folder, false);
    menusGalleryWait(driver, [&] {
        // The count alone could mislead: the store puts three entries in the user root and also
        // three in the camps folder, so the header must name the folder as well.
        return browser->userItemHeaderView()->isListingUserCategoryOfID(folder->itemID()) &&
               browser->items().size() == rows;
    });
    return browser;
}

// Selects a row and opens its sheet, as a tap on it does.
void menusGalleryOpenRowSheet(TRUserItemViewController& browser, TestDriver& driver, int64_t row) {
    auto* table = browser.tableView();
    // A list shorter than expected, for example after a wait that ran out, leaves the picture
    // without a sheet instead of reading past the end.
    if (!table || row >= int64_t(browser.items().size()))
        return;
    const IndexPath path{TRUserItemViewController::kItemSection, row};
    // The row is selected before its sheet is opened, the order a tap follows.
    table->selectRowAtIndexPathAnimatedScrollPosition(path, false, TableViewScrollPosition::None);
    browser.onOperationOfItemIndexPath(browser.items()[size_t(row)], path);
    driver.advance(1);
}

} // namespace

namespace TRScreenGalleryBrowserMenus {

void linkRowSheet(View& root, TestDriver& driver) {
    const auto* store = menusGalleryStore();
    auto browser =
        menusGalleryBrowserInFolder(root, driver, store ? store->linksFolder : nullptr, 2);
    menusGalleryOpenRowSheet(*browser, driver, 0);
}

// Reaches the wells through a search instead of a jump, because they belong to a layer and not to
// a folder.
void layerMemberRowSheet(View& root, TestDriver& driver) {
    // Called only to fill the store; the wells are found by title, so the result is not needed.
    menusGalleryStore();
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    menusGalleryWait(driver, [&] { return !browser->items().empty(); });
    auto header = browser->userItemHeaderView();
    // Search mode comes first, then the text, and then the browser's header callback is called
    // directly to act on it.
    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    header->setSearchText(std::string("Spring well"));
    browser->headerViewDidChangeSearchText(*header);
    // Two or more, not exactly two, because the layer's own title, "Spring wells", contains the
    // search text as well.
    menusGalleryWait(driver, [&] { return browser->items().size() >= 2; });
    menusGalleryOpenRowSheet(*browser, driver, 0);
}

// Selects two of the three camps and opens the operation menu from the footer.
void selectionToolMenu(View& root, TestDriver& driver) {
    const auto* store = menusGalleryStore();
    auto browser =
        menusGalleryBrowserInFolder(root, driver, store ? store->campsFolder : nullptr, 3);
    // Selecting mode is on before rows are chosen, so that the table can hold more than one.
    browser->setSelectingAnimated(true, false);
    driver.settle();
    // Rows 0 and 2 are the first and third of the three camps, which leaves the middle one
    // unselected.
    if (auto* table = browser->tableView())
        for (int64_t row : {0, 2})
            table->selectRowAtIndexPathAnimatedScrollPosition(
                IndexPath{TRUserItemViewController::kItemSection, row}, false,
                TableViewScrollPosition::None);
    // The rows were selected from code, so the tool views are reloaded to match the selection
    // before the button is looked up.
    browser->reloadAllToolViews();
    driver.settle();
    auto container = browser->footerView() ? browser->footerView()->toolContainer() : nullptr;
    auto button = container ? std::dynamic_pointer_cast<TRToolView>(container->subviewOfID(
                                  TRUserItemViewController::kOperationToolViewID))
                            : nullptr;
    // With no footer, container or button the picture shows the selection alone.
    if (button)
        browser->onClickOperationButton(*button);
    driver.advance(1);
}

} // namespace TRScreenGalleryBrowserMenus
