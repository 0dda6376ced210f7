/*
 * Turns the import of an archive into an ordinary KML import: unpack to a temporary folder, choose
 * one document there, and pass it on to TRKMLParser with the caller's arguments. The temporary
 * folder is held by a local object for the whole call, so linked pictures are still on disk while
 * the document is read. A failure in an earlier step returns false before the KML parser is
 * created.
 */
#include "io/kml/TRKMZParser.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMLPathPolicy.h"

namespace fs = std::filesystem;

std::optional<std::string> TRKMZParser::firstKMLFileAtTopLevelOfFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code overloads a folder that can't be listed ends the loop instead of
    // throwing, and names found up to then still count.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code kindError;
        // A link could lead out of the folder; extraction makes none.
        if (!fs::is_regular_file(it->symlink_status(kindError)) || kindError)
            continue;
        if (KSString::caseInsensitiveCompare(KSString::pathExtension(name), "kml") == 0)
            names.push_back(std::move(name));
    }
    if (names.empty())
        return std::nullopt;
    // Names compare by character code, so "B.kml" comes before "a.kml", and "a.kml" before
    // "doc.kml".
    return (fs::path(folder) / *std::min_element(names.begin(), names.end())).string();
}

bool TRKMZParser::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    // The extracted folder goes, with everything in it, on every exit.
    auto folder = KSAutoRemoveTempDir::initWithParentDirName(TRKMLParser::kImportFolderName, error);
    if (!folder)
        return false;
    if (!KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
            path_, "", folder->path(), nullptr, quit, error))
        return false;
    auto kmlPath = firstKMLFileAtTopLevelOfFolder(folder->path());
    if (!kmlPath) {
        // The lookup reports no error of its own, so an archive without a document is given the
        // parse error here.
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
        return false;
    }
    auto parser = TRKMLParser::initWithFilePath(*kmlPath);
    // Pictures and linked files of the document are read only from the
    // extracted archive.
    parser->setPathPolicy(std::make_shared<TRKMLPathPolicy>(folder->path()));
    return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        categoryID, options, inTransaction, onProgress, results, quit, error);
}
