#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The place search screen on the platform's geocoder, scripted: places are
// found around Lake Constance and coordinates get a street address. In a
// window ("--window search-place") every change of the listed results is
// reported as "results: <title> | <title> ...".
namespace TRScreenGallerySearchPlace {

// The screen opened with recent search texts.
void searchPlace(platform::View& root, platform::TestDriver& driver);
// The screen after a search: its results numbered in list order.
void searchPlaceResults(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGallerySearchPlace
