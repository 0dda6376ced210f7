// Tiled-map and GIS-layer records: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

std::vector<std::shared_ptr<TRMapTiledMap>> TRUserDataDAO::allTiledMapsWithVisibleOnly(bool) {
    return {};
}

std::vector<std::shared_ptr<TRMapOnlineTiledMap>> TRUserDataDAO::allOnlineTiledMaps() {
    return {};
}

std::shared_ptr<TRMapTiledMap> TRUserDataDAO::firstVisibleTiledMapWithValidProjection() {
    return nullptr;
}

bool TRUserDataDAO::updateTileMapTypeOfItemID(uint16_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapZOrderOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapBoundingRegionCoordinateTypeOfItemID(const TRCoordinateRegion&,
                                                                      TRCoordinateType, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapOffsetXOffsetYOfItemID(int32_t, int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapProjectionIDOfItemID(uint32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapScaleOfItemID(double, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapAlphaOfItemID(double, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapMinZoomLevelOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapMaxZoomLevelOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapZoomDeltaOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapBackgroundColorOfItemID(uint32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapValidDurationOfItemID(int32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapURLPatternOfItemID(const std::optional<std::string>&, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapInvertYOfItemID(bool, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapServerPartsOfItemID(const std::optional<std::vector<std::string>>&,
                                                     uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapScriptOfItemID(const std::optional<std::string>&, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateTileMapRotationOfItemID(float, uint64_t) {
    return false;
}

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
