// Attached media and files: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers lookups of media and files, and requests to attach, replace or remove them, without
// opening a path or changing an item. Lookups signal absence by type: zero for an ID, null for an
// object, an empty optional for a string and an empty vector for a list. The attaching and
// removing calls, and the icon update, pass their error pointer to TRSetNotAvailableError and
// return its result.
uint64_t TRUserDataDAO::mediaIDOfItemID(uint64_t) {
    return 0;
}

std::shared_ptr<KSMediaItem> TRUserDataDAO::mediaOfItemID(uint64_t) {
    return nullptr;
}

std::shared_ptr<KSMediaItem> TRUserDataDAO::mediaOfImageID(uint64_t) {
    return nullptr;
}

// An empty optional is not the same as a string holding an empty JSON array, so callers must check
// it before parsing.
std::optional<std::string>
TRUserDataDAO::jsonForMediasOfPlacesWithSameParentIDCurrentItemID(uint64_t, uint64_t) {
    return std::nullopt;
}

std::vector<std::shared_ptr<KSMediaItem>> TRUserDataDAO::mediasOfPlacesWithSameParentID(uint64_t) {
    return {};
}

std::shared_ptr<TRDocumentItem> TRUserDataDAO::documentItemOfFileID(uint64_t) {
    return nullptr;
}

std::optional<std::string> TRUserDataDAO::filePathOfFileID(uint64_t) {
    return std::nullopt;
}

std::optional<std::string> TRUserDataDAO::nameWithExtensionOfFileID(uint64_t) {
    return std::nullopt;
}

// The delete-source flag is not acted on, so the source file stays in place even when it is true.
// The progress block is not called, the quit flag is not read and the file ID output is not
// written.
bool TRUserDataDAO::addFileWithPathDeleteSourceOnProgressFileIDToQuit(const std::string&, bool,
                                                                      const KSProgressBlock&,
                                                                      uint64_t*, const KSQuitFlag*,
                                                                      KSError* error) {
    return TRSetNotAvailableError(error);
}

// Two neighbouring uint64_t arguments follow the path, property ID before item ID, so a swap would
// still compile.
bool TRUserDataDAO::updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
    const std::string&, uint64_t, uint64_t, bool, const KSProgressBlock&, uint64_t*,
    const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeFileOfPropertyIDForItemOfID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
        const std::string&, uint64_t, uint64_t, bool, const KSProgressBlock&, uint64_t*,
        const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeMeidaOfPropertyIDForItemOfID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
    uint64_t, const std::string&, bool, const KSProgressBlock&, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
    uint64_t, const std::string&, const std::optional<std::string>&, bool, const KSProgressBlock&,
    const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

// The bool output is left alone, so it must hold a sensible value before the call if it is read
// later.
bool TRUserDataDAO::updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(
    const std::shared_ptr<TRItem>&, bool*, KSError* error) {
    return TRSetNotAvailableError(error);
}
