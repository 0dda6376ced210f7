#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's picture of a feature class's base style being edited: its
// style rows (switch, icon, colours, texts, numbers) and the add row.
namespace TRScreenGalleryFeatureClassStyles {

void editing(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryFeatureClassStyles
