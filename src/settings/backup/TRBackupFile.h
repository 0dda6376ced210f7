#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "platform/KSError.h"

// What the backup screen adds to the data folder's size for its estimate:
// the metadata entry and the archive's own records.
inline constexpr uint64_t TRBackupFileMetadataEstimate = 1268;

// The backup file ("yyyyMMdd_HHmmss.trr"): a zip (zip64, stored entries) of
// the data folder under "com.kesora.tervio/" in deep enumeration order,
// hidden names left out, and last the metadata entry
// ".com.kesora.tervio.metadata/metadata.xml".
//
// The item database enters as a copy made with SQLite's online backup from
// the open store, under its lock: a write on another thread lands wholly
// before or wholly after the copy, and the live journal files stay out.
//
// The archive is built in a temporary folder and reaches the target folder
// as a hidden work file, synced, then renamed to its final name without
// replacing anything and the folder synced: a crash leaves either no file of
// that name or the whole backup. A work file a crash left is swept by the
// next backup or listing of the folder.
class TRBackupFile {
public:
    // Writes a backup into `folder` (made when missing). Synchronous: call it
    // on a global queue. The full path of the new file, or nothing on a
    // failure (the error filled) or a cancel before the file was in place (no
    // error). Once the file is in place its path is answered whatever the
    // quit flag says.
    static std::optional<std::string>
    restoreFilePathCreateToDirAtPathOnProgressQuit(const std::string& folder,
                                                   const KSProgressBlock& progress,
                                                   const KSQuitFlag* quit, KSError* error);

    // Removes the work files that killed backups left in the folder; those of
    // a backup still running stay.
    static void removeLeftoverWorkFilesInDirectory(const std::string& folder);

    // The file name of a backup made at the date (seconds since 1970), in the
    // local time zone.
    static std::string backupFileNameForDate(double date);
    // The metadata document of a backup made at the date.
    static std::string metadataXMLForDate(double date);

    // The entry name of the metadata document.
    static constexpr const char* kMetadataEntryName = ".com.kesora.tervio.metadata/metadata.xml";

    // Tests fix the clock the names and the metadata are made from; an empty
    // function restores the real one.
    static void setDateForTesting(std::function<double()> date);
};
