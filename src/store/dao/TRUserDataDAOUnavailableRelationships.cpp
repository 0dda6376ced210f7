// Feature-class relationships and related lists: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>&, const std::shared_ptr<TRUserFeatureClass>&,
        const std::shared_ptr<TRPropertyItem>&, const std::shared_ptr<TRPropertyItem>&,
        const RelationshipProcessBlock&, const KSProgressBlock&, uint64_t*, platform::IndexSet*,
        platform::IndexSet*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

TRUserDataDAO::FeatureClassList
TRUserDataDAO::relatedFeatureClassesWithTraversal(const std::shared_ptr<TRUserItemTraversal>&) {
    return {};
}

TRUserDataDAO::FeatureClassList
TRUserDataDAO::featureClassesWithTraversal(const std::shared_ptr<TRUserItemTraversal>&) {
    return {};
}

TRUserDataDAO::FeatureClassList TRUserDataDAO::featureClassesFromRootItems(const ItemList&) {
    return {};
}

TRUserDataDAO::PropertyList TRUserDataDAO::relatedPublicCustomPropertiesWithTraversal(
    const std::shared_ptr<TRUserItemTraversal>&) {
    return {};
}
