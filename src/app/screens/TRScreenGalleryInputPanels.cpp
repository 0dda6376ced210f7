/*
 * Builds sample input screens and panels for the gallery and turns what is entered in them into
 * report lines. The lists and the form are shown as whole screens, while the move, size and text
 * panels go through one helper that first shows a host screen and then adds the panel as its
 * child. The lists and the move and size panels share a single delegate object, whereas the form
 * and the text panel report through callbacks given at construction. The last screen places a bare
 * panel view in the root, with no controller and no reporting.
 */
#include "app/screens/TRScreenGalleryInputPanels.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detail/input/TRInputEmailAddressesViewController.h"
#include "detail/input/TRInputMultiTextViewController.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/input/TRInputTextPanelView.h"
#include "detail/input/TRInputTextsViewController.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Format.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Shared by the host screen under the panels and the caption of the bare panel view, so both keep
// the same dark ink.
const Color kInputPanelsInk{0.13, 0.13, 0.15, 1};

// Puts the separator before a value only once the line has text, so {"a", "b"} gives "a, b" with
// nothing trailing, and an empty list gives an empty string.
std::string inputPanelsJoined(const std::vector<std::string>& values) {
    std::string line;
    for (const auto& value : values)
        line += (line.empty() ? "" : ", ") + value;
    return line;
}

// Hands the lists' results to the gallery's report.
class InputPanelsListReporter : public TRInputTextsViewControllerDelegate,
                                public TRInputMovePanelViewControllerDelegate,
                                public TRInputSizePanelViewControllerDelegate {
public:
    // Gets the whole list at once, so one report line carries all the values in the order they
    // were passed.
    void inputTextsViewControllerDidClickKeyOperationWithValues(
        TRInputTextsViewController&, const std::vector<std::string>& values) override {
        TRScreenGallery::report("values: " + inputPanelsJoined(values));
    }
    void inputMoveVCDidEditItem(TRInputMovePanelViewController&,
                                const std::shared_ptr<TRMapItem>& item) override {
        // The delegate passes the general item type, so the cast picks out items that have a
        // single coordinate; anything else is ignored without a report. Seven decimals of a degree
        // of latitude are about one centimetre, fine enough to show a small move.
        if (auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item))
            TRScreenGallery::report(KSFormat("moved: %.7f, %.7f",
                                             point->recordCoordinate().latlng.latitude,
                                             point->recordCoordinate().latlng.longitude));
    }
    void inputSizeVCDidEditItem(TRInputSizePanelViewController&,
                                const std::shared_ptr<TRMapItem>& item) override {
        if (auto rectangle = std::dynamic_pointer_cast<TRMapRectangle>(item)) {
            // The bounds are read from the item at the time of the call, and the corners are
            // printed as south, west, north, east, latitude before longitude in each pair.
            TRCoordinateRegion r = rectangle->recordBoundingRegion();
            TRScreenGallery::report(KSFormat("resized: %.7f, %.7f, %.7f, %.7f",
                                             r.southwest.latitude, r.southwest.longitude,
                                             r.northeast.latitude, r.northeast.longitude));
        }
    }
};

// Lives for the process: the screens hold their delegates weakly.
const std::shared_ptr<InputPanelsListReporter>& inputPanelsReporter() {
    // The shared pointer itself sits on the heap and is not deleted, so no static destructor
    // releases the reporter at exit while a screen may still call it. It is made on the first
    // call, and later calls return the same object.
    static auto* reporter =
        new std::shared_ptr<InputPanelsListReporter>(std::make_shared<InputPanelsListReporter>());
    return *reporter;
}

// Shows a panel over a filled host screen. The root must already be in a window, because the
// insets are set on that window before anything is shown.
void inputPanelsShowPanel(View& root, TestDriver& driver,
                          const std::shared_ptr<TRBasicSnapPanelViewController>& panel) {
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    // The screen under the panels: a titled list of places.
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak", "Pond outflow"},
        kInputPanelsInk);
    TRScreenGallerySetup::showScreen(root, driver, host);
    // The panel becomes a child of the host, so the host has to be on screen first. The change is
    // animated, and the second that follows gives the animation time to run.
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(1);
}

} // namespace

namespace TRScreenGalleryInputPanels {

void emailList(View& root, TestDriver& driver) {
    // The shared reporter is handed over at construction, so no later delegate call is needed
    // here, unlike with the move and size panels.
    auto list = TRInputEmailAddressesViewController::
        controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
            "Share by e-mail",
            "The exported files are sent to these addresses. Drag a row to change the order.",
            {"anna.berger@field.example", "survey-team@example.org", "a@b.cca@d.ee"},
            KeyboardType::EmailAddress, inputPanelsReporter());
    TRScreenGallerySetup::showScreen(root, driver, list);
    driver.advance(1);
}

void form(View& root, TestDriver& driver) {
    auto screen = TRInputMultiTextViewController::viewControllerWithTitleSubTitleCompleton(
        "Tile server", "The address, port and user of the server that serves the map tiles.",
        nullptr);
    // Each row holds the field's name, its first value and its placeholder, in the order the call
    // below takes them.
    const char* fields[][3] = {{"host", "tiles.example.org", "Address"},
                               {"port", "8080", "Port"},
                               {"user", "", "User (optional)"}};
    for (const auto& field : fields) {
        // A std::string is needed for the comparison with "port" below, since comparing two char
        // pointers would compare addresses. The callback also captures its own copy, so it does
        // not depend on the loop.
        std::string name = field[0];
        screen->addInputTextWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
            name, field[1], field[2],
            name == "port" ? KeyboardType::NumberPad : KeyboardType::Default, false,
            [name](const std::string& text, std::string*) {
                // Returning true accepts the text whatever it is, and the unnamed string argument
                // is left untouched. Entering 8081 as the port reports "port: 8081".
                TRScreenGallery::report(name + ": " + text);
                return true;
            });
    }
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(1);
}

void textList(View& root, TestDriver& driver) {
    // Uses the same reporter as the e-mail list. If the three starting values came back unchanged,
    // the report would read "values: Pasture, Woodland, Wetland".
    auto list =
        TRInputTextsViewController::controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
            "Options", "Each row is one option of the property; type below to add one.",
            {"Pasture", "Woodland", "Wetland"}, KeyboardType::Default, inputPanelsReporter());
    TRScreenGallerySetup::showScreen(root, driver, list);
    driver.advance(1);
}

void movePanel(View& root, TestDriver& driver) {
    auto point = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.3769, 8.5417}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    auto panel = std::make_shared<TRInputMovePanelViewController>(point);
    // Set before the panel is shown, so the first edit already reaches the reporter. A point at
    // the starting place would print as 47.3769000, 8.5417000.
    panel->setDelegate(inputPanelsReporter());
    inputPanelsShowPanel(root, driver, panel);
}

void sizePanel(View& root, TestDriver& driver) {
    TRLocationCoordinate centre{46.5, 7.5};
    // Each side comes from walking away from the centre: south and north by 50 m for the
    // latitudes, west and east by 100 m for the longitudes. The azimuths are radians, and the
    // rectangle ends up about 100 m high and 200 m wide.
    TRCoordinateRegion region = TRCoordinateRegionMake(
        TRCoordinateAtDistanceAndAzimuth(centre, M_PI, 50).latitude,
        TRCoordinateAtDistanceAndAzimuth(centre, 3 * M_PI / 2, 100).longitude,
        TRCoordinateAtDistanceAndAzimuth(centre, 0, 50).latitude,
        TRCoordinateAtDistanceAndAzimuth(centre, M_PI / 2, 100).longitude);
    auto rectangle = std::make_shared<TRMapRectangle>(region, TRCoordinateTypeReal);
    auto panel = std::make_shared<TRInputSizePanelViewController>(rectangle);
    panel->setDelegate(inputPanelsReporter());
    inputPanelsShowPanel(root, driver, panel);
}

void textPanel(View& root, TestDriver& driver) {
    // The saved text comes through this callback instead of the shared reporter, so no delegate is
    // set.
    auto panel = std::make_shared<TRInputTextPanelViewController>(
        "Dry meadow", "Name", "Name this setting to use it again on other items.", "",
        [](const std::string& text) { TRScreenGallery::report("saved: " + text); });
    inputPanelsShowPanel(root, driver, panel);
}

void textPanelView(View& root, TestDriver& driver) {
    auto caption = std::make_shared<Label>(Rect{20, 60, 350, 24});
    caption->setFont(Font::boldSystemFont(20));
    caption->setTextColor(kInputPanelsInk);
    caption->setText("Text input panel view");
    root.addSubview(caption);
    // Starts with an empty frame, because its size is only known once the texts are in.
    auto view = std::make_shared<TRInputTextPanelView>(Rect{});
    view->descriptioLabel()->setText("Distance between the posts of the new fence.");
    view->textField()->setText("12.5");
    view->suffixLabel()->setText("m");
    // Measured after the description, value and suffix are set, since they can change the size.
    // The view is then centred across the root: a width of 300 in a root of 390 gives x = 45.
    Size size = view->contentSizeThatFits(Size{root.bounds().width, root.bounds().height});
    view->setFrame(Rect{(root.bounds().width - size.width) / 2, 120, size.width, size.height});
    view->setCornerRadius(12);
    // Without clipping, subviews reaching into the corners would draw over the rounding.
    view->setClipsToBounds(true);
    root.addSubview(view);
    driver.settle();
}

} // namespace TRScreenGalleryInputPanels
