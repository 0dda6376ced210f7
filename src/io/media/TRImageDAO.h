#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/document/TRUserItemImportSupport.h"

// Imports a picture in one of three ways chosen by the option
// importImageAsType: 0 a placemark carrying the photo at the options'
// coordinate, 1 an image overlay stretched over the options' region, 2 the
// place or map source its QR code holds. Every other choice answers NO
// without an error. The file itself stays where it is.
class TRImageDAO : public TRUserItemImportFromFileSupport {
public:
    enum ImportAs : uint16_t {
        TRImageDAOImportAsPlacemark = 0,
        TRImageDAOImportAsImageOverlay = 1,
        TRImageDAOImportAsQRCode = 2,
    };

    // Errors of the QR code import: code 0, the reason the key's text.
    static constexpr const char* kErrorDomain = "com.kesora.tervio.image.importing";
    // Files up to this size may get a list icon made from the full picture;
    // larger ones only show a thumbnail they carry.
    static constexpr uint64_t kFullImageIconFileSizeLimit = 5242880;
    static constexpr double kIconSide = 30;

    explicit TRImageDAO(std::string path) : filePath_(std::move(path)) {}
    static std::shared_ptr<TRImageDAO> initWithFilePath(const std::string& path);
    const std::string& filePath() const { return filePath_; }

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return false; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    // The picture's size in points (0 x 0 and the invalid-image text when
    // the file holds no readable picture) and, when one can be made, a list
    // icon as PNG bytes.
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

private:
    bool importAsImageOverlay(uint64_t categoryID, const platform::Dictionary& options,
                              bool inTransaction, platform::Dictionary* results,
                              const KSQuitFlag* quit, KSError* error);
    bool importAsQRCode(uint64_t categoryID, const platform::Dictionary& options,
                        bool inTransaction, platform::Dictionary* results, const KSQuitFlag* quit,
                        KSError* error);

    std::string filePath_;
};
