// Traversals, bulk operations and statistics: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers the bulk calls that work from a list of root items, along with single deletes, clearing
// of search results and statistics, without visiting the items. The form of the answer follows the
// signature: updates and deletes hand their error pointer to TRSetNotAvailableError, while counts,
// questions and lookups have no error to fill and return zero, false, null or an empty collection.
// No state is kept between calls, so their order does not matter.
uint64_t TRUserDataDAO::itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(const ItemList&,
                                                                                const TypeSet&,
                                                                                bool,
                                                                                const KSQuitFlag*) {
    return 0;
}

// Neither the start block nor the end block runs, so results that a caller builds inside them keep
// their initial values. The void return gives no sign of this.
void TRUserDataDAO::traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
    const ItemList&, const TypeSet&, const RootItemsVisitBlock&, const RootItemsVisitBlock&,
    const KSQuitFlag*) {}

std::vector<std::shared_ptr<TRMapItem>>
TRUserDataDAO::mapItemsFromRootItemsFilterTypes(const ItemList&, const TypeSet&) {
    // The empty vector can be looped over without a check, but front() or an index on it would be
    // undefined behaviour.
    return {};
}

bool TRUserDataDAO::
    updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList&, const ItemUpdateBlock&, const KSProgressBlock&, platform::IndexSet*,
        platform::IndexSet*, platform::IndexSet*, const KSQuitFlag*, KSError* error) {
    // The update block is not run for any item, so no item is altered before the failure is
    // reported, and neither the changed nor the not-changed set gains an id.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    updateItemsFromRootItemsUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToStyleChangedByValuesQuit(
        const ItemList&, const std::shared_ptr<TRUserFeatureClass>&, bool, bool, bool,
        const KSProgressBlock&, platform::IndexSet*, platform::IndexSet*, platform::IndexSet*,
        std::map<uint64_t, TRStyleDictionary>*, const KSQuitFlag*, KSError* error) {
    // The style dictionary map is left untouched like the index sets, so entries from an earlier
    // call remain in it.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
        const ItemList&, bool, const KSProgressBlock&, platform::IndexSet*, platform::IndexSet*,
        const KSQuitFlag*, KSError* error) {
    // An item absent from both sets has not been examined; its absence from the changed set does
    // not mean that its visibility already matched.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList&, uint32_t, bool, const KSProgressBlock&, platform::IndexSet*,
        platform::IndexSet*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList&, uint64_t, const KSProgressBlock&, platform::IndexSet*, platform::IndexSet*,
        const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
        const ItemList&, const KSProgressBlock&, platform::IndexSet*, platform::IndexSet*,
        platform::IndexSet*, platform::IndexSet*, const KSQuitFlag*, KSError* error) {
    // Nothing is removed before the failure comes back, so the caller's item objects and ids still
    // match the store, and the four sets gain no ids to drop from the display.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::deleteItem(const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
    const std::optional<std::string>&, const std::string&, const platform::IndexSet&, uint64_t*,
    platform::IndexSet*, KSError* error) {
    // The set count is not written, not even to zero, so read it only after success.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::clearSearchResultWithItemTypeDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    uint32_t, platform::IndexSet*, platform::IndexSet*, KSError* error) {
    // No id is added to the deleted sets, so a caller that refreshes its view from them has
    // nothing to take away.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::clearSearchPlaceResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    platform::IndexSet*, platform::IndexSet*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::clearSearchDirectionResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    platform::IndexSet*, platform::IndexSet*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory(const TypeSet&,
                                                                          const ItemList&, bool) {
    // False is also the answer for a plain no. As there is no error parameter, a caller cannot
    // tell the two apart and should not take false as proof that no such item exists.
    return false;
}

bool TRUserDataDAO::hasTrackPathWithTimeFromRootItems(const ItemList&) {
    return false;
}

bool TRUserDataDAO::hasItemAssociatedFeatureClassFromRootItems(const ItemList&) {
    return false;
}

bool TRUserDataDAO::hasLinkOfTypeFromRootItems(uint32_t, const ItemList&) {
    return false;
}

bool TRUserDataDAO::hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(const ItemList&,
                                                                                   bool) {
    return false;
}

std::shared_ptr<TRStaticMediaInfo>
TRUserDataDAO::staticMediaAttachmentFromRootItemsOnlyCountQuit(const ItemList&, bool,
                                                               const KSQuitFlag*) {
    // A null pointer stands for the whole result, so check it before reading any count from it.
    // The quit flag plays no part, so null does not mean that the caller cancelled.
    return nullptr;
}

bool TRUserDataDAO::hasFileAttachmentFromRootItems(const ItemList&) {
    return false;
}

std::shared_ptr<TRStaticFileInfo>
TRUserDataDAO::staticFileAttachmentFromRootItemsOnlyCountQuit(const ItemList&, bool,
                                                              const KSQuitFlag*) {
    // Null here follows the same rule as for the media info: check the pointer first.
    return nullptr;
}

TRUserDataDAO::PropertyList TRUserDataDAO::relatedCustomPropertiesFromRootItems(const ItemList&) {
    return {};
}

TRUserDataDAO::TypeSet TRUserDataDAO::typesOfItemsFromRootItems(const ItemList&) {
    return {};
}

TRUserDataDAO::TypeSet TRUserDataDAO::typesOfItemsInCategory(const std::shared_ptr<TRItem>&) {
    return {};
}

platform::IndexSet TRUserDataDAO::featureClassIDsOfItemsInCategoryOfID(uint64_t) {
    // An empty set comes back for any category id, zero included.
    return {};
}
