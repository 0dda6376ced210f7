#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's list screen in editing: selectable section headers, one
// section selected whole through its header.
namespace TRScreenGalleryTableScreen {

void editingTableScreen(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryTableScreen
