#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The on-map overlay in its real forms over a map: the phone banner of a
// placemark, the tablet panel beside a placemark, the slider with the
// pages of a region download (map, region, zoom levels, running download)
// and the screenshot page. Items and the download's settings live in a
// store the gallery makes in a temporary home.
namespace TRScreenGalleryOverlayForms {

void banner(platform::View& root, platform::TestDriver& driver);
void tabletPanel(platform::View& root, platform::TestDriver& driver);
void sliderMapPage(platform::View& root, platform::TestDriver& driver);
void sliderRegionPage(platform::View& root, platform::TestDriver& driver);
void sliderZoomLevelPage(platform::View& root, platform::TestDriver& driver);
void sliderDownloadingPage(platform::View& root, platform::TestDriver& driver);
void sliderScreenshotPage(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryOverlayForms
