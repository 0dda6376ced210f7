// Data-model upgrade: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::versionUpdateWithTransactionForImportOnProgressAlertBlock(
    bool, const KSProgressBlock&, const AlertBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

// False makes the upgrade driver skip version1UpdateWithTransactionOnProgress and go on to open
// its own transaction.
bool TRUserDataDAO::needVersionUpdateFromV1() {
    return false;
}

bool TRUserDataDAO::version1UpdateWithTransactionOnProgress(const KSProgressBlock&,
                                                            KSError* error) {
    return TRSetNotAvailableError(error);
}

// The ladder comes here for a found version below 2.6.0 and takes
// versionUpdateFrom2_6To2_6_1OnProgress for 2.6.0 itself: 2.5.3 lands here, 2.6.0 there. A false
// result ends the ladder before the later steps, and the driver rolls back.
bool TRUserDataDAO::versionUpdateFrom2_5To2_6_1ForImportOnProgress(bool, const KSProgressBlock&,
                                                                   KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateFrom2_6To2_6_1OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

// First entry of the later-step table. A false result ends the loop there, so no later step runs
// and no new version is recorded.
bool TRUserDataDAO::versionUpdateTo2_6_1_1OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_1_2ForImport(bool, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_4OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_4_2(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_5OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_7ForImportOnProgress(bool, const KSProgressBlock&,
                                                            KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_8(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_10(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_12(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_7(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_8(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_8_14(KSError* error) {
    return TRSetNotAvailableError(error);
}

// planOfFeatureClass erases 0 from the set of used types, so an item type answered with 0 asks for
// no prefer type of its class.
uint8_t TRUserDataDAO::featureClassPreferTypeOfItemTypeForVersion_2_6(uint32_t, bool) {
    return 0;
}

// splitFeatureClass asks for this title only when the class's own subtype is not among the types
// it needs.
std::string
TRUserDataDAO::aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(const std::string&, uint8_t,
                                                                        bool) {
    return {};
}

// There is no error parameter: gatherCopy and gatherRules take an empty result as a class or rule
// without styles.
TRUserDataDAO::LegacyStyleTexts TRUserDataDAO::styleValuesOfItemIDForVersion_2_6(uint64_t, bool) {
    return {};
}

bool TRUserDataDAO::insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(const LegacyStyleTexts&,
                                                                        uint8_t, uint64_t,
                                                                        KSError* error, bool) {
    return TRSetNotAvailableError(error);
}

// The ID map stays untouched on failure. splitFeatureClass hands it on to moveItemsToCopy only
// after a true result, because its || chain stops at the first failure.
bool TRUserDataDAO::
    insertNewFeatureClassWithIDBaseTitleSubtitlePreferTypeNotesDataCustomPropertyDatasTagIDNumbersStyleValuesRulesParentItemIDOrderIndexNewPropertyIDDictForVersion_2_6(
        uint64_t, const std::string&, const std::optional<std::string>&, uint8_t,
        const std::optional<std::vector<uint8_t>>&, const std::vector<TRLegacyPropertyRecord>&,
        const std::vector<uint64_t>&, const LegacyStyleTexts&,
        const std::vector<TRLegacyRuleRecord>&, uint64_t, int64_t, IDMap*, KSError* error, bool) {
    return TRSetNotAvailableError(error);
}
