#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/document/TRUserItemImportSupport.h"

// Imports a video as a placemark carrying it, at the options' coordinate.
// The file itself stays where it is; the copy reports its progress.
class TRVideoFileDAO : public TRUserItemImportFromFileSupport {
public:
    explicit TRVideoFileDAO(std::string path) : filePath_(std::move(path)) {}
    static std::shared_ptr<TRVideoFileDAO> initWithFilePath(const std::string& path);
    const std::string& filePath() const { return filePath_; }

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

private:
    std::string filePath_;
};

// The placemark both media importers make: at the options' coordinate,
// titled after the file, display mode 53, carrying the file as its media
// (the source stays) and, where it uses one, the media's thumbnail as icon;
// all in one store transaction when asked. On success the placemark joins
// the results.
bool TRImportMediaFileAsPlacemark(const std::string& path, uint64_t categoryID,
                                  const platform::Dictionary& options, bool inTransaction,
                                  const KSProgressBlock& onProgress, platform::Dictionary* results,
                                  const KSQuitFlag* quit, KSError* error);
