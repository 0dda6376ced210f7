/*
 * Builds three gallery pictures: two panels shown over a made-up list of field notes, and an
 * add-point screen on its own. Each panel function first puts the notes screen into the root, then
 * shows its panel as a child of that screen and moves the driver's clock on before returning.
 * Closing the picture panel or saving the point sends a line through TRScreenGallery::report.
 */
#include "app/screens/TRScreenGalleryAddPoint.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>

#include "location/ui/TRAddPointViewController.h"
#include "media/panels/TRAudioRecorderPanelController.h"
#include "media/panels/TRImagePanelController.h"
#include "media/share/KSGenericActivities.h"
#include "media/view/TRAddPointMediaViews.h"

using namespace platform;

namespace {

const Color kAddPointGalleryInk{0.13, 0.13, 0.15, 1};

// Returns the screen because the panels have to be shown as children of it.
std::shared_ptr<TRBasicViewController> addPointGalleryNotes(View& root, TestDriver& driver) {
    auto screen = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak", "Creek crossing"},
        kAddPointGalleryInk);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    return screen;
}

// Saves by reporting the title; the gallery keeps no points.
class AddPointGalleryDelegate : public TRAddPointViewControllerDelegate {
public:
    bool addPointViewControllerDidClickSave(TRAddPointViewController& controller) override {
        TRScreenGallery::report(
            "saved: " + controller.annotation()->TRMapAnnotation::title().value_or("<none>"));
        return true;
    }
};

} // namespace

namespace TRScreenGalleryAddPoint {

void imagePanel(View& root, TestDriver& driver) {
    auto screen = addPointGalleryNotes(root, driver);
    auto code = KSCreateQRCodeActivity::imageOfText("Well 14 47.37120 8.54210");
    auto panel = TRImagePanelController::panelWithTitleImageCancelBlock(
        std::string("Well 14"), code, [] { TRScreenGallery::report("image panel closed"); });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The panel comes in animated, so the clock moves on half a second before the picture is
    // taken.
    driver.advance(0.5);
}

void audioPanel(View& root, TestDriver& driver) {
    auto screen = addPointGalleryNotes(root, driver);
    auto panel = std::make_shared<TRAudioRecorderPanelController>(
        TRCoordinate3D{{47.3712, 8.5421}, TRCoordinateTypeReal, 412});
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

void addPoint(View& root, TestDriver& driver) {
    // The media views are bound before the screen that may ask for them is made.
    TRAddPointBindMediaViews();
    // A person can press save long after this function has returned, so the delegate can't be a
    // plain local.
    static auto* delegate = new std::shared_ptr<AddPointGalleryDelegate>(
        std::make_shared<AddPointGalleryDelegate>()); // lives for the whole process
    auto marker = std::make_shared<TRMapCurrentPositionAnnotation>(1);
    marker->setTitle(std::string("Spring by the oak"));
    auto screen = TRAddPointViewController::initWithAnnotationTimeDelegate(marker, 1765800000,
                                                                           *delegate);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(1);
}

} // namespace TRScreenGalleryAddPoint
