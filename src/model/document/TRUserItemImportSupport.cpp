/*
 * Gives importers that have no layers to describe a default answer, and builds the KSError for an
 * import error code with its text from the main bundle.
 */
#include "model/document/TRUserItemImportSupport.h"

#include "platform/Bundle.h"

std::optional<platform::Dictionary>
TRUserItemImportFromFileSupport::fileDetailInfosWithOptions(const platform::Dictionary&, KSError*) {
    return std::nullopt;
}

namespace {

// A null answer keeps errorWithCode from asking the bundle for a string, so a new error code needs
// a case here to get a description.
const char* descriptionKeyOfCode(int64_t code) {
    switch (code) {
    case TRUserItemImportErrorUnknown:
        return "Import_Error_Unknown";
    case TRUserItemImportErrorConnect:
        return "Import_Error_Connect";
    case TRUserItemImportErrorParse:
        return "Import_Error_Parse";
    case TRUserItemImportErrorContent:
        return "Import_Error_Content";
    default:
        return nullptr;
    }
}

} // namespace

KSError TRUserItemImportError::errorWithCode(int64_t code) {
    std::optional<std::string> description;
    if (const char* key = descriptionKeyOfCode(code))
        description = platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainUserItemImport, code, std::move(description), std::nullopt);
}
