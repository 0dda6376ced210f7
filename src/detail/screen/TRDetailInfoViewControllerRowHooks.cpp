#include <atomic>

#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"

// The row editors and screens the row selection hands over to that are not
// built yet. Each says once in the event log that it was asked and does
// nothing, so the screen stays as it was; each is replaced by its editor.

namespace {

[[maybe_unused]] void rowHookLogOnce(std::atomic<bool>& logged, const char* operation) {
    if (!logged.exchange(true))
        KSLog("Detail screen: %@ is not available yet", operation);
}

} // namespace
