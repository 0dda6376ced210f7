// Tiled-map and GIS-layer records: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    convertCategoryAsGeometryTypeWithFeatureClassIDToGISLayerOnProgressWithSubitemIDsAddToShownSubitemIDsAddToShowOnMapQuit(
        const std::shared_ptr<TRUserCategory>&, uint8_t, uint64_t, const KSProgressBlock&,
        platform::IndexSet*, platform::IndexSet*, bool, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::convertGISLayerToCategoryOnProgressShownItemIDsAddToQuit(
    const std::shared_ptr<TRUserGISLayer>&, const KSProgressBlock&, platform::IndexSet*,
    const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateGISLayerMinZoomOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateGISLayerMaxZoomOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateGISLayerZOrderOfItemID(int32_t, uint64_t) {
    return false;
}
