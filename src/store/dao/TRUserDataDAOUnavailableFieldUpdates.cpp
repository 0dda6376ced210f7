// Item field updates and encoded styles: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers calls that ask to change one item's or place's fields, system properties or encoded
// styles, without reading or writing a member of the DAO or the item objects passed in. Methods
// with a KSError parameter hand that pointer to TRSetNotAvailableError and return its result; the
// others return a plain false, or an empty optional from encodedStylesOfItemID. Parameters other
// than the error are unnamed, so no ID or value is checked and an unknown item gets the same
// answer as an existing one. No call affects the next, so order does not matter.
bool TRUserDataDAO::updateItemOfIDGUID(uint64_t, const std::optional<std::string>&,
                                       KSError* error) {
    return TRSetNotAvailableError(error);
}

// False is all the caller learns, since there is no error parameter: a name, an empty string and
// an empty optional all end the same way.
bool TRUserDataDAO::updateItemOfIDName(uint64_t, const std::optional<std::string>&) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDDescription(uint64_t, const std::optional<std::string>&) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDSubtype(uint64_t, uint32_t) {
    return false;
}

// One result covers both strings, so false here means neither the name nor the description was
// stored.
bool TRUserDataDAO::updateItemOfIDNameDescription(uint64_t, const std::optional<std::string>&,
                                                  const std::optional<std::string>&) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDLabelText(uint64_t, const std::optional<std::string>&) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDNameDescriptionParentCategoryID(uint64_t,
                                                                  const std::optional<std::string>&,
                                                                  const std::optional<std::string>&,
                                                                  uint64_t) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDParentCategoryID(uint64_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDIconID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfIDIconColorAndAlpha(uint64_t, uint32_t) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDMediaID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfIDDisplayMode(uint64_t, uint32_t) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDIndicatorIndex(uint64_t, int64_t) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDRemindDistance(uint64_t, int64_t) {
    return false;
}

// The 32-bit argument comes first here, while updateItemOfIDSubtype takes the 64-bit one first.
// Integer conversion lets swapped arguments compile.
bool TRUserDataDAO::changeItemTypeOfCategoryID(uint32_t, uint64_t) {
    return false;
}

// The item is reached through a shared pointer but not touched, so its in-memory state stays as
// the caller left it.
bool TRUserDataDAO::updateShowOnMapOfItem(bool, const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

// Two uint64_t arguments surround the value, the property ID first and the item ID last, as the
// method name orders them. Swapping them compiles without complaint.
bool TRUserDataDAO::updateSystemPropertyOfIDWithInt32ValueForItemOfID(uint64_t, int32_t, uint64_t,
                                                                      KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateSystemPropertyOfIDWithDoubleValueForItemOfID(uint64_t, double, uint64_t,
                                                                       KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateSystemPropertyOfIDWithStringValueForItemOfID(
    uint64_t, const std::optional<std::string>&, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

// An empty optional and an empty byte vector are different arguments, yet both reach the same
// result because the value is not inspected.
bool TRUserDataDAO::updateSystemPropertyOfIDWithDataValueForItemOfID(
    uint64_t, const std::optional<std::vector<uint8_t>>&, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfIDNote(uint64_t, const std::optional<std::string>&) {
    return false;
}

bool TRUserDataDAO::updateItemOfIDRegionType(uint64_t, const TRCoordinateRegion&,
                                             TRCoordinateType) {
    return false;
}

// The style dictionary pointer is not written through, so whatever the caller put there before the
// call is still there afterwards.
bool TRUserDataDAO::updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
    uint64_t, const std::shared_ptr<TRPropertyRelationItem>&,
    const std::shared_ptr<TRUserFeatureClass>&, TRStyleDictionary*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updatePlaceOfIDAltitude(uint64_t, double) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDTimestamp(uint64_t, double) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDIconScale(uint64_t, double) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDIconRotate(uint64_t, double) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDLabelColorAndAlpha(uint64_t, uint32_t) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDLabelScale(uint64_t, double) {
    return false;
}

bool TRUserDataDAO::updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
    uint64_t, const std::optional<std::string>&, const std::optional<std::string>&, uint64_t,
    uint8_t, uint32_t, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateDownloadStatusOfTiledMapID(int32_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

// Reports through the error and leaves the item's styles as they were, whereas
// encodedStylesOfItemID has only its empty optional to signal with.
bool TRUserDataDAO::getEncodedStylesOfItem(const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

// An empty optional differs from a dictionary with no entries, so callers must test the result
// before dereferencing it.
std::optional<TRStyleDictionary> TRUserDataDAO::encodedStylesOfItemID(uint64_t) {
    return std::nullopt;
}

bool TRUserDataDAO::updateEncodedStylesForItemOfID(const TRStyleDictionary&, uint64_t) {
    return false;
}

bool TRUserDataDAO::updateEncodedStylesForItem(const std::shared_ptr<TRItem>&) {
    return false;
}

bool TRUserDataDAO::updateEncodedStyleWithValueForItemOfID(TRFeatureStyleID, const platform::Value&,
                                                           uint64_t) {
    return false;
}

// The bool pointer is not written, so a caller that reads it after the call must have initialised
// it. A false return says nothing about whether the style differed.
bool TRUserDataDAO::checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
    TRFeatureStyleID, const platform::Value&, const std::shared_ptr<TRItem>&, bool*) {
    return false;
}
