#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's screens of lists and inputs: a grouped table, a table in
// editing, and text fields with a selection and a composition beside the
// pickers.
namespace TRScreenGalleryInputs {

void groupedTable(platform::View& root, platform::TestDriver& driver);
void editingTable(platform::View& root, platform::TestDriver& driver);
void textInputs(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryInputs
