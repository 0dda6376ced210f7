#include "app/screens/TRScreenGalleryBrowserOperations.h"

#include <atomic>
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
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

constexpr const char* kOperationsGalleryStorePrefix = "tervio-screens-browser-operations-";
constexpr int kOperationsGalleryPlaceCount = 600;
// The pictured deletion stops at the store's first report from this far
// on; past the last one the report is the walk's end, not one on the way.
constexpr double kOperationsGalleryStopFrom = 0.35;
constexpr double kOperationsGalleryLastReport = 0.9;

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool operationsGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs(kOperationsGalleryStorePrefix);
    return ours;
}

// The folder of old survey points, made once a run, with its placemarks.
struct OperationsGalleryFolder {
    std::shared_ptr<TRUserCategory> folder;
    std::vector<std::shared_ptr<TRItem>> places;
};

const OperationsGalleryFolder* operationsGalleryFolder() {
    static const auto* made = []() -> OperationsGalleryFolder* {
        if (!operationsGalleryStoreIsOurs())
            return nullptr;
        auto out = new OperationsGalleryFolder; // lives for the whole run
        out->folder = std::make_shared<TRUserCategory>();
        out->folder->setTitle(std::string("Survey 2019 (superseded)"));
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.addItemToParentOfID(out->folder, TRUserCategoryIDUserRoot, e))
                return false;
            for (int i = 0; i < kOperationsGalleryPlaceCount; ++i) {
                auto place = std::make_shared<TRUserPlacemark>();
                place->setTitle(KSFormat("Stake %d", i + 1));
                place->setSubtitle(std::string("Boundary line B"));
                place->setRecordCoordinateRecordType(TRLocationCoordinate{46.20 + 0.0005 * i, 6.15},
                                                     TRCoordinateTypeReal);
                if (!dao.addItemToParentOfID(place, out->folder->itemID(), e))
                    return false;
                out->places.push_back(place);
            }
            return true;
        });
        return out;
    }();
    return made;
}

// A browser whose deletion is pictured part-way: at the store's report
// there the job is cancelled, so the shared store keeps its rows, and the
// panel keeps what it showed at that moment.
class GalleryDeletingBrowser : public TRUserItemViewController {
public:
    // On the job's queue: nothing passes on after the stop.
    void updateProgress(double fraction) override {
        if (!platform::isMainThread()) {
            if (frozen_.load())
                return;
            if (fraction >= kOperationsGalleryStopFrom) {
                frozen_.store(true);
                pointerOfDidClickCancel()->store(true);
                if (fraction >= kOperationsGalleryLastReport)
                    return;
            }
        }
        TRUserItemViewController::updateProgress(fraction);
    }
    void hideAllBusyScreenAnimated(bool animated) override {
        if (frozen_.load()) {
            jobEnded_ = true;
            return;
        }
        TRUserItemViewController::hideAllBusyScreenAnimated(animated);
    }
    bool jobEnded() const { return jobEnded_; }

private:
    std::atomic<bool> frozen_{false};
    bool jobEnded_ = false;
};

void operationsGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

} // namespace

namespace TRScreenGalleryBrowserOperations {

void deleteProgress(View& root, TestDriver& driver) {
    const auto* made = operationsGalleryFolder();
    auto browser = std::make_shared<GalleryDeletingBrowser>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    operationsGalleryWait(driver, [&] { return !browser->items().empty(); });
    if (!made)
        return;
    browser->performJumpToCategoryAnimated(made->folder, false);
    operationsGalleryWait(driver, [&] {
        return browser->userItemHeaderView()->isListingUserCategoryOfID(made->folder->itemID()) &&
               browser->items().size() == made->places.size();
    });
    browser->setSelectingAnimated(true, false);
    browser->onClickSelectAll();
    if (auto* table = browser->tableView())
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            IndexPath{TRUserItemViewController::kItemSection, 0}, TableViewScrollPosition::Top,
            false);
    driver.settle();
    // The store reports at most ten times a second: for the picture each
    // row's delete is made slow, by a trigger of this connection only
    // (never written to the file), so that reports come on the way. Both
    // statements hold the store's lock, so neither lands inside the job's
    // transaction.
    TRUserDataDAO::accessWithBlock([](TRUserDataDAO& dao) {
        dao.sqliteDB()->executeUpdate(
            "CREATE TEMP TRIGGER gallery_slow_delete BEFORE DELETE ON main.t_item BEGIN SELECT "
            "count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < 2000) SELECT x FROM c); END");
    });
    browser->performDeleteOnItems(made->places);
    for (int i = 0; i < 4 && !browser->jobEnded(); ++i)
        operationsGalleryWait(driver, [&] { return browser->jobEnded(); });
    TRUserDataDAO::accessWithBlock([](TRUserDataDAO& dao) {
        dao.sqliteDB()->executeUpdate("DROP TRIGGER IF EXISTS temp.gallery_slow_delete");
    });
    driver.advance(0.5);
}

} // namespace TRScreenGalleryBrowserOperations
