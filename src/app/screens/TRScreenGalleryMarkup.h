#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's markup editor: a photo with one annotation of each kind the
// shape menu makes, in its states (a line or a text box selected, move mode,
// a narrow window, each style editor and the shape menu open). Live in a
// window ("--window markup-editor") it edits a temporary copy of the photo
// and reports every save ("saved PATH").
namespace TRScreenGalleryMarkup {

void editor(platform::View& root, platform::TestDriver& driver);
void textSelected(platform::View& root, platform::TestDriver& driver);
void moveMode(platform::View& root, platform::TestDriver& driver);
void narrow(platform::View& root, platform::TestDriver& driver);
void colorEditor(platform::View& root, platform::TestDriver& driver);
void alphaEditor(platform::View& root, platform::TestDriver& driver);
void lineWidthEditor(platform::View& root, platform::TestDriver& driver);
void textSizeEditor(platform::View& root, platform::TestDriver& driver);
void textEditor(platform::View& root, platform::TestDriver& driver);
void shapeMenu(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMarkup
