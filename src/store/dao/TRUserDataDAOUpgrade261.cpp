// Placeholder: answers the documented failure value until this step is built.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::versionUpdateFrom2_5To2_6_1ForImportOnProgress(bool, const KSProgressBlock&,
                                                                   KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateFrom2_6To2_6_1OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

uint8_t TRUserDataDAO::featureClassPreferTypeOfItemTypeForVersion_2_6(uint32_t, bool) {
    return 0;
}

std::string
TRUserDataDAO::aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(const std::string&, uint8_t,
                                                                        bool) {
    return {};
}

TRUserDataDAO::LegacyStyleTexts TRUserDataDAO::styleValuesOfItemIDForVersion_2_6(uint64_t, bool) {
    return {};
}

bool TRUserDataDAO::insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(const LegacyStyleTexts&,
                                                                        uint8_t, uint64_t,
                                                                        KSError* error, bool) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    insertNewFeatureClassWithIDBaseTitleSubtitlePreferTypeNotesDataCustomPropertyDatasTagIDNumbersStyleValuesRulesParentItemIDOrderIndexNewPropertyIDDictForVersion_2_6(
        uint64_t, const std::string&, const std::optional<std::string>&, uint8_t,
        const std::optional<std::vector<uint8_t>>&, const std::vector<TRLegacyPropertyRecord>&,
        const std::vector<uint64_t>&, const LegacyStyleTexts&,
        const std::vector<TRLegacyRuleRecord>&, uint64_t, int64_t, IDMap*, KSError* error, bool) {
    return TRSetNotAvailableError(error);
}
