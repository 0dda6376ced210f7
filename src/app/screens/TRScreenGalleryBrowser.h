#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The item browser over a store of the gallery's own: the user root with the
// built-in data row, the tag root with its counts, an empty folder, and the
// browser live in a window, reporting its rows after every change.
namespace TRScreenGalleryBrowser {

// Live in a window it reports, once its rows have settled after a change,
// each listed row's window point and title, the table's tree dump and
// "rows end".
void browser(platform::View& root, platform::TestDriver& driver);
void root(platform::View& root, platform::TestDriver& driver);
void tagRoot(platform::View& root, platform::TestDriver& driver);
void emptyFolder(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryBrowser
