#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The import screen as a file manager over the home's Documents folder,
// with the file operations sheet of an archive open.
namespace TRScreenGalleryImport {

void archiveSheet(platform::View& root, platform::TestDriver& driver);
// The import screen over the same folder, telling the gallery's report what
// an import added ("imported: TITLES").
void importScreen(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryImport
