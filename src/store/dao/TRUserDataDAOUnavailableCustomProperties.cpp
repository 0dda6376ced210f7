// Custom properties: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers the calls that define custom properties and read or write their values on items, without
// consulting any property. Writing calls go through TRSetNotAvailableError; lookups return null,
// nullopt, zero or an empty collection according to their type. Two lookups differ: the
// next-property search hands back the id it was given, and the time zone lookup returns a fixed
// number. Nothing is remembered between calls, so a write has no effect on a later read.
std::shared_ptr<TRPropertyItem> TRUserDataDAO::propertyItemOfID(uint64_t) {
    return nullptr;
}

std::optional<TRUserDataDAO::PropertyList> TRUserDataDAO::allPublicCustomProperties() {
    // Nullopt keeps failure apart from an engaged empty list, which would say that there are no
    // public properties.
    return std::nullopt;
}

std::optional<TRUserDataDAO::PropertyList>
TRUserDataDAO::customPropertyItemsMatchesKeyword(const std::optional<std::string>&) {
    return std::nullopt;
}

std::optional<TRUserDataDAO::PropertyList> TRUserDataDAO::customArrayPropertyItems() {
    return std::nullopt;
}

uint64_t
TRUserDataDAO::propertyIDOfNameTypeValueTypeFeatureClassID(const std::optional<std::string>&,
                                                           int32_t, int32_t, uint64_t) {
    // Zero comes back for any name and type, so check for it before using the result as a property
    // id.
    return 0;
}

bool TRUserDataDAO::addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
    const std::optional<std::string>&, int32_t, int32_t,
    const std::optional<std::vector<std::string>>&, uint64_t*, KSError* error) {
    // The id pointer is not written, so the caller's variable keeps its old value; use it only
    // after success.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
    const std::optional<std::string>&, int32_t, int32_t, uint64_t*, KSError* error) {
    // No existing property is looked for, so even a name already in use yields no id.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
    const std::optional<std::string>&, int32_t, int32_t, uint64_t, uint64_t*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updatePropertyOrderIndexForID(int64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updatePublicProperty(const std::shared_ptr<TRPropertyItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removePublicProperty(const std::shared_ptr<TRPropertyItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::changePublicPropertiesOrderFromIDToID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

uint64_t TRUserDataDAO::countOfItemsHaveValueOfPropertyID(uint64_t) {
    // Zero here does not prove that the property is unused, so do not rely on it alone before
    // removing one.
    return 0;
}

bool TRUserDataDAO::clearValueOfPublicProperty(const std::shared_ptr<TRPropertyItem>&,
                                               KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRPropertyItem>&, const std::shared_ptr<TRUserFeatureClass>&,
        platform::IndexSet*, platform::IndexSet*, const KSProgressBlock&, const KSQuitFlag*,
        KSError* error) {
    // No value is cleared before the failure is reported, and both index sets stay as they were.
    return TRSetNotAvailableError(error);
}

platform::IndexSet TRUserDataDAO::publicCustomPropertyIDsForItemOfID(uint64_t) {
    return {};
}

TRUserDataDAO::PropertyList TRUserDataDAO::customPropertiesOfItemIDExpectedValueType(uint64_t,
                                                                                     int32_t) {
    // This lookup returns a plain list, so unlike the relation lookups that follow it cannot tell
    // failure from an item without properties.
    return {};
}

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDAtIndexOnlyPrivate(uint64_t, int64_t, bool) {
    // The index is not checked, so a negative or too large one gives the same nullopt as a valid
    // one.
    return std::nullopt;
}

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDOnlyPrivate(uint64_t, bool) {
    return std::nullopt;
}

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDAtIndex(uint64_t, int64_t) {
    return std::nullopt;
}

uint64_t TRUserDataDAO::firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(
    uint64_t propertyID, uint64_t) {
    // Getting the same id back means that there is no further property. For example, a call with
    // property id 7 returns 7, whatever the item. A caller that steps from one property to the
    // next must stop when the result equals its input, or it would loop forever.
    return propertyID;
}

DTValue TRUserDataDAO::customPropertyValueForItemOfIDPropertyID(uint64_t, uint64_t) {
    // The value is a default-constructed DTValue, the same for any item and property.
    return {};
}

std::optional<std::map<uint64_t, DTValue>>
TRUserDataDAO::customPropertyIDValueDictForItemOfIDPropertyIDs(
    uint64_t, const std::optional<platform::IndexSet>&) {
    // Passing nullopt for the property ids and passing an empty set lead to the same answer here.
    return std::nullopt;
}

std::optional<std::map<std::string, DTValue>>
TRUserDataDAO::customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
    uint64_t, const std::optional<std::set<std::string>>&, const std::optional<RelationList>&,
    bool) {
    // No script is evaluated, even when the last argument asks for it, and relations supplied by
    // the caller are not read.
    return std::nullopt;
}

std::optional<std::map<std::string, DTValue>>
TRUserDataDAO::propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
    uint64_t, const std::optional<std::set<std::string>>&, const std::optional<RelationList>&,
    bool) {
    return std::nullopt;
}

std::map<std::string, DTValue>
TRUserDataDAO::customPropertyNameValueDictForItemOfIDOnlyPrivate(uint64_t, bool) {
    // Being a plain map, the result shows failure as no entries. Use find to read it, since
    // operator[] would insert a default value under the missing name.
    return {};
}

std::shared_ptr<TRPropertyRelationItem>
TRUserDataDAO::customPropertyRelationOfNameExpectedValueTypeForItemID(
    const std::optional<std::string>&, int32_t, uint64_t) {
    // Check for null before reading the relation, as no empty relation object is made in its
    // place.
    return nullptr;
}

bool TRUserDataDAO::hasJavascriptPropertyForItemOfIDMatchedNames(uint64_t,
                                                                 const std::set<std::string>&) {
    return false;
}

std::vector<std::pair<std::shared_ptr<TRPropertyItem>, std::vector<std::string>>>
TRUserDataDAO::customArrayPropertiesForItemOfID(uint64_t) {
    return {};
}

bool TRUserDataDAO::addOrReplacePublicPropertyWithNameTypeValueTypeForItemIDValueIdTo(
    const std::optional<std::string>&, int32_t, int32_t, uint64_t, const DTValue*, uint64_t*,
    KSError* error) {
    // The value pointer is not dereferenced, so a null value and a real one get the same answer,
    // and the id behind the output pointer is not set.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removePropertyFromItemStyleChangedByValues(
    const std::shared_ptr<TRPropertyItem>&, const std::shared_ptr<TRItem>&, TRStyleDictionary*,
    KSError* error) {
    // The item object and the style dictionary are both left as passed in, so the caller has
    // nothing to undo.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addPublicCustomPropertiesForItemOfID(
    const std::vector<std::pair<std::string, DTValue>>&, uint64_t, KSError* error) {
    // The list is refused as a whole, so no part of the pairs is stored.
    return TRSetNotAvailableError(error);
}

int32_t TRUserDataDAO::timeZoneOffsetForItemOfID(uint64_t) {
    // Zero cannot signal failure here because it is a real offset, that of UTC. Callers must
    // compare with 86400 before they apply the result to a time.
    return 86400;
}

bool TRUserDataDAO::insertOrUpdateTimeZoneOffsetForItemOfID(int32_t, uint64_t, KSError* error) {
    // The offset is not stored, so reading it back for the same item still gives 86400.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::deleteTimeZoneOffsetForItemOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}
