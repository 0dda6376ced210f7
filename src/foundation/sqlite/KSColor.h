#pragma once

// The packed colour lives with the other values; this name stays for the
// result set and the value objects that include it.
#include "foundation/values/KSColor.h"
