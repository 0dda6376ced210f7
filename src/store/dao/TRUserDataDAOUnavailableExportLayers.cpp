// Export layer options: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

std::vector<std::shared_ptr<TRUserItemExportLayerOption>> TRUserDataDAO::
    gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
        const ItemList&, int32_t, bool, bool) {
    return {};
}
