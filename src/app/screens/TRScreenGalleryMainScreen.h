#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/main/TRMainViewController.h"
#include "location/source/TRScriptedLocationSource.h"
#include "model/item/TRUserCategory.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

// How the gallery's pictures of the main screen start it alike: made on a
// phone with a notch over scripted fixes, shown, and waited for until its
// first look. The settings a picture wants (the map's region above all) are
// set before make().
namespace TRScreenGalleryMainScreen {

// Runs the main queue and the UI clock until `done` answers true, for at
// most `steps` turns of a twentieth of a second; answers `done()`.
bool waitFor(platform::TestDriver& driver, const std::function<bool()>& done, int steps = 400);

// Stores `item` under the category; answers whether the store took it.
bool store(const std::shared_ptr<TRItem>& item, uint64_t parentID = TRUserCategoryIDUserRoot);

// A new main screen over `source`'s fixes, its window (that of `root`)
// given a notch's safe area. The device has an identifier, so the start
// asks no service.
std::shared_ptr<TRMainViewController>
make(platform::View& root,
     const std::shared_ptr<TRScriptedLocationSource>& source = TRScriptedLocationSource::create());

// Shows `main` as the root of a navigation stack without a bar, as the
// program's window holds it.
void showInNavigation(platform::Window& window, platform::TestDriver& driver,
                      const std::shared_ptr<TRMainViewController>& main);

// Waits for the shown screen's store to load; false when it never does.
bool waitUntilLoaded(platform::TestDriver& driver, TRMainViewController& main);

// Lets the start's settling pass: it writes its counters into this home,
// not while the picture is taken.
void settle(platform::TestDriver& driver);

// Both: the screen at its first look; false when it never loads.
bool waitForFirstLook(platform::TestDriver& driver, TRMainViewController& main);

// A new main screen as the picture's root, at its first look; null when it
// never loads.
std::shared_ptr<TRMainViewController> shownAtFirstLook(
    platform::View& root, platform::TestDriver& driver,
    const std::shared_ptr<TRScriptedLocationSource>& source = TRScriptedLocationSource::create());

} // namespace TRScreenGalleryMainScreen
