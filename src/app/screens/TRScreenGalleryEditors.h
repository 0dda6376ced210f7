#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's editors: the multi-line editor with a coloured JavaScript
// tile script, the expression editor view, the time-zone picker, the
// colour input screen and rows of colour cells.
namespace TRScreenGalleryEditors {

void multilineJavaScript(platform::View& root, platform::TestDriver& driver);
void expressionEditor(platform::View& root, platform::TestDriver& driver);
void timeZonePicker(platform::View& root, platform::TestDriver& driver);
void colorInput(platform::View& root, platform::TestDriver& driver);
void colorCells(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryEditors
