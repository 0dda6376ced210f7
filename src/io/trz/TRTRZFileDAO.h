#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"
#include "model/document/TRUserItemImportSupport.h"
#include "platform/Value.h"

class TRItem;

// The program's own exchange file (".trz"): a Zip64 archive holding an item
// database "data.sdb", the attached files of its items, and a metadata
// folder with "metadata.xml" and an optional "icon.png". Importer of one
// package file, and the package exporter of the export front.
class TRTRZFileDAO : public TRUserItemImportFromFileSupport, public TRUserItemExportSupport {
public:
    // Packages may be zipped with this password; readers try it second.
    static constexpr const char* kPackagePassword = "QelnArkCrateKey7ForBundleSets";
    static constexpr const char* kMetadataFolderName = ".com.kesora.tervio.metadata";
    static constexpr const char* kMetadataFileName = "metadata.xml";
    static constexpr const char* kIconFileName = "icon.png";
    static constexpr const char* kDatabaseFileName = "data.sdb";
    // Under the temporary directory: one UUID work folder per import.
    static constexpr const char* kImportFolderName = "com.kesora.tervio.import";

    // An exporter object has no file path.
    TRTRZFileDAO() = default;
    explicit TRTRZFileDAO(std::string path) : path_(std::move(path)) {}
    static std::shared_ptr<TRTRZFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRTRZFileDAO>(path);
    }
    const std::string& filePath() const { return path_; }

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

    // TRUserItemExportSupport: options are the export options (file
    // description); the path is the package file to write.
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;

    // The two pieces the metadata come from; the icon data stays empty when
    // the package has no icon.
    bool getMetadataXMLDataToIconPNGDataTo(platform::Bytes* xmlDataTo,
                                           std::optional<platform::Bytes>* iconPNGDataTo,
                                           KSError* error);
    static std::optional<platform::Dictionary> getFileMetadatasFromMetadataXMLDataAndIconPNGData(
        const platform::Bytes& xmlData, const std::optional<platform::Bytes>& iconData,
        KSError* error);

private:
    std::string path_;
};
