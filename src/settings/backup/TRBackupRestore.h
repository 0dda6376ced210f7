#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/KSError.h"

class TRBasicViewController;

// Errors of the restore.
inline constexpr const char* TRErrorDomainRestore = "TRErrorDomainRestore";
enum : int64_t {
    TRRestoreErrorNewerVersion = 1, // the backup's database cannot be opened or is newer
    TRRestoreErrorUpdateFailed = 2, // the upgrade of the restored database failed
};

// The screen-always-on reason while a restore runs.
inline constexpr int64_t TRScreenAlwaysOnReasonRestore = 8;

// Restores a backup file over the live data, asking first. The backup is
// unpacked, checked, upgraded and synced in a staging folder; only then is
// will-restore posted and the shared store closed (kept closed until
// did-restore: calls meanwhile get the store's not-open failure), the
// folders exchanged (TRRestoreSwap), the old data and the tile caches
// removed and did-restore posted. Every failure leaves the live data as it
// was and ends in the failure alert.
class TRBackupRestore {
public:
    using Completion = std::function<void(bool cancelled)>;

    // Returns at once. The completion runs exactly once on the main thread:
    // YES when the user declines, NO after every other ending. `willStart`
    // runs on the main thread once the user has confirmed (the backup screen
    // stops its size estimate there).
    static void restoreWithFileAtPathByViewControllerCompletion(
        const std::string& path, const std::shared_ptr<TRBasicViewController>& viewController,
        Completion completion, std::function<void()> willStart = {});
};
