// User images and custom icons: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::addUserImage(const std::shared_ptr<TRUserImage>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addUserImageWithImageData(const std::shared_ptr<TRUserImage>&,
                                              const std::optional<std::vector<uint8_t>>&,
                                              KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addUserImageWithFilePathDeleteSourceOnProgressQuit(
    const std::shared_ptr<TRUserImage>&, const std::string&, bool, const KSProgressBlock&,
    const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addBundleImageOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateUserImage(const std::shared_ptr<TRUserImage>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateUserImageOfIDWithDataFileType(uint64_t, const std::vector<uint8_t>&,
                                                        const std::optional<std::string>&,
                                                        KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
    uint64_t, const std::string&, bool, const KSProgressBlock&, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateBundleImageOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateImageOfCustomIconWithFilePath(const std::shared_ptr<TRUserImage>&,
                                                        const std::string&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateUserImageOfIDWithMarkupData(uint64_t,
                                                      const std::optional<std::vector<uint8_t>>&,
                                                      KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateURLOfUserImage(const std::shared_ptr<TRUserImage>&) {
    return false;
}

bool TRUserDataDAO::updateHotspotOfCustomIcon(const std::shared_ptr<TRUserImage>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::deleteCustomIcon(const std::shared_ptr<TRUserImage>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

std::optional<std::vector<uint8_t>> TRUserDataDAO::markupDataForImageOfID(uint64_t,
                                                                          KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return std::nullopt;
}

std::shared_ptr<TRUserImage> TRUserDataDAO::userImageOfID(uint64_t) {
    return nullptr;
}

uint8_t TRUserDataDAO::userImageTypeOfID(uint64_t) {
    return 0;
}

std::optional<std::string> TRUserDataDAO::userImageKeyOfID(uint64_t) {
    return std::nullopt;
}

std::optional<std::string> TRUserDataDAO::imageOriginalFileTypeOfID(uint64_t) {
    return std::nullopt;
}

std::optional<std::string> TRUserDataDAO::imagePresentFileTypeOfID(uint64_t) {
    return std::nullopt;
}

std::shared_ptr<KSImage> TRUserDataDAO::imageFromFileWithID(uint64_t) {
    return nullptr;
}

bool TRUserDataDAO::existUserImageOfID(uint64_t) {
    return false;
}

bool TRUserDataDAO::existUserImageFileOfID(uint64_t) {
    return false;
}

bool TRUserDataDAO::existImageOfURLEqualsToImageAtPathImageIDTo(const std::string&,
                                                                const std::optional<std::string>&,
                                                                uint64_t*) {
    return false;
}

bool TRUserDataDAO::existImageOfURLImageIDTo(const std::string&, uint64_t*) {
    return false;
}

uint64_t TRUserDataDAO::countOfItemsUsingImageID(uint64_t) {
    return 0;
}

uint64_t TRUserDataDAO::userImageFileSizeOfImageID(uint64_t) {
    return 0;
}

std::optional<std::string> TRUserDataDAO::userImageFilePathOfImageID(uint64_t) {
    return std::nullopt;
}

std::vector<std::shared_ptr<TRUserImage>> TRUserDataDAO::allUserImagesOfTypeLoadData(uint8_t,
                                                                                     bool) {
    return {};
}

bool TRUserDataDAO::imageContentOfIDIsEqualToImageOfID(uint64_t, uint64_t) {
    return false;
}
