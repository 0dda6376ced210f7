#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The kit's default section footers with titles of several lines: a list
// screen whose sections end in long and short footers, and a table panel
// whose footer wraps.
namespace TRScreenGalleryFooters {

void tableScreenFooters(platform::View& root, platform::TestDriver& driver);
void tablePanelFooter(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryFooters
