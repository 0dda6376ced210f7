#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The search fields of the search screens and the item browser's header.
namespace TRScreenGalleryBrowserSearch {

// A field holding an item (idle and with the keyboard), an untitled item,
// plain text with the left labels of the directions screen, the distance
// accessory of place rows, and the item browser's header at the root and
// searching with an expression.
void searchFieldItem(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowserSearch
