// Item reads, with those items ask through the item-store interface:
// completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers item lookups, counts, searches and tree walks without querying the database, so the
// result does not depend on the ID, GUID or keyword given. The return type decides how absence
// appears: zero, false, null, an empty container or an empty optional, with two methods using a
// value of their own. Methods returning an item and taking an error set it with KSSetError and
// then return null, because TRSetNotAvailableError yields a bool. The two bool methods with an
// error parameter use that helper directly.
uint64_t TRUserDataDAO::iconIDOfItemID(uint64_t) {
    return 0;
}

std::shared_ptr<TRItem> TRUserDataDAO::itemOfIDWithDetailAndLayerStyleApplied(uint64_t,
                                                                              KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return nullptr;
}

uint64_t TRUserDataDAO::parentIDOfItemID(uint64_t) {
    return 0;
}

uint64_t TRUserDataDAO::originItemIDOfShortcutItemID(uint64_t) {
    return 0;
}

// Zero is returned for any ID, so callers that switch on the type need a branch that copes with
// it.
uint32_t TRUserDataDAO::itemTypeOfID(uint64_t) {
    return 0;
}

bool TRUserDataDAO::isPlaceOfItemID(uint64_t) {
    return false;
}

// The empty optional keeps a missing date apart from a date of 0, a distinction timestampOfPlaceID
// cannot make.
std::optional<double> TRUserDataDAO::insertDateOfItemID(uint64_t) {
    return std::nullopt;
}

bool TRUserDataDAO::isVisibleOfItemID(uint64_t) {
    return false;
}

// An empty optional GUID and a real one both give 0, so the result must be tested before it is
// used as an item ID.
uint64_t TRUserDataDAO::itemIDOfGUID(const std::optional<std::string>&) {
    return 0;
}

std::optional<std::string> TRUserDataDAO::itemGUIDOfID(uint64_t) {
    return std::nullopt;
}

std::optional<std::string> TRUserDataDAO::labelTextOfItemID(uint64_t) {
    return std::nullopt;
}

uint64_t TRUserDataDAO::featureClassIDOfItemID(uint64_t) {
    return 0;
}

// Hands back the caller's own fallback, the one argument this method reads. Passing 3 returns 3,
// so the result alone cannot show whether a stored mode was found.
uint32_t TRUserDataDAO::displayModeOfItemIDDefaultValue(uint64_t, uint32_t defaultValue) {
    return defaultValue;
}

std::optional<std::string> TRUserDataDAO::noteOfItemID(uint64_t) {
    return std::nullopt;
}

// The result is -100000 rather than 0, since 0 is an ordinary altitude. Callers must compare
// against this number before showing or calculating with it.
double TRUserDataDAO::altitudeOfPlaceID(uint64_t) {
    return -100000;
}

// A stored timestamp of 0 would look the same as this answer.
double TRUserDataDAO::timestampOfPlaceID(uint64_t) {
    return 0;
}

// False here is no proof that the ID is free, so it must not be the sole ground for inserting an
// item under it.
bool TRUserDataDAO::existItemOfID(uint64_t) {
    return false;
}

bool TRUserDataDAO::existItemGUID(const std::optional<std::string>&) {
    return false;
}

uint64_t TRUserDataDAO::subitemCountOfItemID(uint64_t) {
    return 0;
}

uint64_t TRUserDataDAO::countOfItemsForType(uint32_t) {
    return 0;
}

uint64_t TRUserDataDAO::countOfPlaceForType(uint8_t) {
    return 0;
}

// The error is set before the null return. A null item with this error means the lookup was not
// carried out, not that the item does not exist.
std::shared_ptr<TRItem> TRUserDataDAO::itemOfIDWithDetail(uint64_t, bool, KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return nullptr;
}

std::shared_ptr<TRItem> TRUserDataDAO::itemOfGUIDWithDetail(const std::optional<std::string>&, bool,
                                                            KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return nullptr;
}

std::shared_ptr<TRItem>
TRUserDataDAO::itemOfIDWithDetailAndLayerStyleAppliedExtraParam(uint64_t, const platform::Value&,
                                                                KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return nullptr;
}

// There is no error parameter, so null is the whole answer and looks the same as finding no item
// of that name and type.
std::shared_ptr<TRItem> TRUserDataDAO::latestItemOfNameAndTypeWithDetail(const std::string&,
                                                                         uint32_t, bool) {
    return nullptr;
}

std::shared_ptr<TRItem> TRUserDataDAO::latestItemOfNameAndTypeSubtypeWithDetail(const std::string&,
                                                                                uint32_t, uint32_t,
                                                                                bool) {
    return nullptr;
}

// The item keeps whatever detail it already had, and the bool result must be checked before
// relying on any of it.
bool TRUserDataDAO::getDetailDataOfItem(const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

// The progress block is not called, so an interface waiting for a final progress step must finish
// on the return instead.
std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::getAllVisibleItemsOnProgress(const KSProgressBlock&) {
    return std::nullopt;
}

// Returns a plain list, so a keyword with no match and a search not carried out look alike.
// getAllVisibleItemsOnProgress can tell the two apart through its optional.
TRUserDataDAO::ItemList
TRUserDataDAO::itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(const std::string&,
                                                                                uint64_t, uint32_t,
                                                                                bool, bool) {
    return {};
}

TRUserDataDAO::FeatureClassList TRUserDataDAO::allFeatureClasses() {
    return {};
}

// The empty optional is distinct from an item with no children, which would be a present but empty
// vector.
std::optional<std::vector<uint64_t>> TRUserDataDAO::subItemIDsOfID(uint64_t) {
    return std::nullopt;
}

platform::IndexSet TRUserDataDAO::subitemIDsOfItemIDShouldBeTypes(uint64_t, const TypeSet&) {
    return {};
}

// Both type sets have the same C++ type, wanted types first and excluded types second, so
// reversing them compiles.
uint64_t TRUserDataDAO::subitemCountOfItemIDShouldBeTypesButNotBeTypes(uint64_t, const TypeSet&,
                                                                       const TypeSet&) {
    return 0;
}

std::optional<std::vector<TRUserDataDAO::IDAndType>>
TRUserDataDAO::subitemsIDAndTypeOfIDShouldBeTypes(uint64_t, const TypeSet&) {
    return std::nullopt;
}

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::subitemsOfItemIDShouldBeTypesWithDetail(uint64_t, const TypeSet&, bool) {
    return std::nullopt;
}

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::subitemsOfItemIDShouldBeTypeAndSubtypesWithDetail(uint64_t, uint32_t,
                                                                 const platform::IndexSet&, bool) {
    return std::nullopt;
}

TRUserDataDAO::ItemList TRUserDataDAO::allDropPins() {
    return {};
}

TRUserDataDAO::ItemList TRUserDataDAO::allSearchResults() {
    return {};
}

std::shared_ptr<TRItem> TRUserDataDAO::parentOfItemID(uint64_t) {
    return nullptr;
}

std::shared_ptr<TRItem> TRUserDataDAO::parentOfItemIDWithDetail(uint64_t, bool) {
    return nullptr;
}

TRUserDataDAO::ItemList TRUserDataDAO::parentsOfItemID(uint64_t) {
    return {};
}

TRUserDataDAO::ItemList TRUserDataDAO::parentsOfItemIDWithDetailMustBeType(uint64_t, bool,
                                                                           uint32_t) {
    return {};
}

bool TRUserDataDAO::itemBelongsToBuildInDataWithID(uint64_t) {
    return false;
}

// Each pair would hold a category and its indent level. The empty vector makes a loop over it run
// zero times, so no null check is needed.
std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>>
TRUserDataDAO::getAllCategoriesWithIndentLevel() {
    return {};
}

std::vector<std::pair<std::shared_ptr<TRUserCategory>, TRUserDataDAO::ItemList>>
TRUserDataDAO::getAllCategoriesWithItemsOfTypeAndSubtypes(
    uint32_t, const std::optional<platform::IndexSet>&) {
    return {};
}

// Agrees with itemTypesMayHaveSubitems, whose set is empty: no type is reported as able to hold
// subitems. Keep the two consistent, since callers may use either.
bool TRUserDataDAO::itemTypeMayHaveSubitems(uint32_t) {
    return false;
}

platform::IndexSet TRUserDataDAO::itemTypesMayHaveSubitems() {
    return {};
}

std::optional<std::string>
TRUserDataDAO::nextLabelTextCharacterForAnnotationTypeFromCharToChar(uint8_t, char16_t, char16_t) {
    return std::nullopt;
}

// Bounds are int64_t here and char16_t in the character variant. Neither range is checked, so a
// reversed one such as 9 to 1 gives the same empty optional.
std::optional<std::string>
TRUserDataDAO::nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(uint8_t, int64_t,
                                                                           int64_t) {
    return std::nullopt;
}

// The shape is not split and the output list gains no items, so the original shape remains whole.
bool TRUserDataDAO::divideShapeAtPointOfIndexToItems(const std::shared_ptr<TRMapShape>&, uint64_t,
                                                     ItemList*, KSError* error) {
    return TRSetNotAvailableError(error);
}
