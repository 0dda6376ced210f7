#include "io/trz/TRTRZFileDAO.h"

bool TRTRZFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t, const platform::Dictionary&, bool, const KSProgressBlock&, platform::Dictionary*,
    const KSQuitFlag*, KSError* error) {
    KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
    return false;
}

std::optional<platform::Dictionary> TRTRZFileDAO::fileMetadatas(KSError* error) {
    KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
    return std::nullopt;
}

bool TRTRZFileDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>&, const platform::Dictionary*, const std::string&,
    const KSProgressBlock&, const KSQuitFlag*, KSError*) {
    return false;
}

bool TRTRZFileDAO::getMetadataXMLDataToIconPNGDataTo(platform::Bytes*,
                                                     std::optional<platform::Bytes>*, KSError*) {
    return false;
}

std::optional<platform::Dictionary> TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
    const platform::Bytes&, const std::optional<platform::Bytes>&, KSError*) {
    return std::nullopt;
}
