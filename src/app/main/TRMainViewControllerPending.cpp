// The main screen's families that are not built yet: each operation logs
// once that it is not available and answers what "nothing done" means.

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"

void TRMainLogPendingOnce(std::atomic<bool>& logged, const char* operation) {
    if (!logged.exchange(true))
        KSLog("%@ is not available yet", operation);
}
