/*
 * Builds a backup of the data folder as one zip archive and puts it into a target folder under a
 * name that is still free. The archive is assembled in a private temporary folder, with databases
 * going in as online copies so that a commit during the run cannot tear them. The finished file
 * then passes through a work file beside its destination, is synced and gets its final name by a
 * rename, so an unfinished backup never carries that name. A quit flag is checked between the
 * stages, and a cancelled run returns no path.
 */
#include "settings/backup/TRBackupFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/zip/KSZipArchive.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupTemporaryFolder = "com.kesora.tervio.backup";
constexpr const char* kBackupDataFolderName = "com.kesora.tervio";
constexpr const char* kBackupWorkFileTag = "backup";
// SQLite's files beside a database: the copy made through the online backup
// stands for all of them.
constexpr const char* kDatabaseSidecarSuffixes[] = {"-journal", "-wal", "-shm"};

// Allocated once and never freed, so a backup still running on a worker thread at process exit
// doesn't touch a destroyed mutex. The date source below is held the same way.
std::mutex& backupDateMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<double()>& backupDateSource() {
    static auto* source = new std::function<double()>;
    return *source;
}

// The source is called with the lock held, so a function given to setDateForTesting must not call
// setDateForTesting itself, or it would deadlock.
double backupNow() {
    std::lock_guard lock(backupDateMutex());
    return backupDateSource() ? backupDateSource()() : platform::wallSeconds();
}

// Fractions of a second are cut off by the cast. A text that doesn't fit the 64 bytes comes back
// empty, because strftime then returns 0.
std::string backupDateText(double date, const char* format, bool utc) {
    std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    char text[64];
    size_t length = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, length);
}

// With a connection the message is its latest error, so call this before closing it. Without one,
// the general text for the code is used.
KSError backupSqliteError(sqlite3* db, int code, const std::string& path) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSSqliteDatabaseErrorDomain, code,
        KSFormat("Can not copy the database %@: %@", path, message), std::nullopt);
}

// Copies the open connection's main database into a new file with SQLite's
// online backup. The caller holds whatever keeps writers out.
bool copyDatabaseOnline(sqlite3* source, const std::string& copyPath, KSError* error) {
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(copyPath.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    // SQLite usually hands out a connection even when opening fails; it carries the message and
    // still has to be closed. Closing a null one does nothing.
    if (rc != SQLITE_OK) {
        KSSetError(error, backupSqliteError(target, rc, copyPath));
        sqlite3_close(target);
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        KSSetError(error, backupSqliteError(target, sqlite3_errcode(target), copyPath));
        sqlite3_close(target);
        return false;
    }
    // Another process may hold the file's lock for a moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        // The argument -1 copies all remaining pages in one step, so success shows as SQLITE_DONE.
        // Only a busy or locked result is worth another try, every 20 ms until the deadline;
        // anything else ends the loop at once.
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    // Finish must come before closing the target, which SQLite refuses to close while a backup on
    // it is unfinished.
    sqlite3_backup_finish(backup);
    bool ok = rc == SQLITE_DONE;
    if (!ok)
        KSSetError(error, backupSqliteError(nullptr, rc, copyPath));
    sqlite3_close(target);
    return ok;
}

// The database's consistent copy at copyPath: the item database from the
// shared store under its lock when it is open, else (and any other
// database) from a connection of our own.
bool snapshotDatabase(const std::string& databasePath, const std::string& copyPath,
                      bool isItemDatabase, KSError* error) {
    bool copied = false;
    // Set only once the block has found the store open under its lock. If the store was closed
    // between the check outside and the lock, this stays false and the code goes on to its own
    // connection; a copy that was tried and failed is not repeated that way.
    bool tried = false;
    auto shared = isItemDatabase ? TRUserDataDAO::sharedDAO() : nullptr;
    if (shared && shared->sqliteDB() && shared->sqliteDB()->sqliteHandle()) {
        TRUserDataDAO::accessWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.sqliteDB() || !dao.sqliteDB()->sqliteHandle())
                return false;
            tried = true;
            copied = copyDatabaseOnline(dao.sqliteDB()->sqliteHandle(), copyPath, e);
            return copied;
        });
    }
    if (tried)
        return copied;
    sqlite3* source = nullptr;
    // Without the create flag a missing database is an error instead of a new empty file. Write
    // access lets SQLite roll back a journal left by an interrupted commit before the copy reads
    // anything.
    int rc = sqlite3_open_v2(databasePath.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        copied = copyDatabaseOnline(source, copyPath, error);
    else
        KSSetError(error, backupSqliteError(source, rc, databasePath));
    sqlite3_close(source);
    return copied;
}

// One item to pack. For a database, source and size are later switched to its online copy, while
// relative keeps naming the original place. Folders have size 0.
struct BackupEntry {
    std::string relative; // below the data folder
    std::string source;   // the file whose bytes the entry holds
    bool isFolder = false;
    uint64_t size = 0;
};

// Compares whole relative paths: for a database "a/b.sdb" it matches "a/b.sdb-wal", but not
// "c/b.sdb-wal".
bool isDatabaseSidecar(const std::string& relative,
                       const std::vector<std::string>& databaseRelatives) {
    for (const auto& database : databaseRelatives)
        for (const char* suffix : kDatabaseSidecarSuffixes)
            if (relative == database + suffix)
                return true;
    return false;
}

// The data folder's items in deep enumeration order (names sorted, hidden
// ones and their contents left out, links followed only to plain files).
void collectEntries(const std::string& root, const std::string& relative,
                    std::vector<BackupEntry>& entries) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that can't be opened gives an empty listing through the error code, so it is packed
    // without contents and the backup goes on.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        std::string name = item.path().filename().string();
        if (!name.starts_with("."))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat lst, st;
        if (::lstat(full.c_str(), &lst) != 0)
            continue;
        // lstat looks at the link itself and stat at what it points to. Dropping links to folders
        // also keeps the recursion from running in a circle.
        if (S_ISLNK(lst.st_mode) && (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
            continue;
        bool isFolder = S_ISDIR(lst.st_mode);
        // A folder is added before its contents, so its entry precedes theirs in the archive.
        entries.push_back({rel, full, isFolder, isFolder ? 0 : KSFileSizeAtPath(full)});
        if (isFolder)
            collectEntries(root, rel, entries);
    }
}

// Reports the fraction of bytes written, at most every half percent.
class BackupProgress {
public:
    BackupProgress(KSProgressBlock block, uint64_t total)
        : block_(std::move(block)), total_(total) {}
    KSProgressBlock blockForFile(uint64_t size) {
        if (!block_ || size == 0)
            return nullptr;
        // The function captures this object and reads done_ when called, so it must not outlive
        // the counter. With a total of 1000 bytes, 400 done and a file of 200 at rate 0.5, it
        // reports 500 bytes, a fraction of 0.5.
        return [this, size](float rate) { report(done_ + uint64_t(double(size) * rate)); };
    }
    void finishFile(uint64_t size) {
        done_ += size;
        report(done_);
    }

private:
    void report(uint64_t bytes) {
        if (!block_)
            return;
        // Capped at 1, since a file may grow after its size was taken. Nothing to write counts as
        // complete.
        float fraction =
            total_ == 0 ? 1.0f : float(std::min<double>(1.0, double(bytes) / double(total_)));
        // After 0.40 a fraction of 0.402 is dropped and 0.41 passes. A full 1.0 passes regardless
        // of the step, and the starting value of -1 lets a first report of 0 through.
        if (fraction < last_ + 0.005f && fraction < 1.0f)
            return;
        last_ = fraction;
        block_(fraction);
    }
    KSProgressBlock block_;
    uint64_t total_;
    uint64_t done_ = 0;
    float last_ = -1.0f;
};

// Puts the finished archive as a hidden work file into the target folder:
// by a rename where both lie on one file system, else by a copy; synced
// either way.
bool placeWorkFile(const std::string& archivePath, const std::string& workPath,
                   const KSQuitFlag* quit, KSError* error) {
    if (::rename(archivePath.c_str(), workPath.c_str()) != 0) {
        // EXDEV means that the two paths lie on different file systems, where rename can't work.
        // Any other error is final.
        if (errno != EXDEV) {
            KSSetError(error, KSFileSystemError(errno, workPath));
            return false;
        }
        // The copy can be cancelled, and whatever it had written is removed here. The original
        // archive stays behind for the caller to delete with the temporary folder.
        if (!KSFileCopyWithProgress(archivePath, workPath, quit, error, nullptr)) {
            KSFileRemoveIfExistAtPath(workPath);
            return false;
        }
    }
    return KSFileSyncFileAtPath(workPath, error);
}

// Renames the work file to the first free name of the unique-name rule,
// never over a file that appeared meanwhile.
std::optional<std::string> commitUnderUniqueName(const std::string& workPath,
                                                 const std::string& folder,
                                                 const std::string& fileName, KSError* error) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto name = KSFileUniqueNameInDirectory(folder, fileName);
        if (!name)
            break;
        std::string target = platform::paths::join(folder, *name);
        int err = 0;
        if (KSFileRenameNoReplace(workPath, target, &err))
            return target;
        // EEXIST means that another file took the name between the lookup and the rename, so the
        // next round looks for a new one. Other errors would only repeat.
        if (err != EEXIST) {
            KSSetError(error, KSFileSystemError(err, target));
            return std::nullopt;
        }
    }
    KSSetError(error, KSFileUtilitiesError(KSFileErrorAlreadyExists));
    return std::nullopt;
}

// The paths and the quit flag shared by the steps of one backup. The flag is borrowed and must
// stay alive until the run ends.
struct BackupRun {
    std::string temporaryFolder;
    std::string archivePath;
    std::string dataFolder;
    // The databases below the data folder that are copied through SQLite's
    // online backup, the item database first: the track recorder commits
    // a point at a time into its own, whose journal comes and goes with
    // each commit.
    std::vector<std::string> databaseRelatives;
    const KSQuitFlag* quit = nullptr;
};

// Adds the data folder's entries (the databases as their online copies).
bool addDataFolder(KSZipArchive& archive, const BackupRun& run, const KSProgressBlock& progress,
                   KSError* error) {
    std::vector<BackupEntry> entries;
    if (KSDirectoryExistAtPath(run.dataFolder))
        collectEntries(run.dataFolder, "", entries);
    uint64_t total = 0;
    // All databases are copied before anything is packed, so the total for the progress is built
    // from the sizes of the copies. Position 0 in databaseRelatives is the item database, which
    // decides whether the shared store is used.
    for (auto& entry : entries) {
        auto database =
            std::find(run.databaseRelatives.begin(), run.databaseRelatives.end(), entry.relative);
        if (entry.isFolder || database == run.databaseRelatives.end())
            continue;
        const auto index = database - run.databaseRelatives.begin();
        std::string copy = platform::paths::join(run.temporaryFolder,
                                                 KSFormat("database-copy-%ld.sdb", long(index)));
        if (!snapshotDatabase(entry.source, copy, index == 0, error))
            return false;
        struct stat st;
        // Gives the copy the original's access and modification times in place of the moment of
        // the backup. A failure here is ignored.
        if (::stat(entry.source.c_str(), &st) == 0) {
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
        }
        entry.source = copy;
        entry.size = KSFileSizeAtPath(copy);
    }
    for (const auto& entry : entries)
        total += entry.size;
    BackupProgress counter(progress, total);
    for (const auto& entry : entries) {
        // The online copy already includes what the journal or WAL held; packed beside it, such a
        // file would belong to a different state of the database.
        if (isDatabaseSidecar(entry.relative, run.databaseRelatives))
            continue;
        // The trailing slash is how a zip archive marks a folder entry.
        std::string name =
            std::string(kBackupDataFolderName) + "/" + entry.relative + (entry.isFolder ? "/" : "");
        if (!archive.addFileAtPathNewFileNameLevelOnProgressQuit(
                entry.source, name, 0, counter.blockForFile(entry.size), run.quit, error))
            return false;
        counter.finishFile(entry.size);
    }
    return true;
}

// The item database first, then the track recorder's.
std::vector<std::string> relativeDatabasePaths() {
    std::string library = TRUserDataDAO::libraryFolderPath();
    std::vector<std::string> relatives;
    for (const auto& path :
         {TRUserDataDAO::databaseFilePath(), TRGPSTrackRecoveryDAO::defaultDatabasePath()})
        relatives.push_back(fs::path(path).lexically_relative(library).string());
    return relatives;
}

// Builds the whole archive in the temporary folder; false on a failure or
// a cancel (the error filled only for a failure).
bool buildArchive(const BackupRun& run, double date, const KSProgressBlock& progress,
                  KSError* error) {
    // Errors are gathered here first and handed to the caller only on a real failure, so a cancel
    // that made a step fail leaves the caller's error untouched.
    KSError local;
    auto archive =
        KSZipArchive::archiveWithFileAtPathPasswordUse64bit(run.archivePath, "", true, &local);
    if (!archive) {
        KSLogError("Create zip file failed, at path: [%@].", run.archivePath);
        KSSetError(error, local);
        return false;
    }
    bool added = addDataFolder(*archive, run, progress, &local);
    // Checked before the result of adding, since a cancelled add can also return false and must
    // not be reported as a failure.
    if (KSQuitRequested(run.quit)) {
        archive->close();
        return false;
    }
    std::string metadataPath = platform::paths::join(run.temporaryFolder, "metadata.xml");
    std::string xml = TRBackupFile::metadataXMLForDate(date);
    KSFileCreateFileWithContents(metadataPath, platform::Bytes(xml.begin(), xml.end()), nullptr);
    if (!added) {
        archive->close();
        KSSetError(error, local);
        return false;
    }
    added = archive->addFileAtPathNewFileNameLevelOnProgressQuit(
        metadataPath, TRBackupFile::kMetadataEntryName, 0, nullptr, run.quit, &local);
    // Closing counts towards success, because a zip archive's central directory is written at its
    // end and the file can't be read properly without it.
    bool closed = archive->close();
    if (KSQuitRequested(run.quit))
        return false;
    if (!added || !closed) {
        KSSetError(error, local ? local : KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return false;
    }
    return true;
}

} // namespace

void TRBackupFile::setDateForTesting(std::function<double()> date) {
    std::lock_guard lock(backupDateMutex());
    backupDateSource() = std::move(date);
}

// Uses local time, unlike the metadata, which is in UTC. Date 0 in a zone one hour ahead of UTC
// gives "19700101_010000.trr".
std::string TRBackupFile::backupFileNameForDate(double date) {
    return backupDateText(date, "%Y%m%d_%H%M%S", false) + ".trr";
}

std::string TRBackupFile::metadataXMLForDate(double date) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MetaData>\n"
           "  <Version>1.0</Version>\n"
           "  <DatabaseVersion>2.8.14</DatabaseVersion>\n"
           "  <Date>" +
           backupDateText(date, "%Y-%m-%dT%H:%M:%SZ", true) +
           "</Date>\n"
           "  <Description></Description>\n"
           "</MetaData>\n";
}

void TRBackupFile::removeLeftoverWorkFilesInDirectory(const std::string& folder) {
    platform::removeStaleWorkFilesInFolder(folder, false);
}

std::optional<std::string> TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
    const std::string& folder, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // Read once, so the file name and the date in the metadata describe the same moment.
    double date = backupNow();
    std::string fileName = backupFileNameForDate(date);
    BackupRun run;
    run.quit = quit;
    run.dataFolder = TRUserDataDAO::libraryFolderPath();
    run.databaseRelatives = relativeDatabasePaths();
    // A fresh UUID per run keeps simultaneous backups out of each other's files and lets the
    // cleanup at the end remove the whole folder.
    run.temporaryFolder = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), kBackupTemporaryFolder),
        KSString::aUUID());
    run.archivePath = platform::paths::join(run.temporaryFolder, fileName);
    if (!KSFileCreateDirectoryAtPath(run.temporaryFolder, error))
        return std::nullopt;

    std::optional<std::string> result;
    if (buildArchive(run, date, progress, error) && !KSQuitRequested(quit)) {
        // Sweeps the target folder before this run's own work file is created there.
        removeLeftoverWorkFilesInDirectory(folder);
        // Has to be found before the folder is created: it marks where the existing path ended, so
        // the sync further down can cover the directories made in between.
        std::string top = KSFileExistingAncestorOfPath(folder);
        std::string workPath = platform::workFilePathBeside(platform::paths::join(folder, fileName),
                                                            kBackupWorkFileTag);
        if (KSFileCreateDirectoryAtPath(folder, error) &&
            placeWorkFile(run.archivePath, workPath, quit, error) && !KSQuitRequested(quit)) {
            result = commitUnderUniqueName(workPath, folder, fileName, error);
            // The backup already has its final name here, so a failed directory sync is logged and
            // the path is still returned.
            if (result && !KSFileSyncDirectoryChain(folder, top, error))
                KSLogError("Backup file %@ may not be on disk yet", *result);
        }
        // Covers failures and cancels after the work file was placed. On success the rename has
        // already taken it away.
        if (!result)
            ::unlink(workPath.c_str());
    }
    // Reached on success, failure and cancel alike, and takes the archive, the database copies and
    // the metadata file with it.
    KSFileRemoveIfExistAtPath(run.temporaryFolder);
    return result;
}
