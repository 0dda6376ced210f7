/*
 * Shows the item browser on a store filled with sample data: its root list, its tags and an empty
 * folder. The store is checked or built first, the items are added once, and only then is the
 * screen made, so that its first read finds them. Lists arrive from worker threads, so each
 * picture waits for a condition on the screen's items before it returns. In a live window the
 * screen also reports where its rows are, after a short quiet spell.
 */
#include "app/screens/TRScreenGalleryBrowser.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTag.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

// Looked for anywhere in the database path. A temporary home's prefix has to contain this mark, as
// the one below does, for a store made there to be accepted.
constexpr const char* kBrowserGalleryStoreMark = "tervio-screens-";
constexpr const char* kBrowserGalleryStorePrefix = "tervio-screens-browser-lists-";

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool browserGalleryStoreIsOurs() {
    // Decided once per run. An existing shared store is accepted only if its path carries the
    // mark, and one without a database path is refused; a new one is built only when no shared
    // store exists yet.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kBrowserGalleryStoreMark) != std::string::npos;
        }
        TRScreenGalleryTemporaryHome home(kBrowserGalleryStorePrefix);
        // Without a ready home, building would not be confined to the gallery's own folder, so it
        // stops here.
        if (!home.ready())
            return false;
        // The tiled map item classes are registered before the store that may have to read them is
        // built.
        TRMapRegisterTiledMapItemClasses();
        KSError error;
        return TRUserDataDAO::buildSharedDAO(&error);
    }();
    return ours;
}

void browserGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

std::shared_ptr<TRUserCategory> browserGalleryFolder(const std::string& title,
                                                     uint64_t parentID = TRUserCategoryIDUserRoot) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(title);
    // Added before it is returned, because callers use its itemID() as the parent of further
    // items.
    browserGalleryAdd(folder, parentID);
    return folder;
}

std::shared_ptr<TRUserPlacemark> browserGalleryPlace(const std::string& title,
                                                     const std::optional<std::string>& subtitle,
                                                     uint64_t parentID) {
    // Places made here share one coordinate and differ only in title, subtitle and parent.
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(title);
    place->setSubtitle(subtitle);
    place->setRecordCoordinateRecordType(TRLocationCoordinate{46.95, 7.44}, TRCoordinateTypeReal);
    browserGalleryAdd(place, parentID);
    return place;
}

void browserGalleryTag(const std::string& tag, const std::shared_ptr<TRItem>& item) {
    TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) { return dao.addTagToItem(tag, item, e); });
}

struct BrowserGalleryItems {
    std::shared_ptr<TRUserCategory> fieldTrip;
    std::shared_ptr<TRUserCategory> empty;
};

// The folders, places, link, layer, tags and built-in data of the
// pictures, made once per run.
const BrowserGalleryItems* browserGalleryItems() {
    // Null when the store isn't the gallery's, and then nothing is written. The static keeps later
    // screens in the same run from adding the samples a second time.
    static const BrowserGalleryItems* items = []() -> const BrowserGalleryItems* {
        if (!browserGalleryStoreIsOurs())
            return nullptr;
        auto* made = new BrowserGalleryItems; // lives for the whole run
        made->fieldTrip = browserGalleryFolder("Field trip 2026");
        auto titan =
            browserGalleryPlace("Titan well", std::string("Dug 1911"), made->fieldTrip->itemID());
        auto tithe = browserGalleryPlace("Tithe barn", std::string("Stone, thatched"),
                                         made->fieldTrip->itemID());
        auto oak = browserGalleryPlace("Old oak stump", std::nullopt, made->fieldTrip->itemID());
        browserGalleryFolder("Boundary stones");
        made->empty = browserGalleryFolder("Empty folder");
        auto camp =
            browserGalleryPlace("Camp", std::string("Base for the week"), TRUserCategoryIDUserRoot);
        auto link = std::make_shared<TRUserShortcut>();
        // The shortcut points at a place that is already in the store.
        link->setOriginItem(titan);
        browserGalleryAdd(link, TRUserCategoryIDUserRoot);
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Springs"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        auto spring = std::make_shared<TRUserPlacemark>();
        spring->setTitle(std::string("Spring 4"));
        spring->setRecordCoordinateRecordType(TRLocationCoordinate{46.96, 7.45},
                                              TRCoordinateTypeReal);
        // The layer and its point go in as one update: the point is added only if the layer was,
        // and a failure of either is the block's result.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   dao.addMapItemToGISLayer(spring, layer, e);
        });
        browserGalleryPlace("Sample trail head", std::nullopt, TRUserCategoryIDBuildInData);
        // Tags overlap on purpose of the list: "river" is on two items, "survey" on one and
        // "heritage" on three, and both the barn and the oak carry two tags.
        browserGalleryTag("river", titan);
        browserGalleryTag("river", tithe);
        browserGalleryTag("survey", oak);
        browserGalleryTag("heritage", tithe);
        browserGalleryTag("heritage", camp);
        browserGalleryTag("heritage", oak);
        return made;
    }();
    return items;
}

// The browser as a person uses it in a window: once its rows have settled
// after a change, each listed row's window point and title, the table's
// tree, then "rows end".
class BrowserGalleryScreen : public TRUserItemViewController {
public:
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) override {
        // Each request for a cell restarts the half-second wait, so the report comes after the
        // table has stopped asking.
        reportRowsLater(0.5);
        return TRUserItemViewController::tableViewCellForRowAtIndexPath(tableView, indexPath);
    }
    // The main queue's delayed calls outlive the gallery's test clock.
    void reportRowsLater(double seconds) {
        // Held weakly, since the delayed call can come after the screen has gone; it then does
        // nothing.
        std::weak_ptr<BrowserGalleryScreen> weak =
            std::static_pointer_cast<BrowserGalleryScreen>(sharedScreen());
        // Only the newest call gets through. If ten cells are asked for in a burst, ten calls are
        // queued, but the first nine find a newer generation and only the tenth reports.
        const uint64_t generation = ++reportGeneration_;
        DispatchQueue::main()->after(seconds, [weak, generation] {
            if (auto self = weak.lock())
                if (self->reportGeneration_ == generation)
                    self->reportRows();
        });
    }
    void reportRows() {
        auto* table = tableView();
        if (!table)
            return;
        for (const auto& cell : table->visibleCells()) {
            auto path = table->indexPathForCell(cell.get());
            // Skips cells outside the item section and rows past the end of items(), which would
            // otherwise be read out of range.
            if (!path || path->section != kItemSection || path->row >= int64_t(items().size()))
                continue;
            // The reported point is the cell's centre with fractions cut off: a cell at 0,200 of
            // 390 x 44 gives 195,222.
            const Rect r = cell->convertRectToView(cell->bounds(), nullptr);
            TRScreenGallery::report(KSFormat("row %@ at %d,%d",
                                             items()[size_t(path->row)]->title().value_or(""),
                                             int(r.x + r.width / 2), int(r.y + r.height / 2)));
        }
        if (auto header = userItemHeaderView(); header && header->tabButtonSearch()) {
            const auto& tab = header->tabButtonSearch();
            const Rect r = tab->convertRectToView(tab->bounds(), nullptr);
            TRScreenGallery::report(
                KSFormat("tab search at %d,%d", int(r.x + r.width / 2), int(r.y + r.height / 2)));
        }
        TRScreenGallery::report("tree:\n" + TestDriver::dumpTreeOfView(*table));
        // Marks the end of one report, as the number of rows before it varies.
        TRScreenGallery::report("rows end");
    }

private:
    uint64_t reportGeneration_ = 0;
};

// Lists are read on workers: the main queue runs until the table shows the
// list (a few seconds at most), then the rows' icons land.
void browserGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    // Each round moves the test clock by 0.02 s and sleeps 10 ms of real time, which the workers
    // need to read. With 500 rounds the limit is 10 s on the test clock and at least 5 s real. The
    // condition is tested before each round; if it never holds, the wait just ends and the screen
    // is drawn as it stands.
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Another 20 rounds run in any case, 0.4 s on the test clock, because the icons arrive after
    // the rows.
    for (int i = 0; i < 20; ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

std::shared_ptr<BrowserGalleryScreen> browserGalleryShow(View& root, TestDriver& driver) {
    // Called for its effect: the samples must be in the store before the screen reads it.
    browserGalleryItems();
    auto screen = std::make_shared<BrowserGalleryScreen>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    browserGalleryWait(driver, [&] { return !screen->items().empty(); });
    return screen;
}

} // namespace

namespace TRScreenGalleryBrowser {

void browser(View& root, TestDriver& driver) {
    auto screen = browserGalleryShow(root, driver);
    // In a window, the rows are reported once it shows.
    screen->reportRowsLater(2.0);
}

// The same list as browser(), without the extra report timed from the end of the setup.
void root(View& root, TestDriver& driver) {
    browserGalleryShow(root, driver);
}

void tagRoot(View& root, TestDriver& driver) {
    auto screen = browserGalleryShow(root, driver);
    screen->userItemHeaderView()->setContentTypeAnimated(TRUserItemContentTypeTag, false);
    // The folder list is already there, so a test for a non-empty list alone would pass at once on
    // the old rows. Checking that the first item is a tag waits for the new list.
    browserGalleryWait(driver, [&] {
        return !screen->items().empty() &&
               std::dynamic_pointer_cast<TRUserTag>(screen->items().front()) != nullptr;
    });
}

void emptyFolder(View& root, TestDriver& driver) {
    auto screen = browserGalleryShow(root, driver);
    // Returns the set made while the screen was being shown; it is null if the store was refused,
    // and the picture then stays on the root list.
    const BrowserGalleryItems* items = browserGalleryItems();
    if (!items)
        return;
    screen->performJumpToCategoryAnimated(items->empty, false);
    // browserGalleryShow waited for a filled list, so here an empty one is the sign that the jump
    // has taken effect.
    browserGalleryWait(driver, [&] { return screen->items().empty(); });
}

} // namespace TRScreenGalleryBrowser
