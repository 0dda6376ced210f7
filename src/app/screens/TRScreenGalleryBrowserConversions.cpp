/*
 * Draws the sheet that asks for a geometry type when an empty folder is turned into a GIS layer.
 * The store is filled with a survey folder holding two filled folders and an empty one, then a
 * browser is shown, moved into the survey folder and asked to convert the empty one. Each step
 * waits for the list to be read, since the next one depends on its rows. Without the gallery's
 * store the picture stops at the plain browser.
 */
#include "app/screens/TRScreenGalleryBrowserConversions.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

constexpr const char* kConversionGalleryStorePrefix = "tervio-screens-browser-conversions-";

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own.
bool conversionGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs(kConversionGalleryStorePrefix);
    return ours;
}

// A parent has to be added before its children, because they are attached by its itemID.
void conversionGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

// A survey folder with two filled folders and the empty one to convert;
// answers the empty one.
std::shared_ptr<TRUserCategory> conversionGalleryEmptyFolder() {
    // Null tells geometryTypeSheet that there is nothing to convert.
    if (!conversionGalleryStoreIsOurs())
        return nullptr;
    auto survey = std::make_shared<TRUserCategory>();
    survey->setTitle(std::string("River survey"));
    conversionGalleryAdd(survey, TRUserCategoryIDUserRoot);
    for (const char* title : {"Wells", "Gauges"}) {
        auto folder = std::make_shared<TRUserCategory>();
        folder->setTitle(std::string(title));
        conversionGalleryAdd(folder, survey->itemID());
        auto place = std::make_shared<TRUserPlacemark>();
        // Gives "Wells 1" and "Gauges 1", one place for each filled folder.
        place->setTitle(std::string(title) + " 1");
        place->setRecordCoordinateRecordType(TRLocationCoordinate{46.21, 6.14},
                                             TRCoordinateTypeReal);
        conversionGalleryAdd(place, folder->itemID());
    }
    auto empty = std::make_shared<TRUserCategory>();
    empty->setTitle(std::string("Sampling points"));
    empty->setSubtitle(std::string("New, nothing yet"));
    conversionGalleryAdd(empty, survey->itemID());
    return empty;
}

// Lists are read on workers: the main queue runs until the condition holds
// (a few seconds at most).
void conversionGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Twenty more rounds, at least 200 ms, run even when the condition held at once, so that work
    // started by the new rows can land too.
    for (int i = 0; i < 20; ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

} // namespace

namespace TRScreenGalleryBrowserConversions {

void geometryTypeSheet(View& root, TestDriver& driver) {
    auto empty = conversionGalleryEmptyFolder();
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    conversionGalleryWait(driver, [&] { return !browser->items().empty(); });
    if (!empty)
        return;
    // The browser opens on another list, so the folder that holds the empty one is looked up in
    // the store to jump there.
    std::shared_ptr<TRItem> survey;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { survey = dao.parentOfItemID(empty->itemID()); });
    if (auto folder = std::dynamic_pointer_cast<TRUserCategory>(survey))
        browser->performJumpToCategoryAnimated(folder, false);
    // Three rows are Wells, Gauges and Sampling points. The wait can also run out, which is why
    // the row is checked before it is used.
    conversionGalleryWait(driver, [&] { return browser->items().size() == 3; });
    auto row = browser->rowOfEntry(empty);
    if (!row || !browser->tableView())
        return;
    // The per-item sheet leaves the tapped row selected.
    browser->tableView()->selectRowAtIndexPathAnimatedScrollPosition(
        IndexPath{TRUserItemViewController::kItemSection, *row}, false,
        TableViewScrollPosition::None);
    // The set of subitem types is empty because the folder holds nothing.
    browser->performConvertCategoryToGISLayerWithSubitemTypes(empty, {});
    driver.advance(1);
}

} // namespace TRScreenGalleryBrowserConversions
