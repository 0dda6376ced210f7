#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The import option screen over real sample files the gallery writes into
// its temporary folder (a KML file, a shapefile of wells, a photo taken
// as a map overlay), and the layer-mapping editor of a point layer.
namespace TRScreenGalleryImportOptions {

void kml(platform::View& root, platform::TestDriver& driver);
void shapefile(platform::View& root, platform::TestDriver& driver);
void image(platform::View& root, platform::TestDriver& driver);
void layerMappingPoint(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryImportOptions
