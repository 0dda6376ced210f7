/*
 * Puts an unpacked backup in the place of the live data folder by renames, in a way that a crash
 * can be recovered from. A restore takes a staging path, unpacks into it, syncs it, swaps it in
 * and removes it, in that order. Where the two folders cannot be exchanged in one step, a marker
 * file naming the staging folder guards two plain renames, and completeInterruptedRestore finishes
 * a swap that was cut short. A set of owned names, shared by the whole process behind a mutex,
 * keeps that clean-up away from restores still running.
 */
#include "settings/backup/TRRestoreSwap.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/zip/KSZipArchive.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// The archive's top folder, and so the folder name the data has inside staging. A backup without
// it is turned down after unpacking.
constexpr const char* kRestoreDataFolderName = "com.kesora.tervio";

std::atomic<bool>& exchangeRefused() {
    static std::atomic<bool> refused{false};
    return refused;
}

// The names of the staging folders running restores of this process own.
std::mutex& ownedStagingMutex() {
    // Allocated and not freed, like the set below, so a restore thread still running at process
    // exit does not find it destroyed.
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<std::string>& ownedStagingNames() {
    static auto* names = new std::set<std::string>;
    return *names;
}

// Keeps the last path part only, because the clean-up compares it with the names it meets in the
// parent folder and in the marker.
void setStagingOwned(const std::string& staging, bool owned) {
    std::string name = fs::path(staging).filename().string();
    std::lock_guard lock(ownedStagingMutex());
    if (owned)
        ownedStagingNames().insert(name);
    else
        ownedStagingNames().erase(name);
}

bool isStagingOwned(const std::string& name) {
    std::lock_guard lock(ownedStagingMutex());
    return ownedStagingNames().count(name) > 0;
}

std::string liveDataFolder() {
    return TRUserDataDAO::libraryFolderPath();
}

// Staging folders and the marker live here, beside the live folder, because a rename works only
// within one file system.
std::string dataFolderParent() {
    return fs::path(liveDataFolder()).parent_path().string();
}

std::string markerPath() {
    return platform::paths::join(dataFolderParent(), TRRestoreSwap::kSwapMarkerName);
}

// Returns false so that a caller can pass the failure straight on. The errno value comes in as an
// argument because the calls made here may overwrite errno.
bool renameFailed(int errnoValue, const std::string& path, KSError* error) {
    KSError e = KSFileSystemError(errnoValue, path);
    KSLogError("Restore can not move %@: %@", path, e.description());
    KSSetError(error, e);
    return false;
}

// The marker: the staging folder's name, synced before its rename into
// place and its folder synced after, so that it is on disk before the first
// rename it guards.
bool writeMarker(const std::string& stagingName, KSError* error) {
    std::string path = markerPath();
    std::string work = platform::workFilePathBeside(path, "marker");
    std::string text = stagingName + "\n";
    bool ok =
        KSFileCreateFileWithContents(work, platform::Bytes(text.begin(), text.end()), error) &&
        KSFileSyncFileAtPath(work, error);
    // The rename replaces an older marker in one step, so a reader finds the old name or the new
    // one, not half a line.
    if (ok && ::rename(work.c_str(), path.c_str()) != 0)
        ok = renameFailed(errno, path, error);
    if (!ok) {
        ::unlink(work.c_str());
        return false;
    }
    return KSFileSyncDirectoryAtPath(dataFolderParent(), error);
}

// A marker that is already gone counts as removed, so the call can be repeated. The folder sync
// keeps the marker from coming back after a power loss.
bool removeMarker(KSError* error) {
    if (::unlink(markerPath().c_str()) != 0 && errno != ENOENT)
        return renameFailed(errno, markerPath(), error);
    return KSFileSyncDirectoryAtPath(dataFolderParent(), error);
}

// The staging folder a marker names; empty for a marker that names nothing
// of ours.
std::string stagingNamedByMarker() {
    // A missing or empty file leaves the name empty, which fails the prefix test. The slash test
    // keeps the path inside the parent folder: the prefix followed by "a/../../b" is turned down.
    std::ifstream in(markerPath());
    std::string name;
    std::getline(in, name);
    if (!name.starts_with(TRRestoreSwap::kStagingPrefix) || name.find('/') != std::string::npos)
        return {};
    return name;
}

// Live aside into the staging folder, staged into the live place; each
// step can run again after a crash (a step already done is skipped).
bool finishMarkedSwap(const std::string& staging, KSError* error) {
    std::string live = liveDataFolder();
    std::string staged = TRRestoreSwap::stagedDataFolderOfStaging(staging);
    std::string aside = platform::paths::join(staging, TRRestoreSwap::kAsideName);
    // The staged folder tells how far the swap got. Still there with a live folder: neither rename
    // is done and both run. Still there without a live folder: the old data is already aside and
    // only the second runs. Gone: both are done and only the syncs are left.
    if (KSItemExistAtPath(staged)) {
        if (KSItemExistAtPath(live) && ::rename(live.c_str(), aside.c_str()) != 0)
            return renameFailed(errno, live, error);
        if (::rename(staged.c_str(), live.c_str()) != 0)
            return renameFailed(errno, staged, error);
    }
    return KSFileSyncDirectoryAtPath(staging, error) &&
           KSFileSyncDirectoryAtPath(dataFolderParent(), error);
}

bool swapWithMarker(const std::string& staging, KSError* error) {
    std::string live = liveDataFolder();
    std::string staged = TRRestoreSwap::stagedDataFolderOfStaging(staging);
    std::string aside = platform::paths::join(staging, TRRestoreSwap::kAsideName);
    // Nothing may be moved before the marker is on disk; a crash between the two renames would
    // otherwise leave no live folder and no hint where the data is.
    if (!writeMarker(fs::path(staging).filename().string(), error))
        return false;
    // The live data has not moved, so the marker is withdrawn; left behind, it would make the next
    // start carry out a swap already reported as failed.
    if (::rename(live.c_str(), aside.c_str()) != 0) {
        renameFailed(errno, live, error);
        removeMarker(nullptr);
        return false;
    }
    if (::rename(staged.c_str(), live.c_str()) != 0) {
        renameFailed(errno, staged, error);
        // Back to the old data; if even that fails the marker stays and the
        // next start finishes the swap instead.
        if (::rename(aside.c_str(), live.c_str()) == 0) {
            // The old data's return is synced before the marker goes, so a crash in between still
            // finds a marker to go by.
            KSFileSyncDirectoryAtPath(dataFolderParent(), nullptr);
            removeMarker(nullptr);
        }
        return false;
    }
    KSFileSyncDirectoryAtPath(staging, nullptr);
    if (!KSFileSyncDirectoryAtPath(dataFolderParent(), error))
        return false;
    // The data is in place; a marker that stays is finished harmlessly.
    removeMarker(nullptr);
    return true;
}

// Adds a folder after its contents, so inner folders come before outer ones: a staging folder s
// holding d gives s/d, then s. Symbolic links are looked at and not followed, so the walk does not
// leave the staging folder.
void collectStagingTree(const std::string& folder, std::vector<std::string>& files,
                        std::vector<std::string>& folders) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        std::error_code statusError;
        auto status = item.symlink_status(statusError);
        if (statusError)
            continue;
        if (fs::is_directory(status))
            collectStagingTree(item.path().string(), files, folders);
        else if (fs::is_regular_file(status))
            files.push_back(item.path().string());
    }
    folders.push_back(folder);
}

} // namespace

std::string TRRestoreSwap::newStagingFolderPath() {
    std::string staging =
        platform::paths::join(dataFolderParent(), std::string(kStagingPrefix) + KSString::aUUID());
    // Owned before the folder exists, so a clean-up running at the same time cannot delete it
    // while it fills. The ownership lasts until removeStaging.
    setStagingOwned(staging, true);
    return staging;
}

std::string TRRestoreSwap::stagedDataFolderOfStaging(const std::string& staging) {
    return platform::paths::join(staging, kRestoreDataFolderName);
}

// On failure the partly filled folder stays; the caller removes it through removeStaging.
bool TRRestoreSwap::unpackBackupIntoStaging(const std::string& backupPath,
                                            const std::string& staging,
                                            const KSProgressBlock& progress, KSError* error) {
    if (!KSFileCreateDirectoryAtPath(staging, error))
        return false;
    KSError local;
    bool ok = KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        backupPath, "", staging, progress, nullptr, &local);
    if (!ok) {
        // An unzip that fails without filling its error still gets a general one, so the caller
        // has something to show.
        KSSetError(error, local ? local : KSZipArchiveError(KSZipArchiveErrorUnzip));
        return false;
    }
    // A valid zip that is not a backup unpacks without error and is caught here, before any live
    // data is touched.
    if (!KSDirectoryExistAtPath(stagedDataFolderOfStaging(staging))) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorUnzip));
        return false;
    }
    return true;
}

// Contents go to disk first, then the folders from the inside out, then the parent that holds the
// staging folder's own entry. The swap relies on this: a rename that survives a crash must not
// lead to files whose contents did not.
bool TRRestoreSwap::syncStaging(const std::string& staging, KSError* error) {
    std::vector<std::string> files, folders;
    collectStagingTree(staging, files, folders);
    // All writes started first, so that they overlap; then each waited for.
    for (const auto& file : files)
        KSFileStartWritebackOfFileAtPath(file);
    for (const auto& file : files)
        if (!KSFileSyncFileAtPath(file, error))
            return false;
    for (const auto& folder : folders)
        if (!KSFileSyncDirectoryAtPath(folder, error))
            return false;
    return KSFileSyncDirectoryAtPath(dataFolderParent(), error);
}

bool TRRestoreSwap::swapStagedDataIntoPlace(const std::string& staging, KSError* error) {
    std::string live = liveDataFolder();
    std::string staged = stagedDataFolderOfStaging(staging);
    // With no live folder there is nothing to set aside, so a single rename does the swap and no
    // marker is needed.
    if (!KSItemExistAtPath(live)) {
        if (::rename(staged.c_str(), live.c_str()) != 0)
            return renameFailed(errno, staged, error);
        return KSFileSyncDirectoryAtPath(dataFolderParent(), error);
    }
    // Starts as the value for an unsupported exchange, so that with the exchange refused by the
    // flag the code goes on to the marker way.
    int err = EINVAL;
    // After the exchange the staged path holds the old data, which goes when the caller removes
    // the staging folder.
    if (!exchangeRefused().load() && KSFileExchangePaths(staged, live, &err)) {
        KSFileSyncDirectoryAtPath(staging, nullptr);
        return KSFileSyncDirectoryAtPath(dataFolderParent(), error);
    }
    // Only these two values are taken to mean that the exchange is not supported. Another one,
    // such as EACCES, ends the swap with the live data where it was.
    if (err != EINVAL && err != ENOSYS)
        return renameFailed(err, live, error);
    return swapWithMarker(staging, error);
}

void TRRestoreSwap::removeStaging(const std::string& staging) {
    // A swap whose way back failed left its marker: the staging folder may
    // hold the only copy of the data, and the start-up finishes that swap.
    if (KSItemExistAtPath(markerPath()) &&
        stagingNamedByMarker() == fs::path(staging).filename().string()) {
        KSLogError("Restore staging %@ kept for the start-up to finish its swap", staging);
        // Ownership is given up though the folder stays, because completeInterruptedRestore passes
        // over a marker whose staging folder is owned.
        setStagingOwned(staging, false);
        return;
    }
    KSFileRemoveIfExistAtPath(staging);
    // Given up after the deletion, so a clean-up does not start deleting the same folder
    // meanwhile.
    setStagingOwned(staging, false);
}

// The marker is dealt with before the sweep, because the staging folder it names may hold the only
// copy of the data. A marker that names nothing usable reads as an empty name, which no restore
// owns, so it is handled here too and removed.
void TRRestoreSwap::completeInterruptedRestore() {
    std::string parent = dataFolderParent();
    if (KSItemExistAtPath(markerPath()) && !isStagingOwned(stagingNamedByMarker())) {
        std::string name = stagingNamedByMarker();
        std::string staging = name.empty() ? std::string() : platform::paths::join(parent, name);
        KSError error;
        // Without its staging folder there is no swap left to finish, so just the marker goes.
        if (staging.empty() || !KSDirectoryExistAtPath(staging)) {
            removeMarker(nullptr);
        } else if (finishMarkedSwap(staging, &error)) {
            removeMarker(nullptr);
        } else {
            // Staging folders stay until the swap can be finished.
            KSLogError("Can not finish the interrupted restore: %@", error.description());
            return;
        }
    }
    // A marker's work file a kill left before its rename (only those whose
    // writer is gone).
    bool removed = platform::removeStaleWorkFilesInFolder(parent, false) > 0;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(parent, ec)) {
        std::string name = item.path().filename().string();
        // Takes what killed restores left and, after a finished swap, the old data set aside in
        // its staging folder.
        if (name.starts_with(kStagingPrefix) && !isStagingOwned(name)) {
            KSFileRemoveIfExistAtPath(item.path().string());
            removed = true;
        }
    }
    // The parent is synced only when something was deleted, which spares an ordinary start the
    // wait.
    if (removed)
        KSFileSyncDirectoryAtPath(parent, nullptr);
}

// With true, a swap over existing live data takes the marker way even where the exchange would
// work.
void TRRestoreSwap::setExchangeRefusedForTesting(bool refused) {
    exchangeRefused().store(refused);
}
