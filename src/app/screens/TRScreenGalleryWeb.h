#pragma once

#include <functional>
#include <string>

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's note views and web pages: the note editor and the
// expression text of a detail cell, and a note shown as a full-screen web
// page. A page draws only with a display: the program that has one hands
// in how to open it and how to run its loop while a page loads.
namespace TRScreenGalleryWeb {

void noteViews(platform::View& root, platform::TestDriver& driver);
void webNote(platform::View& root, platform::TestDriver& driver);

// Whether the named picture shows a web page.
bool needsDisplay(const std::string& name);

using DisplayOpener = std::function<bool()>;
using LoopRunner = std::function<bool(const std::function<bool()>& done, double seconds)>;
void setDisplay(DisplayOpener opener, LoopRunner runner);
// Opens the display once; false without one.
bool openDisplay();
// Runs the display's loop until `done` answers true or the seconds pass;
// false without a display or when time ran out.
bool runDisplayUntil(const std::function<bool()>& done, double seconds);

} // namespace TRScreenGalleryWeb
