#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's list and form inputs and the input snap panels: the
// e-mail list, the multi-field form, the text-list editor, the move, size
// and text panels over a screen, and the text input panel view alone.
// Their results go to TRScreenGallery::report, so a live window shows them.
namespace TRScreenGalleryInputPanels {

void emailList(platform::View& root, platform::TestDriver& driver);
void form(platform::View& root, platform::TestDriver& driver);
void textList(platform::View& root, platform::TestDriver& driver);
void movePanel(platform::View& root, platform::TestDriver& driver);
void sizePanel(platform::View& root, platform::TestDriver& driver);
void textPanel(platform::View& root, platform::TestDriver& driver);
void textPanelView(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryInputPanels
