/*
 * Builds the archive in two stages: the KML writer first fills a scratch folder next to the
 * destination, then that folder is zipped to the requested path. Each stage runs only if the one
 * before it succeeded, and all of them share the caller's error pointer. The order at the start
 * matters: the check for an existing folder comes before the removal guard, and the guard before
 * the first write.
 */
#include "io/kml/TRKMZExportDAO.h"

#include <filesystem>

#include "foundation/collections/KSDictionary.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "platform/Paths.h"

namespace {

// Removes the work folder on every way out: a folder left behind (with the
// writer's side file after a failure) would refuse the next export into the
// same place.
class WorkFolderRemoval {
public:
    explicit WorkFolderRemoval(std::string path) : path_(std::move(path)) {}
    ~WorkFolderRemoval() { KSFileRemoveIfExistAtPath(path_); }
    // A copy would remove the folder as soon as it died, while the export was still using it.
    WorkFolderRemoval(const WorkFolderRemoval&) = delete;
    WorkFolderRemoval& operator=(const WorkFolderRemoval&) = delete;

private:
    std::string path_;
};

} // namespace

bool TRKMZExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // For "/out/trip.kmz" the document is written to "/out/kmz_files/doc.kml".
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string workFolder = platform::paths::join(folder, kWorkFolderName);
    std::string document = platform::paths::join(workFolder, kDocumentFileName);
    // Whatever stands there belongs to someone else: neither zipped nor
    // removed.
    if (KSItemExistAtPath(workFolder)) {
        KSLogError("Same name of file or folder exists. Failed create file at path: %@.", document);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorAlreadyExists));
        return false;
    }
    // Created any earlier, the guard would delete the folder that the check above has just refused
    // to touch.
    WorkFolderRemoval removal(workFolder);
    if (!KSFileCreateFileAtPath(document, error))
        return false;

    platform::Dictionary extendFiles = {{TRExportOptionExtendFiles, platform::Value(true)}};
    platform::Dictionary kmzOptions =
        *KSDictionary::combinedDictionaryWithFirstDictionaryAndSecondDictionary(options,
                                                                                &extendFiles);
    TRKMLExportDAO writer;
    if (!writer.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            rootItems, &kmzOptions, document, progress, quit, error))
        return false;
    // The caller's progress block covers only the writing stage; zipping can still be stopped
    // through quit. The guard's destructor runs after this call has returned, so the folder is
    // complete while it is being read.
    return KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        workFolder, path, "", false, -1, {}, quit, error);
}
