// The tile download menus of the main screen: not built yet (see
// TRMainViewControllerPending.cpp).

#include "app/main/TRMainViewController.h"

#include <atomic>

#include "app/main/TRMainViewControllerPending.h"
#include "foundation/log/KSFileLog.h"
#include "store/dao/TRUserDataDAO.h"

// ---- Tile download set-up and the running download.

void TRMainViewController::showDownloadMenuForOperation(int64_t) {
    static std::atomic<bool> logged{false};
    TRMainLogPendingOnce(logged, "showDownloadMenuForOperation");
}

