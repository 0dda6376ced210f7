#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The records of a data-table item, on a small table file the gallery
// makes in a temporary folder of its own: the picture shows record 2 of 3;
// in a window Previous and Next page, a tapped value offers its sheet, and
// each page change is reported as "datatable record N/M".
namespace TRScreenGalleryDataTable {

void record(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryDataTable
