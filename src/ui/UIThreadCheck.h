#pragma once

#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"

// The view layer runs on the main thread only. A call from another thread
// is logged as a failed expectation; the callers that change state refuse
// it (the platform leaves it undefined).
#define PLATFORM_UI_EXPECT_MAIN_THREAD() KSExpect(platform::isMainThread())
