#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/document/TRUserItemImportSupport.h"

// Reads a KMZ file: a zip archive holding a KML document and the pictures
// it names. The archive is unzipped into a scratch folder of its own and the
// KML document at its top level is read by the KML reader, with the
// extracted folder as the only place its hrefs may point into. The folder
// goes at the end of every import, whatever the outcome.
class TRKMZParser : public TRUserItemImportFromFileSupport {
public:
    explicit TRKMZParser(std::string path) : path_(std::move(path)) {}
    static std::shared_ptr<TRKMZParser> initWithFilePath(const std::string& path) {
        return std::make_shared<TRKMZParser>(path);
    }

    const std::string& filePath() const { return path_; }

    // The KML document of an extracted archive: the first regular file at
    // the folder's top level whose extension is "kml" in any letter case,
    // by name, so the choice does not depend on the file system's listing
    // order; hidden files are skipped. Nil when there is none.
    static std::optional<std::string> firstKMLFileAtTopLevelOfFolder(const std::string& folder);

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    // A KMZ file offers no metadata to the import option screen.
    std::optional<platform::Dictionary> fileMetadatas(KSError*) override { return std::nullopt; }

private:
    std::string path_;
};
