/*
 * Chooses the importer class for a file and runs one import through it. The choice starts from the
 * document type and, for archives and files of unknown type without an extension, asks GDAL which
 * driver fits. Metadata reads skip the GDAL step, while opening a file for import uses it. The
 * opened importer is held by an object that forwards detail queries and wraps the import in the
 * screen-awake reason and the class list refresh.
 */
#include "io/import/TRUserItemImportDAO.h"

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSStringCore.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Every program that can import binds the document list's metadata at start.
const bool kBoundAtStart = [] {
    // Runs during static initialization, so setMetadataReader must not rely on objects that other
    // source files initialize dynamically.
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    return true;
}();

// The GDAL reader among the single-file formats whose driver identified the
// file; null when none.
TRImporterClassRef gdalImporterClassOfDriverName(const std::string& driverName) {
    for (TRDocumentType type :
         {TRDocumentItemTypeTAB, TRDocumentItemTypeSHP, TRDocumentItemTypeDWG,
          TRDocumentItemTypeDXF, TRDocumentItemTypeGML, TRDocumentItemTypeGeoJSON}) {
        // Asks the registry each time, so replaced importers count. The first match in list order
        // wins, and a format that needs several files is passed over even when its driver matches.
        TRImporterClassRef importerClass = TRImporterClassOfDocumentType(type);
        if (importerClass && importerClass->isGDALDAO() && importerClass->singleFile &&
            importerClass->gdalDriverName == driverName)
            return importerClass;
    }
    return nullptr;
}

} // namespace

TRImporterClassRef
TRUserItemImportDAO::importorClassOfFileAtPathCheckGDALDriver(const std::string& path,
                                                              bool checkGDALDriver) {
    (void)kBoundAtStart;
    TRDocumentType type = TRDocumentTypeOfFileAtPath(path);
    if (!checkGDALDriver)
        return TRImporterClassOfDocumentType(type);
    // A recognized type other than an archive goes straight to the table, and an empty slot there
    // is the final answer: GDAL is not asked.
    if (type != TRDocumentItemTypeZIP && type != TRDocumentItemTypeGZ) {
        if (type != TRDocumentItemTypeUnknown)
            return TRImporterClassOfDocumentType(type);
        // An extension that maps to no type ends the search; a bare name such as "tracks" goes on
        // to GDAL.
        if (!KSString::pathExtension(path).empty())
            return nullptr;
    }
    std::optional<std::string> driverName = TRGDALDriverNameIdentifiedForFileAtPath(path);
    if (driverName) {
        if (TRImporterClassRef importerClass = gdalImporterClassOfDriverName(*driverName))
            return importerClass;
    }
    // For ZIP and GZ this is null, as the registry refuses both, so an archive is importable only
    // through a matching GDAL driver.
    return TRImporterClassOfDocumentType(type);
}

TRImporterClassRef TRUserItemImportDAO::importorClassOfFileAtPath(const std::string& path) {
    return importorClassOfFileAtPathCheckGDALDriver(path, true);
}

std::optional<platform::Dictionary>
TRUserItemImportDAO::metadatasOfFileAtPath(const std::string& path, KSError* error) {
    // Because GDAL is not asked, a ZIP has no metadata here even when initWithFilePath could
    // import it. Without an importer the error is left untouched.
    TRImporterClassRef importerClass = importorClassOfFileAtPathCheckGDALDriver(path, false);
    if (!importerClass || !importerClass->initWithFilePath)
        return std::nullopt;
    std::shared_ptr<TRUserItemImportFromFileSupport> importer =
        importerClass->initWithFilePath(path);
    return importer ? importer->fileMetadatas(error) : std::nullopt;
}

void TRUserItemImportDAO::bindDocumentItemMetadataReader() {
    TRDocumentItem::setMetadataReader(&TRUserItemImportDAO::metadatasOfFileAtPath);
}

std::shared_ptr<TRUserItemImportDAO>
TRUserItemImportDAO::initWithFilePath(const std::string& path) {
    TRImporterClassRef importerClass = importorClassOfFileAtPath(path);
    // The factory is checked too, since calling an empty std::function throws.
    if (!importerClass || !importerClass->initWithFilePath)
        return nullptr;
    std::shared_ptr<TRUserItemImportFromFileSupport> importer =
        importerClass->initWithFilePath(path);
    if (!importer)
        return nullptr;
    return std::make_shared<TRUserItemImportDAO>(std::move(importer));
}

std::optional<platform::Dictionary>
TRUserItemImportDAO::fileDetailInfosWithOptions(const platform::Dictionary& options,
                                                KSError* error) {
    return importer_ ? importer_->fileDetailInfosWithOptions(options, error) : std::nullopt;
}

bool TRUserItemImportDAO::importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, const KSProgressBlock& onProgress,
    platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    if (!importer_) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorNoImporter));
        return false;
    }
    // Paired with the disable call at the end; a return added in between would leave the reason
    // enabled.
    KSScreenAlwaysOnManager::enableForReason(kScreenAlwaysOnReasonImport);
    bool imported =
        importer_->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            categoryID, options, true, onProgress, results, quit, error);
    if (imported) {
        // Imports may add classes; the in-memory list follows the store.
        std::optional<TRUserDataDAO::FeatureClassList> featureClasses;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { featureClasses = dao.allFeatureClasses(); });
        // When the query yields no list, the old one stays in memory and the import still counts
        // as successful.
        if (featureClasses)
            TRUserFeatureClassManager::sharedManager().setFeatureClasses(*featureClasses);
    }
    KSScreenAlwaysOnManager::disableForReason(kScreenAlwaysOnReasonImport);
    return imported;
}
