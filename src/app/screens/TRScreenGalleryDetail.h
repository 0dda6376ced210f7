#pragma once

#include <memory>

#include "ui/TestDriver.h"
#include "ui/View.h"

class TRItem;

// The gallery's detail screens of stored items in view mode: a placemark in
// a folder with a property and a link, a recorded track with altitudes and
// times, a direction route with its steps, a region downloaded from an
// online map while it downloads, and a feature class with a rule.
namespace TRScreenGalleryDetail {

void placemark(platform::View& root, platform::TestDriver& driver);
void track(platform::View& root, platform::TestDriver& driver);
void route(platform::View& root, platform::TestDriver& driver);
void downloadMap(platform::View& root, platform::TestDriver& driver);
void featureClass(platform::View& root, platform::TestDriver& driver);

// The stored items of the placemark and feature-class pictures, made in the
// gallery's store on first use and shared by the pictures that show them.
std::shared_ptr<TRItem> placemarkItem();
std::shared_ptr<TRItem> featureClassItem();

} // namespace TRScreenGalleryDetail
