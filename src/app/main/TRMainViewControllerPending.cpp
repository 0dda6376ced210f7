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

// ---- Entries of the item edit and more menus.

std::shared_ptr<TRShadowMenuCell>
TRMainViewController::toolMenuCellOfIDForMapItem(uint32_t, const std::shared_ptr<TRMapItem>&) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "toolMenuCellOfIDForMapItem");
    return nullptr;
}
