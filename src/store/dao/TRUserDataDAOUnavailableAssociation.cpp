// Feature-class association, property merge and link building: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers the calls that tie items to feature classes, merge properties and build links, without
// looking at the items or classes passed in. Calls with an error pointer end in
// TRSetNotAvailableError, while the two lookups without one answer through their return type, by
// an empty map or by nullopt.
bool TRUserDataDAO::associateItemWithFeatureClassStyleChangedByValues(
    const std::shared_ptr<TRItem>&, const std::shared_ptr<TRUserFeatureClass>&, TRStyleDictionary*,
    KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeFeatureClassOfItem(const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    featureClassMergePropertiesOfTargetFeatureClassWithPropertyAndTargetPropertyNamePrefixOnProgressAddedPropertyRelationsAddToMatchedItemCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>&, const PropertyList&,
        const std::shared_ptr<TRUserFeatureClass>&, const std::shared_ptr<TRPropertyItem>&,
        const std::shared_ptr<TRPropertyItem>&, const std::optional<std::string>&,
        const KSProgressBlock&, RelationList*, uint64_t*, platform::IndexSet*, platform::IndexSet*,
        const KSQuitFlag*, KSError* error) {
    // The progress block is not called and the matched count is not written, so a caller must set
    // its own start value before it reads that count.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
        uint32_t, const std::shared_ptr<TRUserFeatureClass>&,
        const std::shared_ptr<TRUserFeatureClass>&, const std::shared_ptr<TRPropertyItem>&,
        const std::shared_ptr<TRPropertyItem>&, bool, bool, const KSProgressBlock&, uint64_t*,
        const KSQuitFlag*, KSError* error) {
    // The link count stays as the caller left it, and the quit flag is not looked at.
    return TRSetNotAvailableError(error);
}

std::map<uint32_t, uint64_t> TRUserDataDAO::linkTypeWithCountInfosOfItemsAssociatedFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>&) {
    // An empty map has no entry for any link type, so look types up with find or count; at() would
    // throw.
    return {};
}

bool TRUserDataDAO::clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
    uint32_t, const std::shared_ptr<TRUserFeatureClass>&, uint64_t*, const KSQuitFlag*,
    KSError* error) {
    return TRSetNotAvailableError(error);
}

std::optional<std::map<uint64_t, std::vector<DTValue>>> TRUserDataDAO::
    itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
        const std::vector<std::string>&, const std::shared_ptr<TRUserFeatureClass>&,
        const std::map<std::string, std::set<std::string>>&, bool, const KSProgressBlock&,
        const KSQuitFlag*) {
    // Nullopt differs from an engaged empty map, so test the optional before reading it; value()
    // throws when it is empty.
    return std::nullopt;
}
