#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser's operations on many items, over a store of the
// gallery's own.
namespace TRScreenGalleryBrowserOperations {

// A folder of 600 placemarks being deleted: the progress panel with its
// title, count, percentage and cancel button.
void deleteProgress(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserOperations
