#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The main screen's menus over its map on a phone, on a store of their own
// in a fresh temporary home: the layer menu with a reminder and drop pins,
// the platform map's layer menu, the tool menu, the toolbox and the
// edit-tool menu with one slot holding a place.
namespace TRScreenGalleryMainMenus {

void layerMenu(platform::View& root, platform::TestDriver& driver);
void systemLayerMenu(platform::View& root, platform::TestDriver& driver);
void toolMenu(platform::View& root, platform::TestDriver& driver);
void toolbox(platform::View& root, platform::TestDriver& driver);
void editToolMenu(platform::View& root, platform::TestDriver& driver);
// The measure-tools menu before measuring (one row) and while an area is
// measured; the item picker of seven placemarks on one spot; one
// placemark's overlay as the phone's banner and as the tablet's panel.
void measureMenu(platform::View& root, platform::TestDriver& driver);
void measureMenuMeasuring(platform::View& root, platform::TestDriver& driver);
void itemPicker(platform::View& root, platform::TestDriver& driver);
void itemBanner(platform::View& root, platform::TestDriver& driver);
void itemPanelTablet(platform::View& root, platform::TestDriver& driver);
// The overlay of a screenshot just taken of the map with a few places.
void screenshotOverlay(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMainMenus
