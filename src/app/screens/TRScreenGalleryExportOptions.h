#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The export option screen over a sample store the gallery fills (a
// survey folder of places and a GIS layer of springs), pushed as the share
// sheet pushes it, with KML or Shapefile chosen. Its results go to the
// gallery's temporary folder and are reported.
namespace TRScreenGalleryExportOptions {

void kml(platform::View& root, platform::TestDriver& driver);
void shapefile(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryExportOptions
