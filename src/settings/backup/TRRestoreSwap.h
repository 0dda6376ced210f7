#pragma once

#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "platform/KSError.h"

// The file side of a restore. A backup is unpacked into a hidden staging
// folder beside the live data folder (so on the same file system), checked,
// upgraded and synced there; then the staged data folder and the live one
// are exchanged in one step and the old data, now inside the staging
// folder, removed with it. A crash at any moment leaves the old data or the
// restored data in the live folder, never a mix.
//
// Where the file system cannot exchange two folders, a synced marker file
// beside the data folder names the staging folder before two renames (live
// aside, staged in); the start-up finishes a swap the marker still names.
class TRRestoreSwap {
public:
    // A new staging folder path beside the live data folder (not made yet),
    // owned by the restore that asked for it until `removeStaging`.
    static std::string newStagingFolderPath();
    // The data folder inside a staging folder, as the backup's entries make it.
    static std::string stagedDataFolderOfStaging(const std::string& staging);

    // Unpacks the backup into the staging folder (made here; nothing of the
    // archive may land outside it: an entry name leaving it fails the whole
    // unpacking).
    static bool unpackBackupIntoStaging(const std::string& backupPath, const std::string& staging,
                                        const KSProgressBlock& progress, KSError* error);
    // Syncs every file and folder of the staging folder, and its parent.
    static bool syncStaging(const std::string& staging, KSError* error);
    // Puts the staged data folder in place of the live one. True when the
    // live folder holds the restored data; false (the error filled) when it
    // still holds the old data.
    static bool swapStagedDataIntoPlace(const std::string& staging, KSError* error);
    // Removes a staging folder with whatever it holds.
    static void removeStaging(const std::string& staging);

    // The start-up clean-up, before the store opens: finishes a swap a marker
    // names, then removes every staging folder left behind. The store also
    // reopens at the end of a restore, while that restore's own staging
    // folder is still going: staging folders a running restore of this
    // process owns are left to it.
    static void completeInterruptedRestore();

    // Tests make the one-step exchange refused, as some file systems do.
    static void setExchangeRefusedForTesting(bool refused);

    static constexpr const char* kStagingPrefix = ".com.kesora.tervio.staging-";
    static constexpr const char* kSwapMarkerName = ".com.kesora.tervio.restore-swap";
    static constexpr const char* kAsideName = "com.kesora.tervio.old";
};
