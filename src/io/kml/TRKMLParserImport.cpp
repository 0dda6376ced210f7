// Import of a KML file with everything its NetworkLinks reach: every file is
// read into one scratch item database, which the store then copies into the
// target category in one transaction.

#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringURL.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "io/kml/TRKMLStyleParser.h"
#include "io/kml/TRKMZParser.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRBulkWriteIndexes.h"
#include "store/dao/TRImportPageCache.h"
#include "store/dao/TRItemIDLease.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

constexpr const char* kScratchDatabaseName = "data.sdb";
// NetworkLink targets are small documents; a server that does not answer
// must not hold the import for long.
constexpr double kNetworkLinkDownloadTimeout = 10;

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether the text can be fetched as it is: printable ASCII without the
// characters a URL never holds literally, and every "%" the start of an
// escape. Encoding such a text again would turn "%20" into "%2520".
bool isValidURLText(const std::string& text) {
    static const std::string_view kNeverLiteral = "\"<>\\^`{|} ";
    size_t hostStart = text.find("://");
    if (hostStart == std::string::npos || hostStart + 3 >= text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F || kNeverLiteral.find(char(c)) != std::string_view::npos)
            return false;
        if (c == '%' &&
            (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])))
            return false;
    }
    return true;
}

bool hasExtension(const std::string& path, std::string_view extension) {
    return KSString::caseInsensitiveCompare(KSString::pathExtension(path), extension) == 0;
}

template <typename Map> void appendListsOfMap(const Map& from, Map* to) {
    if (!to || to == &from)
        return;
    for (const auto& [itemID, list] : from) {
        auto& target = (*to)[itemID];
        target.insert(target.end(), list.begin(), list.end());
    }
}

// One file a NetworkLink names, found and made readable; what was made for
// it (a download, an extracted archive) goes with it.
struct LinkedFile {
    std::string kmlPath;
    std::shared_ptr<KSFileDownloader> download;
    std::shared_ptr<KSAutoRemoveTempDir> extracted;

    ~LinkedFile() {
        if (download)
            download->clearFile();
    }
};

} // namespace

std::optional<std::string> TRKMLParser::webURLOfHref(const std::string& href) {
    if (!KSURL::isWebURL(href))
        return std::nullopt;
    if (isValidURLText(href))
        return href;
    return KSString::urlStringByAddingPercentEncoding(href);
}

namespace {

// The file an href names, when it has not been read in this import: a web
// link (its URL given) is downloaded; anything else is a path below the top-level file's
// folder that the policy allows. A URL counts as read once it has been
// asked for, a local file by its resolved path.
std::optional<std::string>
unreadFileOfHref(const std::string& href, const std::optional<std::string>& url,
                 const std::string& topFolder, const TRKMLPathPolicy& policy,
                 std::set<std::string>* readFiles, std::shared_ptr<KSFileDownloader>* download) {
    if (url) {
        if (!readFiles->insert(*url).second)
            return std::nullopt;
        auto downloader = KSFileDownloader::downloaderWithURL(*url);
        KSError downloadError;
        auto path = downloader->fileDownloadedWithTimeoutOnResponseReceivedData(
            kNetworkLinkDownloadTimeout, nullptr, nullptr, &downloadError);
        *download = downloader;
        if (path && KSRegularFileExistAtPath(*path))
            return path;
        KSLog("NetworkLink %@ not downloaded: %@", *url, downloadError.description());
        return std::nullopt;
    }
    auto path = policy.regularFileOfHrefInFolder(href, topFolder);
    if (!path) {
        KSLog("NetworkLink target not read: [%@]", href);
        return std::nullopt;
    }
    if (!readFiles->insert(*path).second)
        return std::nullopt;
    return path;
}

// The KML document of a linked file: the file itself, or the first KML
// document of a KMZ archive, extracted into a scratch folder the policy
// then allows.
bool kmlDocumentOfLinkedFile(const std::string& path, TRKMLPathPolicy& policy, LinkedFile* linked) {
    if (hasExtension(path, "kml") || KSXMLParser::rootElementNameOfFileAtPath(path) == "kml") {
        linked->kmlPath = path;
        return true;
    }
    if (!hasExtension(path, "kmz"))
        return false;
    linked->extracted =
        KSAutoRemoveTempDir::initWithParentDirName(TRKMLParser::kImportFolderName, nullptr);
    if (!linked->extracted)
        return false;
    const std::string& folder = linked->extracted->path();
    KSError unzipError;
    if (!KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
            path, "", folder, nullptr, nullptr, &unzipError)) {
        KSLog("NetworkLink archive %@ not unzipped: %@", path, unzipError.description());
        return false;
    }
    auto kml = TRKMZParser::firstKMLFileAtTopLevelOfFolder(folder);
    if (!kml)
        return false;
    policy.addAllowedRoot(folder);
    linked->kmlPath = *kml;
    return true;
}

} // namespace

bool TRKMLParser::readNetworkLinkWavesWithOptions(const std::shared_ptr<TRUserDataDAO>& scratchDAO,
                                                  const platform::Dictionary& options,
                                                  const KSProgressBlock& onProgress,
                                                  const KSQuitFlag* quit, KSError* error) {
    std::string topFolder = std::filesystem::path(*m_filePath).parent_path().string();
    if (topFolder.empty())
        topFolder = ".";
    if (!m_pathPolicy)
        m_pathPolicy = std::make_shared<TRKMLPathPolicy>(topFolder);
    // Every file is read once per import, so a chain that comes back to a
    // file already read ends there.
    std::set<std::string> readFiles;
    NetworkLinkHrefs wave{{1, KSString::lastPathComponent(*m_filePath)}};
    bool firstWave = true;
    while (!wave.empty()) {
        NetworkLinkHrefs nextWave;
        KSProgressBlock progress;
        if (firstWave && onProgress)
            progress = [&onProgress](float p) { onProgress(p * 0.9f); };
        for (const auto& [categoryID, href] : wave) {
            if (KSQuitRequested(quit))
                return true;
            if (categoryID == 0) {
                KSSetError(error,
                           TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
                return false;
            }
            std::shared_ptr<TRKMLParser> reader;
            LinkedFile linked;
            if (categoryID == 1) {
                reader = std::static_pointer_cast<TRKMLParser>(shared_from_this());
                std::error_code ec;
                auto resolved = std::filesystem::canonical(*m_filePath, ec);
                readFiles.insert(ec ? *m_filePath : resolved.string());
            } else {
                auto path = unreadFileOfHref(href, webURLOfHref(href), topFolder, *m_pathPolicy,
                                             &readFiles, &linked.download);
                if (!path || !kmlDocumentOfLinkedFile(*path, *m_pathPolicy, &linked))
                    continue;
                reader = TRKMLParser::initWithFilePath(linked.kmlPath);
                reader->setPathPolicy(m_pathPolicy);
            }
            if (!reader
                     ->importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                         scratchDAO, categoryID, options, progress, &m_itemIDWithFeatureClass,
                         &m_itemIDWithFeatureClassPropertyRelations, &m_itemIDWithLinkFromItemGUIDs,
                         &m_itemIDWithLinkToItemGUIDs, &nextWave, quit, error))
                return false;
        }
        wave = std::move(nextWave);
        firstWave = false;
    }
    return true;
}

namespace {

// Indices of the scratch store that no read of it uses while the files are
// read: built once after the rows, which costs less than keeping each up to
// date row by row. The parent, order and GUID indices stay: every added
// item looks up its order and GUID.
constexpr std::array<const char*, 6> kDeferredScratchIndexes = {
    "index_item_shortcut_id", "index_item_type",  "index_item_show_on_map",
    "index_item_icon_id",     "index_place_type", "index_property_lkp_property_id"};

// Drops the deferred indices; answers the statements that make them again.
std::vector<std::string> dropDeferredScratchIndexes(KSSqliteDatabase& db) {
    std::vector<std::string> statements;
    for (auto& [name, sql] : TRDropIndexesKeepingStatements(db, kDeferredScratchIndexes))
        statements.push_back(std::move(sql));
    return statements;
}

bool createDeferredScratchIndexes(KSSqliteDatabase& db,
                                  const std::vector<std::string>& statements) {
    for (const std::string& sql : statements)
        if (!db.executeUpdate(sql))
            return false;
    return true;
}

} // namespace

bool TRKMLParser::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    if (!m_filePath) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    // The scratch folder goes, with the scratch database, on every exit; the
    // database is closed first (declared after the folder).
    auto scratchFolder = KSAutoRemoveTempDir::initWithParentDirName(kImportFolderName, error);
    if (!scratchFolder)
        return false;
    std::string databasePath = platform::paths::join(scratchFolder->path(), kScratchDatabaseName);
    if (!KSFileCreateFileAtPath(databasePath, error))
        return false;
    auto scratchDAO = TRUserDataDAO::initWithTRZDatabaseFilePathFlags(
        databasePath, TRUserDataDAO::kOpenFlagsPackage);
    if (scratchDAO) {
        // The scratch database is removed after the import however it ends,
        // so none of its writes is a commit point: none waits for the disk
        // (its schema alone was a hundred synced statements). The store's
        // copy below is the one commit that counts.
        scratchDAO->sqliteDB()->executeUpdate("PRAGMA synchronous = OFF;");
        scratchDAO->sqliteDB()->executeUpdate("PRAGMA journal_mode = MEMORY;");
        // Its pages stay in memory rather than spill to the file and back.
        scratchDAO->sqliteDB()->executeUpdate("PRAGMA cache_size = -65536;");
        KSExpect(scratchDAO->initializeTableStructureAndData(nullptr));
    }
    if (!scratchDAO) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    // Neither this reader nor the store copy keeps the scratch database
    // open past the import.
    struct ReleaseScratchStore {
        std::shared_ptr<TRUserDataDAO>* store;
        ~ReleaseScratchStore() { store->reset(); }
    } releaseScratchStore{&m_userDataDAO};
    scratchDAO->beginTransaction();
    std::vector<std::string> deferredIndexes = dropDeferredScratchIndexes(*scratchDAO->sqliteDB());
    // Items keep only the GUIDs the files give them.
    scratchDAO->disableCreateGUIDByItemID();
    bool read = false;
    {
        // Each placemark writes its rows and values through the same few
        // statements: prepared once for the file, not once per row.
        TRKeptStatementsScope keep(*scratchDAO->sqliteDB());
        // Item ids in blocks of the sequence, not a read and write of its
        // row per placemark.
        TRItemIDLease itemIDs(*scratchDAO);
        read = readNetworkLinkWavesWithOptions(scratchDAO, options, onProgress, quit, error) &&
               itemIDs.end(error);
    }
    if (!read) {
        scratchDAO->rollback();
        return false;
    }
    // The store's copy reads the scratch store through all its indices.
    if (!createDeferredScratchIndexes(*scratchDAO->sqliteDB(), deferredIndexes) ||
        !scratchDAO->commit()) {
        scratchDAO->rollback();
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    bool syncWithGUID = KSDictionary::syncWithGUID(options);
    uint64_t placemarkIconID = KSDictionary::placemarkIconID(options);
    KSProgressBlock copyProgress;
    if (onProgress)
        copyProgress = [&onProgress](float p) { onProgress(0.9f + 0.1f * p); };
    // The runner only reads the flag. With the scratch database attached to
    // the store for the copy's own transaction, the new items' rows go by
    // set instead of one by one.
    return TRUserDataDAO::updateInTransactionWithAttachedImportSourceQuitBlock(
        databasePath, inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            TRImportPageCache pageCache(*dao.sqliteDB());
            // Visibility 2: every item keeps the show-on-map flag its file gave.
            return dao
                .importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
                    scratchDAO, syncWithGUID, placemarkIconID, &m_itemIDWithFeatureClass,
                    &m_itemIDWithFeatureClassPropertyRelations, &m_itemIDWithLinkFromItemGUIDs,
                    &m_itemIDWithLinkToItemGUIDs, categoryID, 2, copyProgress, results, runnerQuit,
                    runnerError);
        });
}

bool TRKMLParser::
    importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>& userDataDAO, uint64_t categoryID,
        const platform::Dictionary& options, const KSProgressBlock& onProgress,
        FeatureClassMap* itemIDWithFeatureClass,
        RelationMap* itemIDWithFeatureClassPropertyRelations, GUIDMap* itemIDWithLinkFromItemGUIDs,
        GUIDMap* itemIDWithLinkToItemGUIDs, NetworkLinkHrefs* networkLinkHrefsAddTo,
        const KSQuitFlag* quit, KSError* error) {
    if (!m_filePath) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    bool ignoreCommonError = KSDictionary::ignoreCommonError(options);
    sharedStyleMapDict.clear();
    sharedStyleDataDict.clear();
    sharedSchemaDataDict.clear();
    // The shared styles first, so that a Placemark may use a style defined
    // after it. A failed style pass leaves the main pass what it collected.
    if (auto styleParser = KSXMLParser::initWithConnectionOfParser<TRKMLStyleParser>(*this)) {
        if (onProgress)
            onProgress(0.01f);
        KSXMLParserProgressBlock styleProgress;
        if (onProgress)
            styleProgress = [&onProgress](float p) { onProgress(p * 0.1f); };
        styleParser->setSchemaDatas(&sharedSchemaDataDict);
        styleParser->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
            &sharedStyleMapDict, &sharedStyleDataDict, ignoreCommonError, styleProgress, quit,
            nullptr);
    }
    m_addToDB = true;
    m_currentCategoryIDs.clear();
    m_currentCategoryID = categoryID;
    m_imageInfosNeedDownload.clear();
    m_showOnMapItems.clear();
    m_coordinateType = KSDictionary::coordinateType(options);
    m_syncWithGUID = KSDictionary::syncWithGUID(options);
    m_visibility = KSDictionary::visibility(options);
    m_ignoreCommonError = ignoreCommonError;
    m_userDataDAO = userDataDAO;
    KSXMLParserProgressBlock mainProgress;
    if (onProgress)
        mainProgress = [&onProgress](float p) { onProgress(0.1f + 0.9f * p); };
    if (!parseOnProgressQuit(mainProgress, quit, error))
        return false;
    if (itemIDWithFeatureClass && itemIDWithFeatureClass != &m_itemIDWithFeatureClass)
        for (const auto& [itemID, featureClass] : m_itemIDWithFeatureClass)
            (*itemIDWithFeatureClass)[itemID] = featureClass;
    appendListsOfMap(m_itemIDWithFeatureClassPropertyRelations,
                     itemIDWithFeatureClassPropertyRelations);
    appendListsOfMap(m_itemIDWithLinkFromItemGUIDs, itemIDWithLinkFromItemGUIDs);
    appendListsOfMap(m_itemIDWithLinkToItemGUIDs, itemIDWithLinkToItemGUIDs);
    if (networkLinkHrefsAddTo)
        networkLinkHrefsAddTo->insert(m_networkLinkHrefs.begin(), m_networkLinkHrefs.end());
    return true;
}
