/*
 * Opens the more menu of a placemark's detail screen by handing the screen its own tool bar
 * button. The menu's cells come from a binding that moreMenu replaces before it creates the
 * screen, so that entry numbers lead to detailToolBarGalleryCell.
 */
#include "app/screens/TRScreenGalleryDetailToolBar.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "platform/Bundle.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

// The main screen's item menu entries the more menu shows, until the main
// screen gives its own: the same titles, selections that do nothing.
std::shared_ptr<TRShadowMenuCell> detailToolBarGalleryCell(uint32_t entryID) {
    const char* key = nullptr;
    switch (entryID) {
    case 8:
        key = "Detail_Title_Route_From";
        break;
    case 9:
        key = "Detail_Title_Route_Passby";
        break;
    case 10:
        key = "Detail_Title_Route_To";
        break;
    case 11:
        key = "Detail_Title_Route_To_OtherApp_TT";
        break;
    case 12:
        key = "Detail_Title_StreetView";
        break;
    default:
        // Any other entry gets no cell; past the switch the key is therefore never null.
        return nullptr;
    }
    return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        Bundle::main()->localizedStringForKeyValueTable(key, "", ""), std::nullopt, nullptr,
        [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {});
}

} // namespace

namespace TRScreenGalleryDetailToolBar {

void moreMenu(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    // Starts from the binding already in force and changes just the cell maker, which keeps its
    // other members. Binding the app's parts has to come first, or there would be nothing of
    // theirs to copy.
    TRDetailToolBarBinding binding = TRDetailToolBarBindingBound();
    binding.toolMenuCell = [](uint32_t entryID, const std::shared_ptr<TRMapItem>&) {
        return detailToolBarGalleryCell(entryID);
    };
    TRDetailSetToolBarBinding(binding);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        TRScreenGalleryDetail::placemarkItem(), TRDetailOpenModeView, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    RunLoop::drainMain();
    driver.settle();
    // The button is looked up by its ID once the screen has settled, and its handler is called
    // without a simulated tap. If the container has no such button, the picture shows the screen
    // with the menu closed.
    if (auto more = screen->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(66))
        screen->didSelectToolView(*more);
    driver.settle();
}

} // namespace TRScreenGalleryDetailToolBar
