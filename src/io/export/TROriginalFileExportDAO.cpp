/*
 * Copies the stored file of a single item to the path by handing the item's id to the store.
 * Exactly one non-null root item is required; otherwise it logs an expectation and answers NO
 * before the store is asked.
 */
#include "io/export/TROriginalFileExportDAO.h"

#include "foundation/log/KSFileLog.h"
#include "model/item/TRItem.h"
#include "store/dao/TRUserDataDAO.h"

bool TROriginalFileExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary*,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    if (rootItems.size() != 1) {
        ks_detail::expectationFailed("rootItems.count == 1", __PRETTY_FUNCTION__, __FILE__,
                                     __LINE__);
        return false;
    }
    // The count test must come first, since front() on an empty vector is undefined.
    if (!rootItems.front()) {
        ks_detail::expectationFailed("[rootItems.firstObject isKindOfClass:[TRItem class]]",
                                     __PRETTY_FUNCTION__, __FILE__, __LINE__);
        return false;
    }
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    return dao->copyItemFileOfIDToPathOnProgressQuit(rootItems.front()->itemID(), path, progress,
                                                     quit, error);
}
