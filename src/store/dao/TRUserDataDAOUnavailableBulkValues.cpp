// Bulk value updates and place moves: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::updateItemsWithKeyValueAndValuesItemIDsAddToShowOnMapItemsAddTo(
    const BulkKey&, const BulkValue&, const std::map<BulkKey, BulkValue>&, platform::IndexSet*,
    ItemList*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
    uint64_t, const TRCoordinate3D&, platform::IndexSet*, ItemList*, KSError* error) {
    return TRSetNotAvailableError(error);
}
