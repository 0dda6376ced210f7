/*
 * Shows one value editor for each function, filled with fixed sample values. Each function builds
 * its screen, sets any extra blocks, hands the screen to showScreen and then advances the driver
 * by half a second. The completions answer true to whatever they are given, and only the text
 * editor's also reports what it received.
 */
#include "app/screens/TRScreenGalleryValueInputs.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputRegionViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "platform/Format.h"

using namespace platform;

namespace TRScreenGalleryValueInputs {

// The sample expression holds two properties, a number, a quoted text and an operator, so that the
// colouring has different parts to show.
void textExpression(View& root, TestDriver& driver) {
    auto screen = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueKeyboardTypeContentTypeCompleton(
            "Label", std::string("Shown beside each placemark whose height is known."),
            std::string("[height] > 10 && [name].beginswith('Oak')"), 0,
            TRInputTextContentTypeExpression,
            [](const std::string& text, std::optional<std::string>*) {
                TRScreenGallery::report("completion: " + text);
                return true;
            });
    // Set before the screen is shown, so that the button is there in the picture; its block does
    // nothing when pressed.
    screen->setMiddleButtonClickBlock(std::string("Properties"), [] {});
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

// Keys and titles are matched by position, and the selected key 1 stands for "Satellite". The keys
// are not positions themselves: the fourth title, "None", has key 4.
void options(View& root, TestDriver& driver) {
    auto screen = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            "Base map", std::string("The ground drawn under the items."),
            {Value(int64_t(0)), Value(int64_t(1)), Value(int64_t(2)), Value(int64_t(4))},
            {"Road map", "Satellite", "Hybrid", "None"}, Value(int64_t(1)),
            [](const Value&, const std::string&, std::optional<std::string>*) { return true; });
    screen->setDetailBlock([](const Value& key) -> std::optional<std::string> {
        // Compares with the key, not with the row's position, so the line appears under "None";
        // the other options answer nullopt and have no detail.
        if (key.int64Value() == 4)
            return std::string("Only the world outline");
        return std::nullopt;
    });
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

// The initial text "1.5" equals the third suggestion, so the picture shows a value that is both
// typed and on the list.
void suggestions(View& root, TestDriver& driver) {
    auto screen = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            "Text scale", std::string("Pick a usual factor or type your own."), std::nullopt, 8,
            std::string("1.5"),
            [](const std::string&) {
                // The text handed in is ignored, so the same four suggestions come back whatever
                // is typed.
                return std::vector<Value>{Value(std::string("0.5")), Value(std::string("1")),
                                          Value(std::string("1.5")), Value(std::string("2"))};
            },
            [](const std::string&) {
                // One description for each suggestion, in the same order: "1.5" is "Large". A
                // suggestion added above needs its description at the same place here.
                return std::vector<std::string>{"Small", "Default", "Large", "Huge"};
            },
            nullptr, [](const std::string&, std::optional<std::string>*) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

void range(View& root, TestDriver& driver) {
    auto screen = TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            "Opacity", std::string("How much of the map shows through the fill."), 0.7, 0, 1, 0.1,
            [](float v) { return KSFormat("%.0f%%", v * 100); },
            [](double, std::optional<std::string>*) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

// The first corner is south-west, the second north-east. West 170 lies east of -170.25, so the
// region crosses the 180th meridian: 10 degrees before it and 9.75 after, 19.75 in all, rather
// than the 340.25 the other way round.
void region(View& root, TestDriver& driver) {
    auto screen =
        TRInputRegionViewController::inputViewControllerWithTitleSubTitleInitRegionCompletion(
            "Import region",
            std::string("Only items inside these bounds are imported. A west bound east of the "
                        "east bound crosses the 180th meridian."),
            TRCoordinateRegion{TRLocationCoordinateMake(-10, 170),
                               TRLocationCoordinateMake(10.5, -170.25)},
            [](const TRCoordinateRegion&, std::optional<std::string>*) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

// The sample is a fixed moment counted in seconds, but the editor shows it in the device's time
// zone, so pictures made in different zones can differ. The true after it lets the value be
// cleared.
void time(View& root, TestDriver& driver) {
    auto screen = TRInputTimeStampViewController::
        viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
            "Recorded", std::string("When the photo was taken, in this device's time zone."),
            1718370245, true, [](double, std::optional<std::string>*) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryValueInputs
