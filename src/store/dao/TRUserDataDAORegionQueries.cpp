// Geometric questions of the analysis tools: which map items lie completely
// inside a region, and whether items of a feature class are in a selection.

#include "store/dao/TRUserDataDAO.h"

std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allMapItemsContainedInRegionMustBeVisibleFilterTypes(
    const TRCoordinateRegionWithType&, bool, const TypeSet&) {
    return std::nullopt;
}

std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allAnalysisMapItemsContainedInRectangleMustBeVisible(
    const std::shared_ptr<TRMapRectangle>&, bool) {
    return std::nullopt;
}

bool TRUserDataDAO::hasProjectBoundaryOfFeatureClassUnderRootItems(
    const std::shared_ptr<TRUserFeatureClass>&, const ItemList&) {
    return false;
}
