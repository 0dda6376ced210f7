/*
 * Pictures the item browser searching by expression, selecting rows with the selection tool open,
 * and picking several items. The pictures share one survey folder of six placemarks, made on first
 * use in a store the gallery owns. Lists load on worker threads, so each step that changes the
 * list is followed by a wait for the expected item count before rows are touched. If the store is
 * not the gallery's, no folder is made and the browser shows what it has.
 */
#include "app/screens/TRScreenGalleryBrowserSelect.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

// Looked for anywhere in the store's path. The prefix below begins with it, so stores made here
// and by pictures with a like prefix are both accepted.
constexpr const char* kSelectGalleryStoreMark = "tervio-screens-";
constexpr const char* kSelectGalleryStorePrefix = "tervio-screens-browser-select-";

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool selectGalleryStoreIsOurs() {
    // Settled on the first call. An open store is judged by its path; otherwise one is built, with
    // the temporary home in place for just as long as this block runs. A no stays a no for the
    // run.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kSelectGalleryStoreMark) != std::string::npos;
        }
        TRScreenGalleryTemporaryHome home(kSelectGalleryStorePrefix);
        if (!home.ready())
            return false;
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// Makes no check of its own, so callers must have asked selectGalleryStoreIsOurs first, as
// selectGalleryFolder does.
void selectGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

// The folder of the pictures: wells and gauges of a survey, made once a run.
std::shared_ptr<TRUserCategory> selectGalleryFolder() {
    static const auto* folder = []() -> std::shared_ptr<TRUserCategory>* {
        if (!selectGalleryStoreIsOurs())
            return nullptr;
        auto made = std::make_shared<TRUserCategory>();
        made->setTitle(std::string("Spring survey"));
        // The folder is added before its places, since they need its itemID() as their parent.
        selectGalleryAdd(made, TRUserCategoryIDUserRoot);
        struct Row {
            const char* title;
            const char* subtitle;
        };
        // Other code here counts on these rows: the folder wait expects six items and the search
        // wait expects the four whose titles begin with "Well". Change those numbers along with
        // the table.
        const Row rows[] = {
            {"Well 1", "Depth 12 m"},  {"Well 2", "Depth 31 m"},    {"Gauge north", "River level"},
            {"Well 10", "Depth 24 m"}, {"Well 3", "Dry since May"}, {"Gauge south", "River level"},
        };
        double offset = 0;
        for (const Row& row : rows) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle(std::string(row.title));
            place->setSubtitle(std::string(row.subtitle));
            place->setRecordCoordinateRecordType(TRLocationCoordinate{46.21 + offset, 6.14},
                                                 TRCoordinateTypeReal);
            // Each place lies 0.004 degrees north of the one before, from 46.21 for the first to
            // 46.23 for the sixth.
            offset += 0.004;
            selectGalleryAdd(place, made->itemID());
        }
        return new std::shared_ptr<TRUserCategory>(made); // lives for the whole run
    }();
    return folder ? *folder : nullptr;
}

// Lists are read on workers: the main queue runs until the condition holds
// (a few seconds at most), then the rows' icons land.
void selectGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    // Each of up to 500 turns gives the driver 0.02 seconds and sleeps 10 ms so workers can run,
    // which makes at least 5 seconds of real time. If the condition never holds, the picture goes
    // on without an error.
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Twenty more turns in any case, as icons can arrive after the items that the condition looks
    // at.
    for (int i = 0; i < 20; ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// Shows the browser and opens the survey folder in it.
void selectGalleryOpenFolder(View& root, TestDriver& driver,
                             const std::shared_ptr<TRUserItemViewController>& browser) {
    // Asked for before the browser is shown, so the folder is already stored when the first list
    // is read.
    auto folder = selectGalleryFolder();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    selectGalleryWait(driver, [&] { return !browser->items().empty(); });
    if (!folder)
        return;
    browser->performJumpToCategoryAnimated(folder, false);
    // Both checks are needed: the header may name the folder while the old list is still there,
    // and a count of six alone could belong to another list.
    selectGalleryWait(driver, [&] {
        return browser->userItemHeaderView()->isListingUserCategoryOfID(folder->itemID()) &&
               browser->items().size() == 6;
    });
}

// Rows are indexes into the item section and must exist, here 0 to 5. The tools are reloaded
// afterwards because the rows are selected from code and not by a tap.
void selectGallerySelectRows(TRUserItemViewController& browser,
                             std::initializer_list<int64_t> rows) {
    auto* table = browser.tableView();
    if (!table)
        return;
    for (int64_t row : rows)
        table->selectRowAtIndexPathAnimatedScrollPosition(
            IndexPath{TRUserItemViewController::kItemSection, row}, false,
            TableViewScrollPosition::None);
    browser.reloadAllToolViews();
}

} // namespace

namespace TRScreenGalleryBrowserSelect {

void searchExpression(View& root, TestDriver& driver) {
    selectGalleryFolder();
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    selectGalleryWait(driver, [&] { return !browser->items().empty(); });
    auto header = browser->userItemHeaderView();
    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    header->setSearchText(std::string("[:name].beginswith('Well')"));
    // Calls the handler of the return key directly, as setting the text alone does not submit it.
    browser->headerViewShouldReturnSearchText(*header);
    // The expression fits Well 1, Well 2, Well 10 and Well 3, hence four items.
    selectGalleryWait(driver, [&] { return browser->items().size() == 4; });
}

void selecting(View& root, TestDriver& driver) {
    auto browser = std::make_shared<TRUserItemViewController>();
    selectGalleryOpenFolder(root, driver, browser);
    // Selecting mode goes on before rows are chosen, and the driver settles in between so the
    // table is ready for them.
    browser->setSelectingAnimated(true, false);
    driver.settle();
    selectGallerySelectRows(*browser, {1, 3});
    driver.settle();
    // Footer, container and button may each be missing; the lookup then ends in null and the
    // picture is left without the open menu.
    auto container = browser->footerView() ? browser->footerView()->toolContainer() : nullptr;
    auto button = container ? std::dynamic_pointer_cast<TRToolView>(container->subviewOfID(
                                  TRUserItemViewController::kSelectionToolViewID))
                            : nullptr;
    if (button)
        browser->onClickSelectionButton(*button);
    driver.advance(1);
}

void pickSeveral(View& root, TestDriver& driver) {
    auto browser =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(
            "Choose the wells the new route joins.",
            [](const std::shared_ptr<TRItem>& item) {
                // Searching backwards from position 0 can match only at the start, so this tests a
                // prefix: "Well 10" can be picked, "Gauge north" cannot. An item without a title
                // is refused.
                return item && item->title() && item->title()->rfind("Well", 0) == 0;
            },
            [](const TRUserItemViewController::Entries&) {});
    selectGalleryOpenFolder(root, driver, browser);
    // In the order the folder was filled, rows 0 and 3 are Well 1 and Well 10, which both pass the
    // test above.
    selectGallerySelectRows(*browser, {0, 3});
    driver.advance(0.5);
}

} // namespace TRScreenGalleryBrowserSelect
