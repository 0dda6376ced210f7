// Placeholder: answers the documented failure value until these steps are built.

#include "store/dao/TRUserDataDAOUpgradeInline.h"

#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAORunInlineUpgradeSteps(TRUserDataDAO&, const std::string&, bool,
                                        const TRUserDataDAO::AlertBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}
