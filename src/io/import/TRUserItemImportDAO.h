#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "io/import/TRImporterRegistry.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/document/TRUserItemImportSupport.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// The owner of one importer for one file, for one import.
class TRUserItemImportDAO {
public:
    // The importer class of the file: by its document type, and for archives
    // and extension-less files by the GDAL driver that identifies it (when
    // asked). Null when no importer fits.
    static TRImporterClassRef importorClassOfFileAtPathCheckGDALDriver(const std::string& path,
                                                                       bool checkGDALDriver);
    static TRImporterClassRef importorClassOfFileAtPath(const std::string& path);
    // What the file's importer (chosen without asking GDAL) describes; nil
    // when there is no importer.
    static std::optional<platform::Dictionary> metadatasOfFileAtPath(const std::string& path,
                                                                     KSError* error);
    // Makes the document list read file metadata through the import front.
    static void bindDocumentItemMetadataReader();

    // Null when no importer fits the file or the importer cannot be made.
    static std::shared_ptr<TRUserItemImportDAO> initWithFilePath(const std::string& path);
    explicit TRUserItemImportDAO(std::shared_ptr<TRUserItemImportFromFileSupport> importer)
        : importer_(std::move(importer)) {}

    const std::shared_ptr<TRUserItemImportFromFileSupport>& importer() const { return importer_; }
    void setImporter(std::shared_ptr<TRUserItemImportFromFileSupport> importer) {
        importer_ = std::move(importer);
    }
    bool isSupportedImport() const { return importer_ != nullptr; }
    bool isSupportedProgress() const { return importer_ && importer_->isSupportedProgress(); }

    // Forwards to the importer; nil when it has no layer descriptions.
    std::optional<platform::Dictionary>
    fileDetailInfosWithOptions(const platform::Dictionary& options, KSError* error);

    // Runs the importer in its own store transaction while the screen is kept
    // awake (reason 3); on success the feature class list is reloaded from
    // the store. Options: empty lets every option take its default.
    bool importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, const KSProgressBlock& onProgress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error);

    // The screen-awake reason held during an import.
    static constexpr int64_t kScreenAlwaysOnReasonImport = 3;

private:
    std::shared_ptr<TRUserItemImportFromFileSupport> importer_;
};
