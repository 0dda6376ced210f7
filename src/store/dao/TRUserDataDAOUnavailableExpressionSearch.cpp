// Expression search: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(const std::string&,
                                                                         uint64_t, uint32_t, bool) {
    return std::nullopt;
}
