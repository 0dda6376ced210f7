#pragma once

#include "support/NavigationScreenTest.h"

// The picker is pushed onto the navigation; the Documents folder of the
// test's home is its root.
using DocumentPickerScreenTest = NavigationScreenTest;
