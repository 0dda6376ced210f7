/*
 * Opens the detail screen of an unsaved placemark in edit mode, scrolls to its photo row and taps
 * the add button there, leaving the menu open for the picture. The steps depend on each other: the
 * screen must be in a window, and the row scrolled and settled, before the button's position can
 * be read. If the window, the row or the button is missing, the function returns early and the
 * picture shows the screen as far as it got.
 */
#include "app/screens/TRScreenGalleryDetailPhoto.h"

#include <memory>
#include <string>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "documents/picker/TRDocumentPickerDetailSource.h"
#include "media/view/TRImageContentView.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace TRScreenGalleryDetailPhoto {

void photoMenu(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    TRDocumentPickerBindDetailScreen();
    // Held in memory only: the picture shows the menu and stores nothing.
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{46.5775, 7.9843}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Old larch"));
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        place, TRDetailOpenModeEdit, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    auto* window = root.window();
    if (!window)
        return;
    // The same screen is wrapped in a navigation controller that becomes the window's root, with
    // the bar hidden so that none is added above it.
    auto stack = std::make_shared<NavigationController>(screen);
    stack->setNavigationBarHidden(true);
    std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    RunLoop::drainMain();
    driver.settle();
    auto* table = screen->tableView();
    if (!table || table->numberOfRowsInSection(TRDetailInfoSectionImage) == 0)
        return;
    table->scrollToRowAtIndexPathAtScrollPositionAnimated({TRDetailInfoSectionImage, 0},
                                                          TableViewScrollPosition::Top, false);
    driver.settle();
    auto photo = std::dynamic_pointer_cast<TRImageContentView>(screen->imageContentView()->view());
    if (!photo || !photo->addButton())
        return;
    auto& add = *photo->addButton();
    // Read only after the scroll has settled, since the tap goes to the button's centre at its
    // final place.
    const Rect rect = add.convertRectToView(add.bounds(), nullptr);
    driver.tap(Point{rect.x + rect.width / 2, rect.y + rect.height / 2});
    // The sheet slides up.
    driver.advance(1);
}

} // namespace TRScreenGalleryDetailPhoto
