/*
 * Opens the style editor on one sample item per entry. The placemark, line, area and text entries
 * build an item, add it to the gallery's own store and show the editor only if that write
 * succeeded; the marker entry goes straight to the editor. Where the root has a window, the editor
 * then becomes the root of a navigation stack whose delegate reports each screen shown. Item edit
 * notifications lead to a queued read of the preview cell and of the stored placemark, which are
 * set side by side in one report line.
 */
#include "app/screens/TRScreenGalleryItemStyle.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/editor/TRItemStyleViewController.h"
#include "style/preview/TRStylePreviewCells.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// The items live in a store the gallery made in a fresh temporary home,
// never in a person's own; a store the gallery's other pictures made is
// shared.
bool itemStyleGalleryStoreIsOurs() {
    // The check runs once per process and its answer is kept, so later pictures reuse the first
    // result, whether true or false.
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-item-style-");
    return ours;
}

bool itemStyleGalleryStore(const std::shared_ptr<TRItem>& item) {
    // Refuses before anything is written when the store is not the gallery's. The false result
    // also keeps itemStyleGalleryShowStored from opening the editor.
    if (!itemStyleGalleryStoreIsOurs())
        return false;
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
    });
}

// Builds any shape type that takes a coordinate list, a display mode and a line width. The mode is
// passed on unchanged: the line entry gives 1 | 4 = 5, the area entry gives 2.
template <typename T> std::shared_ptr<T> itemStyleGalleryShape(uint32_t displayMode) {
    // Longitude grows from 8.00 to 8.12 while latitude swings between 46.59 and 46.64, so the path
    // has visible bends.
    std::vector<TRLocationCoordinate> points{
        {46.60, 8.00}, {46.62, 8.03}, {46.61, 8.07}, {46.64, 8.10}, {46.59, 8.12}};
    auto shape = std::make_shared<T>();
    shape->setCoordinateList(std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                                2, uint32_t(points.size())));
    shape->setDisplayMode(displayMode);
    shape->setLineWidth(4);
    return shape;
}

// What a person using the editor in a window sees, as report lines: each
// screen the stack has slid in ("style shown: <screen>"), and after each
// change the placemark preview as drawn and the store's icon scale
// ("style preview: scale 1.8 alpha 1.00 label yes stored 1.8").
class ItemStyleGalleryNavigationReport : public NavigationControllerDelegate {
public:
    void navigationControllerDidShowViewControllerAnimated(NavigationController&,
                                                           ViewController& controller,
                                                           bool) override {
        TRScreenGallery::report("style shown: " + controller.className());
    }
};

// Takes a weak pointer because the read is queued: if the editor is gone by then, lock() gives
// null and no line is written. An item that is not a TRUserPlacemark gives no line either.
void itemStyleGalleryReportPreview(const std::weak_ptr<TRItemStyleViewController>& weak) {
    auto screen = weak.lock();
    auto* table = screen ? screen->tableView() : nullptr;
    auto place = screen ? std::dynamic_pointer_cast<TRUserPlacemark>(screen->item()) : nullptr;
    if (!table || !place)
        return;
    // The preview is expected in the first row of the first section. If the table has no cell of
    // this type there, nothing is reported.
    auto preview = std::dynamic_pointer_cast<TRPlacemarkStylePreviewCell>(
        table->cellForRowAtIndexPath(IndexPath{0, 0}));
    if (!preview)
        return;
    // Stays 0 if the placemark cannot be read back, so "stored 0.0" means that no stored placemark
    // was found or that its scale is 0.
    double stored = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // Read again by ID instead of taken from the edited object, so the line shows whether the
        // change reached the store.
        auto read = std::dynamic_pointer_cast<TRUserPlacemark>(
            dao.itemOfIDWithDetail(place->itemID(), true, nullptr));
        stored = read ? read->iconScale() : 0;
    });
    TRScreenGallery::report(KSFormat("style preview: scale %.1f alpha %.2f label %@ stored %.1f",
                                     preview->curScale(), preview->iconImageView()->alpha(),
                                     std::string(preview->iconTextView()->image() ? "yes" : "no"),
                                     stored));
}

// Shown editing at the root of a stack in the picture's window.
void itemStyleGalleryShow(View& root, TestDriver& driver, const std::shared_ptr<TRItem>& item,
                          uint8_t editMode) {
    auto screen = TRItemStyleViewController::initWithItemEditModeIsEditing(item, editMode, true);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        // Static, so the report object outlives this call and serves each stack made here.
        static auto report = std::make_shared<ItemStyleGalleryNavigationReport>();
        auto stack = std::make_shared<NavigationController>(screen);
        stack->setDelegate(report);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    // The preview is read once the edit's reloads are through.
    std::weak_ptr<TRItemStyleViewController> weak = screen;
    // The handler captures the editor weakly, so observing edits does not by itself keep the
    // screen alive.
    NotificationCenter::defaultCenter().addObserver(
        TRItemEditNotification, nullptr,
        [weak](const Notification&) {
            DispatchQueue::main()->async([weak] { itemStyleGalleryReportPreview(weak); });
        },
        screen.get());
    // Runs the work already queued on the main queue before the driver settles the views.
    RunLoop::drainMain();
    driver.settle();
}

void itemStyleGalleryShowStored(View& root, TestDriver& driver,
                                const std::shared_ptr<TRItem>& item) {
    // If the item could not be stored, the root is left without an editor.
    if (itemStyleGalleryStore(item))
        itemStyleGalleryShow(root, driver, item, TRItemStyleEditModeStoredItem);
}

} // namespace

namespace TRScreenGalleryItemStyle {

void placemark(View& root, TestDriver& driver) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{46.62, 8.03}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Old mill"));
    place->setNeedDisplayIconOnMap(true);
    place->setNeedDisplayTextOnMap(true);
    // The scale an edit starts from: the report prints "stored 1.5" until an edit changes the
    // stored scale.
    place->setIconScale(1.5f);
    itemStyleGalleryShowStored(root, driver, place);
}

void lineDashed(View& root, TestDriver& driver) {
    // Bits 1 and 4 together select the line look that the header calls dashed.
    auto line = itemStyleGalleryShape<TRUserPolyline>(1 | 4);
    line->setTitle(std::string("Ridge path"));
    itemStyleGalleryShowStored(root, driver, line);
}

void areaNoStroke(View& root, TestDriver& driver) {
    // Mode 2 leaves out bit 1, which the line entry sets, so only the fill is drawn even though
    // the shape has a line width of 4.
    auto area = itemStyleGalleryShape<TRUserPolygon>(2);
    area->setTitle(std::string("Meadow"));
    itemStyleGalleryShowStored(root, driver, area);
}

void textOverlay(View& root, TestDriver& driver) {
    auto text = std::make_shared<TRUserTextOverlay>();
    text->setTitle(std::string("Gate"));
    text->setText(std::string("North gate"));
    text->setLineWidth(2);
    text->setTextScale(0.125f);
    text->setEnableAutoAdjustFontSize(false);
    text->setRecordCoordinateType(TRCoordinateTypeReal);
    // The region runs from its south-west to its north-east corner. The target at 46.60, 8.01 lies
    // outside it, to the south-west, so the text and the point it refers to are apart.
    text->setRecordTextBoundingRegionAndTargetCoordinate(
        TRCoordinateRegion{{46.61, 8.02}, {46.63, 8.05}}, TRLocationCoordinate{46.60, 8.01});
    itemStyleGalleryShowStored(root, driver, text);
}

// Nothing is stored here, so neither the store check nor a failed write can keep this editor from
// opening.
void marker(View& root, TestDriver& driver) {
    itemStyleGalleryShow(root, driver, std::make_shared<TRMapCurrentPositionAnnotation>(),
                         TRItemStyleEditModeCurrentPosition);
}

} // namespace TRScreenGalleryItemStyle
