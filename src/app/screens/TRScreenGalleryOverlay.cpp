/*
 * Builds four items, selects or edits them on a map and shows the overlay for each in a simple
 * card. Every entry point makes the map first, then its item, and hands both to
 * overlayGalleryShow, which takes down the previous overlay, loads the new one, waits for late
 * content and lays out again. Rows with notes get a further round of measuring at two widths. The
 * overlay, its owner, the hut and the verdict on the store are kept for the whole process, so a
 * picture must set whatever state an earlier one may have changed.
 */
#include "app/screens/TRScreenGalleryOverlay.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/screens/TRScreenGalleryOverlayOwner.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/info/TRNotesInfoView.h"

using namespace platform;

namespace {

constexpr const char* kOverlayGalleryStoreMark = "tervio-screens-";
constexpr const char* kOverlayGalleryStorePrefix = "tervio-screens-overlay-";
constexpr double kOverlayGalleryCardWidth = 374;
const TRLocationCoordinate kOverlayGalleryPlace{46.5512, 7.9822};

// A form for the pictures: a white card at the viewport's top that stacks
// the rows, then the tool buttons, with the close button in its corner.
class OverlayGalleryCard : public TROnMapOverlayViewController {
public:
    using TROnMapOverlayViewController::TROnMapOverlayViewController;

    // The card is filled and placed before the base class gets its turn with the same view. card_
    // belongs to the controller, so a second call sets up the same card again and makes no other.
    void addViewsToPresenteeView(const std::shared_ptr<View>& view) override {
        card_->setBackgroundColor(Color{1, 1, 1, 1});
        card_->setCornerRadius(12);
        card_->setShadowOpacity(0.2);
        card_->setShadowRadius(8);
        card_->addSubview(infoViewContainer());
        card_->addSubview(toolViewContainer());
        card_->addSubview(closeButton());
        view->addSubview(card_);
        TROnMapOverlayViewController::addViewsToPresenteeView(view);
    }
    // Taking out the card takes the rows, tools and close button with it, as they are its
    // subviews.
    void removeViewsFromPresenteeView() override {
        card_->removeFromSuperview();
        TROnMapOverlayViewController::removeViewsFromPresenteeView();
    }
    // The card's height comes from its content and not from the viewport's height. With a width of
    // 374, rows of 300 and tools of 50, the card is 12 + 300 + 50 + 8 = 370 high and the tools
    // start at 312. The target rect has no part in this and is just passed on.
    void resizeToFitViewportTargetRect(const Rect& viewport, const Rect& targetRect) override {
        const double width = viewport.width;
        const double rows = infoViewContainer()->contentSizeThatFits(Size{width, 2000}).height;
        const double tools = toolViewContainer()->contentSizeThatFits(Size{width, 400}).height;
        card_->setFrame(Rect{viewport.x, viewport.y, width, 12 + rows + tools + 8});
        infoViewContainer()->setFrame(Rect{0, 12, width, rows});
        toolViewContainer()->setFrame(Rect{0, 12 + rows, width, tools});
        // Frames inside the card are relative to it, so this is its top right corner wherever the
        // viewport lies.
        closeButton()->setFrame(
            Rect{width - kCloseButtonSide, 0, kCloseButtonSide, kCloseButtonSide});
        // Both containers are laid out at their new frames before the base class does its own part
        // of the resize.
        infoViewContainer()->layoutIfNeeded();
        toolViewContainer()->layoutIfNeeded();
        TROnMapOverlayViewController::resizeToFitViewportTargetRect(viewport, targetRect);
    }
    // Nothing moves: the completion runs inside the call, so presenting is over when it returns.
    // It is called without a check and must not be empty. The same goes for dismissing.
    void playPresentAnimationWithCompletion(std::function<void()> completion) override {
        completion();
    }
    void playDismissAnimationWithCompletion(std::function<void()> completion) override {
        completion();
    }

private:
    std::shared_ptr<View> card_ = std::make_shared<View>();
};

// The overlay and its owner live until the next overlay picture.
struct OverlayGalleryHeld {
    // One owner serves all overlays of this file and is handed to each when it is made.
    std::shared_ptr<TRScreenGalleryOverlayOwner> owner =
        std::make_shared<TRScreenGalleryOverlayOwner>();
    // Empty until the first overlayGalleryShow, which is why that method tests it before taking it
    // down.
    std::shared_ptr<OverlayGalleryCard> overlay;
};

OverlayGalleryHeld& overlayGalleryHeld() {
    // Made at the first use and never deleted, so no view or overlay held here is torn down by
    // static destructors at exit.
    static auto* held = new OverlayGalleryHeld; // lives for the whole process
    return *held;
}

// The pictures' items live in a store the gallery made in a fresh
// temporary home, never in a person's own; a store the gallery's other
// pictures made is shared.
bool overlayGalleryStoreIsOurs() {
    // Worked out once and remembered, a false as well: after a failed start, later adds are
    // skipped and the store is not tried again.
    static bool ours = [] {
        // A store that is already open is judged by its path and not replaced. A path with
        // "tervio-screens-" in it passes, whichever gallery prefix follows; a store without a
        // database or path counts as not ours.
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kOverlayGalleryStoreMark) != std::string::npos;
        }
        // The open store keeps its paths; the folder goes when the process
        // ends.
        TRScreenGalleryTemporaryHome home(kOverlayGalleryStorePrefix);
        if (!home.ready())
            return false;
        // The tiled map classes are registered before the store is built, so they are known from
        // its first use.
        TRMapRegisterTiledMapItemClasses();
        KSError error;
        return TRUserDataDAO::buildSharedDAO(&error);
    }();
    return ours;
}

// Does nothing when the store is not ours. The item then stays in memory and can still be shown,
// which is why callers go on without a result.
void overlayGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    if (!overlayGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

std::shared_ptr<TRUserCategory> overlayGalleryFolder(const std::string& title) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(title);
    // The folder has to be added before its itemID is read, because callers pass that ID on as the
    // parent of their items.
    overlayGalleryAdd(folder, TRUserCategoryIDUserRoot);
    return folder;
}

// A valley at dusk, 640 by 480 pixels, written as a JPEG for the store to
// take in.
std::optional<std::string> overlayGalleryPhotoFile() {
    const uint32_t w = 640, h = 480;
    // Four bytes a pixel, row by row: the pixel at x 2, y 1 starts at byte (640 + 2) * 4 = 2568.
    // The size_t casts keep the products out of 32-bit arithmetic.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The two waves add at most 85, so the ridge stays between rows 165 and 335. At x 0 it
            // is 250: rows 0 to 249 are sky, 250 to 289 the dark band, and the ground starts at
            // 290.
            const double ridge = 250 + 60 * std::sin(x / 90.0) + 25 * std::sin(x / 23.0);
            // Runs from 0 to just under 1 down the picture, which keeps the blended colors within
            // a byte. Sky in row 240 has t 0.5 and becomes 190, 190, 180.
            const double t = double(y) / h;
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            if (y < ridge)
                p[0] = uint8_t(250 - 120 * t), p[1] = uint8_t(170 + 40 * t),
                p[2] = uint8_t(120 + 120 * t);
            else if (y < ridge + 40)
                p[0] = 70, p[1] = 80, p[2] = 96;
            else
                p[0] = uint8_t(60 + 30 * t), p[1] = uint8_t(120 + 40 * t), p[2] = 60;
            p[3] = 255;
        }
    // The pixels are moved into the image, so rgba must not be read after this. What png holds is
    // JPEG data.
    auto png = KSImageCodecEncodeJPEG(KSImage(w, h, std::move(rgba), 1.0), {}, 0.85f, false);
    if (!png)
        return std::nullopt;
    // The name is fixed, so another run writes over the same file and leaves no second one.
    std::string path =
        (std::filesystem::temp_directory_path() / "tervio-screens-overlay-valley.jpg").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::nullopt;
    // A short write counts as no photo, so the store is not given a cut-off picture.
    const bool written = std::fwrite(png->data(), 1, png->size(), file) == png->size();
    std::fclose(file);
    return written ? std::optional<std::string>(path) : std::nullopt;
}

// The hut of the pictures, in its folder, with a note and a photo.
std::shared_ptr<TRUserPlacemark> overlayGalleryHut() {
    // Made once and shared by both placemark pictures, so the store gets one folder and one hut
    // however often they are drawn.
    static auto* hut = new std::shared_ptr<TRUserPlacemark>([] {
        auto folder = overlayGalleryFolder("Huts of the Bernese Oberland");
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle("Alp hut Grindel");
        place->setSubtitle(std::string("Open from June to September"));
        place->setRecordCoordinateRecordType(kOverlayGalleryPlace, TRCoordinateTypeReal);
        overlayGalleryAdd(place, folder->itemID());
        // An ID of 0 means the hut was not stored. The note and photo are written by ID, so they
        // are left out and the hut is shown with its title and subtitle.
        if (place->itemID() == 0)
            return place;
        const uint64_t itemID = place->itemID();
        auto photo = overlayGalleryPhotoFile();
        // Note and photo go in with one update. Without a photo file the block still reports
        // success, so the note does not depend on the picture.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            dao.updateItemOfIDNote(
                itemID, std::string("<p>Twelve beds, <b>wood stove</b> and a spring 50 m "
                                    "below the hut.</p><p>Key at the farm in Grindel.</p>"));
            return !photo || dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                                 itemID, *photo, true, {}, nullptr, e);
        });
        return place;
    }());
    return *hut;
}

// The rows with notes measure their pages on the display; the card then
// takes their heights.
void overlayGalleryDrawNotes(TestDriver& driver) {
    // The caller must have put an overlay in the holder, as it is used here without a test.
    auto overlay = overlayGalleryHeld().overlay;
    std::vector<std::shared_ptr<TRNotesInfoView>> pages;
    for (const auto& view : overlay->infoViewContainer()->containerSubviews())
        if (auto page = std::dynamic_pointer_cast<TRNotesInfoView>(view);
            page && page->hasValidContent())
            pages.push_back(page);
    // An overlay without filled notes ends here and is spared the waits below, which can take 30
    // seconds each.
    if (pages.empty())
        return;
    auto measured = [&] {
        for (const auto& page : pages)
            if (page->lastDetectedHeight() <= 0)
                return false;
        return true;
    };
    // A page takes the width of its view once a picture of it is taken:
    // measure, picture, and measure again at the width it is drawn.
    auto snap = [&] {
        // Counts the rows that are done, those without a web view at once. With two pages, one of
        // them without a view, the count starts at 1 and the wait ends when the other's picture
        // makes it 2.
        size_t snapped = 0;
        // A row without notes has made no web view: nothing to picture there.
        for (const auto& page : pages) {
            if (page->notesView())
                page->notesView()->takeSnapshot([&](std::optional<Bytes>) { ++snapped; });
            else
                ++snapped;
        }
        return TRScreenGalleryWeb::runDisplayUntil([&] { return snapped == pages.size(); }, 30);
    };
    // Shown 4 points narrower first, so that the full width is a change
    // the rows measure their pages again for.
    const Rect viewport = overlay->currentViewport();
    // The card's 374 points become 370 here and 374 again further down.
    overlay->presentInViewViewport(
        overlay->currentPresenteeView(),
        Rect{viewport.x, viewport.y, viewport.width - 4, viewport.height});
    driver.settle();
    // The order matters: pages are pictured once all of them have a height. If either wait runs
    // out, the method leaves with the card at the narrower width.
    if (!TRScreenGalleryWeb::runDisplayUntil(measured, 30) || !snap())
        return;
    // A condition that is never true turns the call into a plain wait of half a second, time for
    // the pages to take their new width.
    TRScreenGalleryWeb::runDisplayUntil([] { return false; }, 0.5);
    overlay->presentInViewViewport(overlay->currentPresenteeView(), viewport);
    driver.settle();
    TRScreenGalleryWeb::runDisplayUntil([] { return false; }, 1);
    // Fits the card to the heights measured at full width; the pages are then pictured once more
    // at that size.
    overlay->resizeToFit();
    driver.settle();
    snap();
    driver.settle();
}

// A map under the picture, then the overlay of the item shown in the
// card over its upper part.
std::shared_ptr<OverlayGalleryCard>
overlayGalleryShow(View& root, TestDriver& driver, const std::shared_ptr<TRItem>& item,
                   const std::shared_ptr<TRMapViewManager>& map) {
    auto& held = overlayGalleryHeld();
    // The old overlay leaves its view while the holder still owns it. Replacing it first would
    // drop the pointer needed to remove it.
    if (held.overlay)
        held.overlay->removeViewsFromPresenteeView();
    held.overlay = TROnMapOverlayViewController::make<OverlayGalleryCard>(
        TROnMapOverlayContentTypeItem, item, held.owner);
    // The map is set before the data is loaded, so rows and buttons are built with it in place.
    held.overlay->setMapViewManager(map);
    held.overlay->reloadAllData();
    auto shared = root.sharedView();
    held.overlay->presentInViewViewport(shared, Rect{8, 60, kOverlayGalleryCardWidth, 700});
    driver.settle();
    // The list icon and the photo come from the global queue.
    RunLoop::runMainUntil([] { return false; }, 1.5);
    // Content that arrived during the wait can change the height of the rows, so the card is
    // fitted again before the notes are measured.
    held.overlay->resizeToFit();
    driver.settle();
    overlayGalleryDrawNotes(driver);
    return held.overlay;
}

} // namespace

namespace TRScreenGalleryOverlay {

void placemark(View& root, TestDriver& driver) {
    auto map = TRScreenGallerySetup::mapFillingRoot(root, kOverlayGalleryPlace, 3000);
    auto hut = overlayGalleryHut();
    // Set in both placemark pictures because they share one hut and may be drawn in either order.
    hut->setPhotoModeOn(true);
    map->addItemSelectedAnimated(hut, false, false);
    overlayGalleryShow(root, driver, hut, map);
}

void placemarkEditing(View& root, TestDriver& driver) {
    auto map = TRScreenGallerySetup::mapFillingRoot(root, kOverlayGalleryPlace, 3000);
    auto hut = overlayGalleryHut();
    hut->setPhotoModeOn(false);
    map->addItemSelectedAnimated(hut, false, false);
    // The mode is changed before the overlay exists, so its first load already finds the map in
    // it.
    map->setMapMode(1);
    overlayGalleryShow(root, driver, hut, map);
}

void followedRoute(View& root, TestDriver& driver) {
    const TRLocationCoordinate start{47.37, 8.54};
    auto map = TRScreenGallerySetup::mapFillingRoot(root, start, 3000);
    std::vector<TRLocationCoordinate> points;
    // Eleven points, 100 m apart and due east, make a route of 1000 m.
    for (int i = 0; i <= 10; ++i)
        points.push_back(TRCoordinateAtDistanceAndAzimuth(start, M_PI / 2, 100.0 * i));
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle("West Gate to East Gate");
    route->setTravelMode(TRDirectionTravelModeWalking);
    auto first = std::make_shared<TRMapDirectionStepAnnotation>(points[0], TRCoordinateTypeReal,
                                                                TRAnnotationTypeRouteStart);
    first->setInstructionWithSpeechActionAndDetailAction("Head <b>east</b> on Mill Lane",
                                                         std::nullopt);
    // The first leg takes points 0 to 3, 300 m. The list is a temporary whose raw pointer is good
    // until this statement ends.
    route->addStepWithCoordinateList(
        first, TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                   points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 4)
                   .get());
    auto fork = std::make_shared<TRMapDirectionStepAnnotation>(points[3], TRCoordinateTypeReal,
                                                               TRAnnotationTypeRouteStep);
    fork->setInstructionWithSpeechActionAndDetailAction(
        "Keep <b>left</b> at the fork and follow the lane along the river", std::nullopt);
    // The second leg takes eight points, 3 to 10, for the other 700 m. Point 3 is in both legs, so
    // the line has no gap at the fork.
    route->addStepWithCoordinateList(
        fork, TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                  points.data() + 3, TRCoordinateTypeReal, TRCoordinateListGeometryLine, 8)
                  .get());
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(points[10], TRCoordinateTypeReal,
                                                              TRAnnotationTypeRouteEnd);
    end->setTitle(std::string("East Gate"));
    route->addEndStep(end);
    overlayGalleryAdd(route, TRUserCategoryIDUserRoot);
    TRLocationFix fix;
    // 120 m along the route lies on the first leg, between points 1 and 2 and 180 m before the
    // fork.
    fix.coordinate = TRCoordinateAtDistanceAndAzimuth(start, M_PI / 2, 120);
    fix.horizontalAccuracy = 10;
    fix.verticalAccuracy = 10;
    fix.timestamp = 1000;
    map->updateUserLocation(fix);
    map->addItemSelectedAnimated(route, false, false);
    map->setCurrentFollowingItem(route);
    // The route gets the same fix as the map, after it has become the followed item and before the
    // overlay loads its rows.
    route->updateFollowingWithLocation(&fix);
    overlayGalleryShow(root, driver, route, map);
}

void controlPointEditing(View& root, TestDriver& driver) {
    const TRLocationCoordinate start{46.55, 7.98};
    auto map = TRScreenGallerySetup::mapFillingRoot(root, start, 3000);
    std::vector<TRLocationCoordinate> points;
    // Distance and direction both grow with i, which bends the line: point 1 is 250 m out at 0.6
    // radians, point 2 is 500 m out at 1.2.
    for (int i = 0; i < 4; ++i)
        points.push_back(TRCoordinateAtDistanceAndAzimuth(start, 0.6 * i, 250.0 * i));
    auto fence = std::make_shared<TRUserPolyline>();
    fence->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    fence->setTitle("Pasture fence");
    overlayGalleryAdd(fence, overlayGalleryFolder("Fences")->itemID());
    map->addItemSelectedAnimated(fence, false, false);
    map->setMapMode(1);
    map->beginEditItem(fence);
    // Runs what beginning the edit left on the main queue before the handles are looked up.
    RunLoop::drainMain();
    std::shared_ptr<TRMapControlPoint> point;
    // The list of handles can be missing. Handles that are not data points are passed over, so
    // index 2 means the third of the fence's four points.
    if (const auto& handles = map->editingControlPoints())
        for (const auto& handle : *handles)
            if (handle->isDataPointOfTarget() && handle->index() == 2)
                point = handle;
    // Without that handle the picture stays a map with no new overlay.
    if (!point)
        return;
    overlayGalleryShow(root, driver, point, map);
}

} // namespace TRScreenGalleryOverlay
