#pragma once

#include <memory>

#include "ui/Window.h"

// The window screens lay their busy screen and popovers over: the key
// window, else the last window; null when there is none.
std::shared_ptr<platform::Window> TRScreenWindow();
// Its width, else the device's.
double TRScreenWindowWidth();
// A phone whose status bar stands in portrait (any orientation but the two
// landscape ones).
bool TRScreenIsPhoneInPortrait();
