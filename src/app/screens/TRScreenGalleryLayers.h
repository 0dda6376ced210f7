#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The layers screen on the gallery's own store: four tile-map layers, one
// hidden and one covering the whole world. In a live window its rows are
// dragged, and each move reports the stored order.
namespace TRScreenGalleryLayers {

void listed(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryLayers
