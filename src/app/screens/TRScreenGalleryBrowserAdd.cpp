/*
 * Draws the item browser with its add menu open. Three folders go into the gallery's own store
 * once per run, a browser is shown over it, and once the list has been read the footer's add
 * button is passed to the browser's click handler. If the store is not the gallery's, nothing is
 * written and the browser is still shown.
 */
#include "app/screens/TRScreenGalleryBrowserAdd.h"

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
#include "store/dao/TRUserDataDAO.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

constexpr const char* kAddGalleryStorePrefix = "tervio-screens-browser-add-";

// The picture's folders live in a store the gallery made in a fresh
// temporary home, never in a person's own.
bool addGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs(kAddGalleryStorePrefix);
    return ours;
}

void addGalleryFolders() {
    // The static initializer runs on the first call only, so drawing the picture again in the same
    // process adds no second set of folders.
    static const bool made = [] {
        if (!addGalleryStoreIsOurs())
            return false;
        for (const char* title : {"Spring survey", "Boreholes", "Field trips"}) {
            auto folder = std::make_shared<TRUserCategory>();
            folder->setTitle(std::string(title));
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e);
            });
        }
        return true;
    }();
    (void)made;
}

// Lists are read on workers: the main queue runs until the list is there.
void addGalleryWait(platform::TestDriver& driver, const std::function<bool()>& done) {
    // Gives up after 500 rounds, at least 5 seconds of sleeping, and carries on with whatever is
    // listed.
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

} // namespace

namespace TRScreenGalleryBrowserAdd {

void addMenu(platform::View& root, platform::TestDriver& driver) {
    addGalleryFolders();
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    addGalleryWait(driver, [&] { return !browser->items().empty(); });
    driver.advance(0.3);
    // A browser without a footer, a tool container or this button leaves the picture without the
    // menu instead of failing.
    auto container = browser->footerView() ? browser->footerView()->toolContainer() : nullptr;
    auto button = container ? std::dynamic_pointer_cast<TRToolView>(
                                  container->subviewOfID(TRUserItemViewController::kAddToolViewID))
                            : nullptr;
    if (button)
        browser->onClickAddDataButton(*button);
    driver.advance(1);
}

} // namespace TRScreenGalleryBrowserAdd
