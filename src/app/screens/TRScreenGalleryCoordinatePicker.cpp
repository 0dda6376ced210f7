/*
 * Stages the coordinate picker over a list screen, and handles a position picked in it later. The
 * placemark shown is first added to the gallery's store, if that store may be used. The scene then
 * waits for the web page, its centre and its map tiles, taking one picture before the tiles and
 * one after. A pick goes to the delegate, which writes the position, reads it back and reports
 * both steps.
 */
#include "app/screens/TRScreenGalleryCoordinatePicker.h"

#include <memory>
#include <optional>
#include <string>

#include "app/main/TRHRPanelViewController.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

// Shorter than the prefix below on purpose of the check: it also matches stores made for other
// pictures, such as one under "tervio-screens-browser-styles-".
constexpr const char* kPickerGalleryStoreMark = "tervio-screens-";
constexpr const char* kPickerGalleryStorePrefix = "tervio-screens-cpicker-";

// The picture's placemark lives in a store the gallery made in a fresh
// temporary home, never in a person's own.
bool pickerGalleryStoreIsOurs() {
    // Decided once per process. A shared store that already exists is judged by its path and never
    // replaced; if there is none, one is built in a temporary home.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            // A store without a known path counts as not the gallery's, so nothing is written to
            // it.
            return path && path->find(kPickerGalleryStoreMark) != std::string::npos;
        }
        // The home has to be ready before the store is built, or the build would not land in it.
        // The local stays alive until buildSharedDAO has returned.
        TRScreenGalleryTemporaryHome home(kPickerGalleryStorePrefix);
        if (!home.ready())
            return false;
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// Does what the main screen does with a picked position of a placemark:
// writes it in one transaction; then reports it as the store reads it back,
// with the store's file.
class PickerGalleryDelegate : public TRHRPanelViewControllerDelegate {
public:
    // Items other than user placemarks are ignored. The pick is reported before the store is
    // checked, so "picked" appears even when nothing may be written.
    void hrPanelVCDidEditItem(const std::shared_ptr<TRHRPanelViewController>&,
                              const std::shared_ptr<TRMapItem>& item) override {
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
        if (!placemark)
            return;
        const TRCoordinate3D picked = placemark->recordCoordinate();
        TRScreenGallery::report(KSFormat("picked %.6f,%.6f type %d", picked.latlng.latitude,
                                         picked.latlng.longitude, int(picked.type)));
        if (!pickerGalleryStoreIsOurs())
            return;
        bool written = TRUserDataDAO::updateInTransactionWithBlock(
            true, nullptr, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
                    placemark->itemID(), picked, nullptr, nullptr, error);
            });
        // Reads the item afresh from the store; the placemark in memory would show the picked
        // position whether or not it was saved.
        std::shared_ptr<TRItem> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored = dao.itemOfIDWithDetail(placemark->itemID(), true, nullptr);
        });
        auto read = std::dynamic_pointer_cast<TRUserPlacemark>(stored);
        // Both are needed: after a failed write the read can still succeed and would give the old
        // position, which must not be reported as stored.
        if (!written || !read) {
            TRScreenGallery::report("stored nothing");
            return;
        }
        const TRCoordinate3D back = read->recordCoordinate();
        auto dao = TRUserDataDAO::sharedDAO();
        std::string path =
            dao && dao->sqliteDB() ? dao->sqliteDB()->databasePath().value_or("") : std::string();
        TRScreenGallery::report(KSFormat("stored %.6f,%.6f type %d place %llu in %@",
                                         back.latlng.latitude, back.latlng.longitude,
                                         int(back.type), (unsigned long long)read->itemID(), path));
    }
};

// The placemark is returned even when the store is refused, so the picker still has a position to
// show.
std::shared_ptr<TRUserPlacemark> pickerGalleryPlacemark() {
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(48.137500, 11.575500), TRCoordinateTypeReal, 30);
    placemark->setTitle("Survey pole 7");
    if (pickerGalleryStoreIsOurs())
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(placemark, TRUserCategoryIDUserRoot, e);
        });
    return placemark;
}

} // namespace

namespace TRScreenGalleryCoordinatePicker {

void picker(View& root, TestDriver& driver) {
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Survey pole 7", "Boundary stone", "Well 14", "North pasture"},
        Color{0.13, 0.13, 0.15, 1});
    TRScreenGallerySetup::showScreen(root, driver, host);
    // A pick can come long after picker() has returned, so the delegate must not end with this
    // function. One object serves every call.
    static auto* delegate = new std::shared_ptr<PickerGalleryDelegate>(
        std::make_shared<PickerGalleryDelegate>()); // lives for the whole process
    auto panel = std::make_shared<TRHRPanelViewController>(pickerGalleryPlacemark(), 12);
    panel->setDelegate(*delegate);
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
    auto container = panel->mapContainerView();
    // The page needs a display to draw; without one the scene ends here with the panel shown.
    if (!TRScreenGalleryWeb::openDisplay())
        return;
    // The page set up and its centre read, then its picture kept.
    TRScreenGalleryWeb::runDisplayUntil(
        [&] {
            // Runs the queued main-loop work on each check, so results delivered there are seen by
            // the tests that follow. A page that is set up may still lack a valid centre, hence
            // both tests.
            RunLoop::drainMain();
            return container->webViewInitialized() &&
                   container->currentCoordinate().type != TRCoordinateTypeInvalid;
        },
        30);
    // A page first drawn for the picture gets its size only then: the
    // first picture stages it, the map lays its tiles out, the second one
    // keeps them.
    auto snap = [&] {
        bool snapped = false;
        // The picture's bytes are dropped; what counts is that the callback came, which means the
        // page was drawn.
        container->mapView()->takeSnapshot([&](std::optional<Bytes>) { snapped = true; });
        TRScreenGalleryWeb::runDisplayUntil([&] { return snapped; }, 30);
    };
    snap();
    double tiles = 0;
    TRScreenGalleryWeb::runDisplayUntil(
        [&] {
            // The page answers through a callback, so each check sends the question again and
            // waits for its own answer. An answer of 0 leads to another round, while 6 ends the
            // wait.
            bool answered = false;
            container->mapView()->evaluateJavaScript(
                "document.querySelectorAll('.leaflet-tile-loaded').length",
                [&](const WebScriptAnswer& answer) {
                    // An answer that holds no number counts as no tiles, which keeps the wait
                    // going.
                    tiles = answer.number.value_or(0);
                    answered = true;
                });
            TRScreenGalleryWeb::runDisplayUntil([&] { return answered; }, 5);
            return tiles > 0;
        },
        30);
    snap();
    driver.settle();
}

} // namespace TRScreenGalleryCoordinatePicker
