#pragma once

#include "support/NavigationScreenTest.h"

// The panel is shown as a child screen of the navigation's root.
using WebSharePanelScreenTest = NavigationScreenTest;
