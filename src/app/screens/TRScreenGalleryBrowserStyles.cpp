/*
 * Stages the item browser with its style menu open, for a selected folder or a selected placemark.
 * Each scene goes through stylesGalleryMenuOf, which has the store filled once, shows a browser,
 * selects the row by its title and taps the style button in the footer's tool bar. The scene for
 * the sheet then searches the view tree for the open menu and taps one of its rows. The titles
 * given by the scenes must match those written to the store, since a title is how a row is found.
 */
#include "app/screens/TRScreenGalleryBrowserStyles.h"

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
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

constexpr const char* kStylesGalleryStorePrefix = "tervio-screens-browser-styles-";

// The pictures' items live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool stylesGalleryStoreIsOurs() {
    // The static keeps the first answer, so the store is checked once per process and each later
    // call gets the same result.
    static const bool ours = TRScreenGalleryStoreIsOurs(kStylesGalleryStorePrefix);
    return ours;
}

// The two items placed directly under the user root. The folder's children are not kept here, as
// the scenes reach items through the browser by title.
struct StylesGalleryItems {
    std::shared_ptr<TRUserCategory> folder;
    std::shared_ptr<TRUserPlacemark> spring;
};

// A folder of a site survey (tappable and fixed points, a fence line and a
// field) and, beside it, one placemark with its label shown; made once.
const StylesGalleryItems* stylesGalleryItems() {
    // The lambda runs on the first call and its result is kept, null included: a refused store is
    // not tried again, and a second scene does not add the items twice.
    static const auto* made = []() -> StylesGalleryItems* {
        if (!stylesGalleryStoreIsOurs())
            return nullptr;
        auto out = new StylesGalleryItems; // lives for the whole run
        out->folder = std::make_shared<TRUserCategory>();
        out->folder->setTitle(std::string("Site survey"));
        out->spring = std::make_shared<TRUserPlacemark>();
        out->spring->setTitle(std::string("Spring"));
        out->spring->setSubtitle(std::string("Fresh water all year"));
        out->spring->setDisplayMode(TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeLabel);
        out->spring->setRecordCoordinateRecordType(TRLocationCoordinate{46.201, 6.151},
                                                   TRCoordinateTypeReal);
        // The folder is added before its children, because they name its itemID as their parent.
        // The block returns false at the first add that fails, which skips the adds after it.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.addItemToParentOfID(out->folder, TRUserCategoryIDUserRoot, e) ||
                !dao.addItemToParentOfID(out->spring, TRUserCategoryIDUserRoot, e))
                return false;
            // Makes Marker 1 to Marker 4 at latitudes 46.200, 46.201, 46.202 and 46.203 on one
            // longitude.
            for (int i = 0; i < 4; ++i) {
                auto place = std::make_shared<TRUserPlacemark>();
                place->setTitle(KSFormat("Marker %d", i + 1));
                uint32_t mode = TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeLabel;
                // True for i = 1 and 3, so Marker 2 and Marker 4 are fixed while Marker 1 and
                // Marker 3 stay tappable. The folder needs both kinds, or its tappable row would
                // not be a mixed one.
                if (i % 2)
                    mode |= TRMapItemDisplayModeNotSelectable;
                place->setDisplayMode(mode);
                place->setRecordCoordinateRecordType(TRLocationCoordinate{46.20 + 0.001 * i, 6.15},
                                                     TRCoordinateTypeReal);
                if (!dao.addItemToParentOfID(place, out->folder->itemID(), e))
                    return false;
            }
            auto fence = std::make_shared<TRUserPolyline>();
            fence->setTitle(std::string("Fence"));
            fence->setDisplayMode(TRShapeDisplayModeStroke);
            auto field = std::make_shared<TRUserPolygon>();
            field->setTitle(std::string("Field"));
            field->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
            return dao.addItemToParentOfID(fence, out->folder->itemID(), e) &&
                   dao.addItemToParentOfID(field, out->folder->itemID(), e);
        });
        return out;
    }();
    return made;
}

// Polls done() for at most 500 rounds. Each round moves the driver's clock by 0.02 and really
// sleeps 10 ms, so that work on other threads gets time too: a full wait is 10 on the driver's
// clock and at least 5 s of real sleep. A condition that already holds costs no round, and running
// out of rounds is not reported to the caller.
void stylesGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// The bounds are converted out of the view's own space first, as the driver taps a point of the
// screen and not of the view. A converted rect at x 20 with width 40 gives x 40.
Point stylesGalleryMiddleOf(const View& view) {
    const Rect r = view.convertRectToView(view.bounds(), nullptr);
    return Point{r.x + r.width / 2, r.y + r.height / 2};
}

// The browser at the user root, the row titled `title` selected and the
// style menu opened from the tool bar, as a person would.
std::shared_ptr<TRUserItemViewController> stylesGalleryMenuOf(View& root, TestDriver& driver,
                                                              const std::string& title) {
    // Called for its effect: the items have to be in the store before the browser reads its list.
    stylesGalleryItems();
    auto browser = std::make_shared<TRUserItemViewController>();
    TRScreenGallerySetup::showScreen(root, driver, browser);
    stylesGalleryWait(driver, [&] { return !browser->items().empty(); });
    browser->setSelectingAnimated(true, false);
    driver.settle();
    // There is no break, so rows sharing the title are all selected; an item without a title
    // compares as an empty string.
    for (size_t row = 0; row < browser->items().size(); ++row)
        if (browser->items()[row]->title().value_or("") == title)
            browser->selectItemRowsAnimatedScrolling({int64_t(row)}, false);
    driver.advance(0.5);
    // Looks through the tool container's direct subviews for the style button. The loop ends right
    // after the tap, which may change the very views being walked.
    for (const auto& view : browser->footerView()->toolContainer()->subviews())
        if (auto button = std::dynamic_pointer_cast<TRButtonToolView>(view))
            if (button->viewID() == TRUserItemViewController::kStyleToolViewID) {
                driver.tap(stylesGalleryMiddleOf(*button));
                break;
            }
    // Gives the menu time to open, since enableSheet searches for it as soon as this returns.
    driver.advance(0.6);
    return browser;
}

// Depth-first search that tests a view before its subviews and returns the first menu met, or
// null. The pointer does not own the menu, so it is good only while the view tree holds it.
KSShadowMenu* stylesGalleryShownMenu(View& view) {
    if (auto* menu = dynamic_cast<KSShadowMenu*>(&view))
        return menu;
    for (const auto& sub : view.subviews())
        if (auto* menu = stylesGalleryShownMenu(*sub))
            return menu;
    return nullptr;
}

} // namespace

namespace TRScreenGalleryBrowserStyles {

void folderMenu(View& root, TestDriver& driver) {
    stylesGalleryMenuOf(root, driver, "Site survey");
}

void placemarkMenu(View& root, TestDriver& driver) {
    stylesGalleryMenuOf(root, driver, "Spring");
}

void enableSheet(View& root, TestDriver& driver) {
    auto browser = stylesGalleryMenuOf(root, driver, "Site survey");
    auto* menu = browser->view() ? stylesGalleryShownMenu(*browser->view()) : nullptr;
    if (!menu || !menu->sections())
        return;
    // Rows are matched by their shown text, so the title is looked up in the bundle and the match
    // does not depend on the language.
    const std::string row = platform::Bundle::main()->localizedStringForKeyValueTable(
        "MyMap_EditStyle_TappableOnMap_ALL", "", "");
    for (const auto& section : *menu->sections())
        for (const auto& cell : section->cells())
            if (cell->textLabel()->text() == row) {
                // The tap can alter the menu, so both loops are left as soon as the sheet has had
                // time to appear.
                driver.tap(stylesGalleryMiddleOf(*cell));
                driver.advance(0.8);
                return;
            }
}

} // namespace TRScreenGalleryBrowserStyles
