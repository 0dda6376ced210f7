#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The feature-class apply screen, the link builder and the property merge
// screen over a sample store the gallery makes in a temporary home: two
// classes with key fields and their placemarks. In a window the apply
// screen really applies its class to the sample store.
namespace TRScreenGalleryFeatureClassScreens {

void apply(platform::View& root, platform::TestDriver& driver);
void linkBuilder(platform::View& root, platform::TestDriver& driver);
void merge(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryFeatureClassScreens
