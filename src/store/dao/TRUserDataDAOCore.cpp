#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <sys/statvfs.h>
#include <unistd.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSWaitingCaller.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringSearch.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

constexpr const char* kLibraryFolderName = "com.kesora.tervio";
constexpr const char* kDatabaseFolderName = "database";
constexpr const char* kDatabaseFileName = "data.sdb";
constexpr const char* kExtendFolderName = "datafile";

// The process-wide shared store: allocated once and never destroyed.
struct SharedStore {
    std::mutex mutex;
    std::shared_ptr<TRUserDataDAO> dao;
};
SharedStore& sharedStore() {
    static auto* store = new SharedStore;
    return *store;
}
void setSharedStore(std::shared_ptr<TRUserDataDAO> dao) {
    std::lock_guard<std::mutex> lock(sharedStore().mutex);
    sharedStore().dao = std::move(dao);
}

// The stores whose lock this thread holds, each with how often it took it,
// so that a use of the shared connection can be asked whether its thread
// holds the lock. Plain slots: a thread holds few stores at once, and the
// table must outlive nothing (threads end at any time, the main thread in
// exit). Only the thread itself reads or writes its table.
struct HeldStoreSlot {
    const TRUserDataDAO* store;
    int32_t depth;
    // Held by the caller this thread works for, not taken by this thread.
    bool borrowed;
};
constexpr size_t kHeldStoreSlots = 8;
thread_local HeldStoreSlot heldStores[kHeldStoreSlots];

HeldStoreSlot* heldStoreSlotOf(const TRUserDataDAO* store) {
    for (HeldStoreSlot& slot : heldStores)
        if (slot.store == store)
            return &slot;
    return nullptr;
}

bool storeLockHeldByThisThread(const TRUserDataDAO* store) {
    return heldStoreSlotOf(store) != nullptr;
}

// Which thread holds each store's lock, so that a thread working for a
// caller that waits for it can ask whether that caller holds it. Written
// only by the holder, while it holds the lock.
struct StoreOwners {
    std::mutex mutex;
    std::unordered_map<const TRUserDataDAO*, std::thread::id> owner;
};
StoreOwners& storeOwners() {
    static auto* owners = new StoreOwners;
    return *owners;
}

// Taken on every outermost lock, in every build: a store's entry stays
// until the store goes (a lock given back leaves no thread's id in it), so
// locking a store allocates nothing after its first time.
void setStoreOwner(const TRUserDataDAO* store, std::optional<std::thread::id> owner) {
    std::lock_guard<std::mutex> lock(storeOwners().mutex);
    storeOwners().owner[store] = owner.value_or(std::thread::id());
}

void forgetStoreOwner(const TRUserDataDAO* store) {
    std::lock_guard<std::mutex> lock(storeOwners().mutex);
    storeOwners().owner.erase(store);
}

// Whether the caller this thread works for (blocked until the work is done)
// holds the store's lock.
bool storeHeldByWaitingCaller(const TRUserDataDAO* store) {
    std::optional<std::thread::id> caller = KSWaitingCaller::current();
    if (!caller)
        return false;
    std::lock_guard<std::mutex> lock(storeOwners().mutex);
    auto found = storeOwners().owner.find(store);
    return found != storeOwners().owner.end() && found->second == *caller;
}

// Whether this thread may use the store's connection now: it holds the
// lock, or works for a caller that holds it and waits. The main thread's
// reads of a store no other thread holds are let pass as well (start-up
// reads, a program's single-threaded use): they collide with nobody at that
// moment; meeting another thread inside the store, they are refused. A
// worker that holds nothing is always refused.
bool storeUseAllowed(const TRUserDataDAO* store, std::recursive_mutex& lock) {
    if (storeLockHeldByThisThread(store) || storeHeldByWaitingCaller(store))
        return true;
    if (!platform::isMainThread() || !lock.try_lock())
        return false;
    lock.unlock();
    return true;
}

// Every taking and giving back of a store's lock goes through these two. A
// thread working for a caller that holds the lock and waits for it borrows
// the caller's hold: taking the lock would wait for the caller forever.
void takeStoreLock(std::recursive_mutex& lock, const TRUserDataDAO* store) {
    HeldStoreSlot* slot = heldStoreSlotOf(store);
    if (slot && slot->borrowed) {
        ++slot->depth;
        return;
    }
    if (!slot && storeHeldByWaitingCaller(store)) {
        if (HeldStoreSlot* free = heldStoreSlotOf(nullptr)) {
            *free = {store, 1, true};
            return;
        }
    }
    lock.lock();
    if (slot) {
        ++slot->depth;
        return;
    }
    // More stores held at once than slots only goes unrecorded: their reads
    // are then reported, never missed.
    if (HeldStoreSlot* free = heldStoreSlotOf(nullptr)) {
        *free = {store, 1, false};
        setStoreOwner(store, std::this_thread::get_id());
    }
}

void releaseStoreLock(std::recursive_mutex& lock, const TRUserDataDAO* store) {
    HeldStoreSlot* slot = heldStoreSlotOf(store);
    if (slot && slot->borrowed) {
        if (--slot->depth == 0)
            *slot = {nullptr, 0, false};
        return;
    }
    if (slot && --slot->depth == 0) {
        *slot = {nullptr, 0, false};
        setStoreOwner(store, std::nullopt);
    }
    lock.unlock();
}

// The lock for a scope; keeps the store alive until it is given back.
class HeldStoreLock {
public:
    HeldStoreLock(std::shared_ptr<TRUserDataDAO> store, std::recursive_mutex& lock)
        : store_(std::move(store)), lock_(lock) {
        takeStoreLock(lock_, store_.get());
    }
    ~HeldStoreLock() { releaseStoreLock(lock_, store_.get()); }
    HeldStoreLock(const HeldStoreLock&) = delete;
    HeldStoreLock& operator=(const HeldStoreLock&) = delete;

private:
    std::shared_ptr<TRUserDataDAO> store_;
    std::recursive_mutex& lock_;
};

struct CommitInterruption {
    std::mutex mutex;
    std::function<bool()> hook;
};
CommitInterruption& commitInterruption() {
    static auto* interruption = new CommitInterruption;
    return *interruption;
}
bool commitInterruptedForTesting() {
    std::lock_guard<std::mutex> lock(commitInterruption().mutex);
    return commitInterruption().hook && commitInterruption().hook();
}

KSError storeError(int64_t code, const std::string& reason) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRUserDataDAOErrorDomain, code, reason, std::nullopt);
}

// Runs one statement of the transaction; the error carries SQLite's own text.
bool executeTransactionStatement(KSSqliteDatabase& db, const std::string& sql, KSError* error) {
    KSError failure;
    if (db.executeUpdateWithArguments(sql, std::nullopt, &failure))
        return true;
    if (!failure.localizedFailureReason())
        failure.setUserInfoValue(KSLocalizedFailureReasonErrorKey, db.lastErrorMessage());
    KSSetError(error, failure);
    return false;
}

// The commit counter kept in the database header, within 1..INT32_MAX.
uint64_t nextCommitTag(int64_t current) {
    if (current <= 0 || current >= INT32_MAX)
        return 1;
    return uint64_t(current) + 1;
}

bool insertFixedCategories(TRUserDataDAO& dao, KSError* error) {
    for (const auto& category :
         {TRUserCategory::userRootCategory(), TRUserCategory::dropPinCategory(),
          TRUserCategory::searchResultCategory(), TRUserCategory::buildInDataCategory()}) {
        if (!dao.addItemToParentOfID(category, TRUserCategoryIDSystemRoot, error))
            return false;
    }
    return true;
}

// The database supplies the identifier to a fresh installation; an
// installation that has one stamps it into every database it opens.
void reconcileUniqueDeviceID(TRUserDataDAO& dao) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    if (!db.isTableExist(std::string("t_metadata")))
        return;
    std::optional<std::string> stored =
        db.queryString("SELECT value FROM t_metadata WHERE name = ?", "unique_device_id");
    TRConfigurationsDAO& configuration = TRConfigurationsDAO::sharedDAO();
    std::optional<std::string> configured = configuration.uniqueDeviceID();
    if (!configured || configured->empty()) {
        configuration.setUniqueDeviceID(stored);
        return;
    }
    if (stored != configured)
        dao.setUniqueDeviceID(configured, nullptr);
}

bool prepareDatabaseFile(const std::string& path, bool* isNew, KSError* error) {
    if (KSFileExistAtPath(path)) {
        *isNew = KSFileSizeAtPath(path) == 0;
        return true;
    }
    *isNew = true;
    return KSFileCreateFileAtPath(path, error);
}

} // namespace

// ---- Paths, initialisers, shared store ----

TRUserDataDAO::TRUserDataDAO() = default;

TRUserDataDAO::~TRUserDataDAO() {
    forgetStoreOwner(this);
}

std::string TRUserDataDAO::libraryFolderPath() {
    return platform::paths::join(platform::paths::library(), kLibraryFolderName);
}

std::string TRUserDataDAO::databaseFilePath() {
    return platform::paths::join(platform::paths::join(libraryFolderPath(), kDatabaseFolderName),
                                 kDatabaseFileName);
}

std::string TRUserDataDAO::extendFolderPath() {
    return platform::paths::join(libraryFolderPath(), kExtendFolderName);
}

std::shared_ptr<TRUserDataDAO> TRUserDataDAO::initWithDBFilePathExtendFilePathFlags(
    const std::string& dbFilePath, const std::optional<std::string>& extendFilePath,
    int32_t flags) {
    auto db = std::make_shared<KSSqliteDatabase>(dbFilePath);
    // An import attaches its source read-only by a "file:" URI, which SQLite
    // reads as one only on a connection opened for URIs (else it would make
    // a file of that name); the store's own path is a plain path either way.
    if (!db->openWithFlags(flags | SQLITE_OPEN_URI)) {
        KSLogError("User data file could not open at path:%@", dbFilePath);
        return nullptr;
    }
    db->setLogsErrors(true);
    // The item database caches no statements through the connection; the row
    // writers keep their own few inserts prepared (TRRowStatement).
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);

    auto dao = std::make_shared<TRUserDataDAO>();
    dao->m_sqliteDB = db;
    if (extendFilePath && !extendFilePath->empty()) {
        // A journal whose tag the database holds belongs to a committed
        // transaction: its files stay. The probe holds the connection weakly,
        // so the folder manager never keeps it open.
        std::weak_ptr<KSSqliteDatabase> weakDB = db;
        KSDirectoryCommittedProbe probe = [weakDB](uint64_t tag) {
            auto connection = weakDB.lock();
            if (!connection || !connection->sqliteHandle())
                return false;
            int64_t version =
                connection->queryLongLongWithDefaultValueSql(-1, "PRAGMA user_version");
            return version > 0 && uint64_t(version) == tag;
        };
        dao->m_dirManager =
            std::make_shared<TRUserDataDirManager>(*extendFilePath, true, std::move(probe));
    }
    return dao;
}

std::shared_ptr<TRUserDataDAO>
TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(const std::string& libraryPath, int32_t flags) {
    std::string dbPath = platform::paths::join(
        platform::paths::join(libraryPath, kDatabaseFolderName), kDatabaseFileName);
    return initWithDBFilePathExtendFilePathFlags(
        dbPath, platform::paths::join(libraryPath, kExtendFolderName), flags);
}

std::shared_ptr<TRUserDataDAO>
TRUserDataDAO::initWithTRZDatabaseFilePathFlags(const std::string& path, int32_t flags) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return initWithDBFilePathExtendFilePathFlags(path, folder, flags);
}

std::shared_ptr<TRUserDataDAO>
TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(const std::string& path, int32_t flags) {
    auto dao = initWithTRZDatabaseFilePathFlags(path, flags);
    if (dao)
        KSExpect(dao->initializeTableStructureAndData(nullptr));
    return dao;
}

std::shared_ptr<TRUserDataDAO>
TRUserDataDAO::initWithOnlyDatabaseFilePathFlags(const std::string& path, int32_t flags) {
    return initWithDBFilePathExtendFilePathFlags(path, std::nullopt, flags);
}

std::shared_ptr<TRUserDataDAO> TRUserDataDAO::sharedDAO() {
    std::lock_guard<std::mutex> lock(sharedStore().mutex);
    return sharedStore().dao;
}

bool TRUserDataDAO::buildSharedDAO(KSError* error) {
    std::string dbPath = databaseFilePath();
    std::string folderPath = extendFolderPath();
    bool isNew = false;
    if (!KSFileCreateDirectoryAtPath(std::filesystem::path(dbPath).parent_path().string(), error) ||
        !prepareDatabaseFile(dbPath, &isNew, error))
        return false;
    if (!KSDirectoryExistAtPath(folderPath) && !KSFileCreateDirectoryAtPath(folderPath, error))
        return false;

    auto dao = initWithDBFilePathExtendFilePathFlags(dbPath, folderPath, kOpenFlagsShared);
    if (!dao) {
        KSSetError(error, storeError(TRUserDataDAOErrorCannotOpen,
                                     KSFormat("User data file could not open at path:%@", dbPath)));
        return false;
    }
    // The shared connection crosses threads: each use must hold the lock.
    const TRUserDataDAO* store = dao.get();
    std::recursive_mutex* lock = &dao->sqliteDBLock_;
    dao->m_sqliteDB->setUseCheck([store, lock] { return storeUseAllowed(store, *lock); });
    // Held while the file is checked or set up, as every other use is.
    HeldStoreLock held(dao, dao->sqliteDBLock_);
    setSharedStore(dao);

    if (isNew) {
        // The schema and the fixed categories in one transaction.
        bool created = dao->beginTransactionWithError(error) &&
                       dao->initializeTableStructureAndData(error) &&
                       insertFixedCategories(*dao, error) && dao->commitWithError(error);
        if (!created) {
            KSLogError("Create database failed! path: %@", dbPath);
            if (dao->inTransaction())
                dao->rollback();
            setSharedStore(nullptr);
            dao->m_sqliteDB->close();
            dao.reset();
            KSFileRemoveIfExistAtPath(dbPath);
            return false;
        }
        if (!dao->m_dirManager->createSubDirectory())
            KSLogError("Create datafile subdirectory failed! path: %@", folderPath);
    } else {
        if (dao->checkDiskImageIsMalformed(error)) {
            // Kept as the shared store so that the repair can be offered.
            dao->m_sqliteDB->close();
            return false;
        }
        // A file whose schema cannot be read (not a database at all, or
        // locked or unreadable) is refused as it is: going on would show an
        // empty map whose changes could never be saved.
        if (auto rs = dao->m_sqliteDB->executeQuery("SELECT count(*) FROM sqlite_master")) {
            rs->close();
        } else {
            const std::string reason =
                dao->m_sqliteDB->lastErrorCode() == SQLITE_NOTADB
                    ? KSFormat("The file at %@ is not an item database.", dbPath)
                    : KSFormat("The item database at %@ could not be read: %@", dbPath,
                               dao->m_sqliteDB->lastErrorMessage());
            KSSetError(error, storeError(TRUserDataDAOErrorCannotOpen, reason));
            dao->m_sqliteDB->close();
            setSharedStore(nullptr);
            return false;
        }
        // A file of a newer data model is refused before anything writes to
        // it, so the program that wrote it finds it as it left it.
        std::string version = dao->currentVersion();
        if (!version.empty() && !dao->isCompatibleVersion()) {
            KSSetError(error,
                       storeError(TRUserDataDAOErrorNewerDataModel,
                                  KSFormat("The item database has the data model %@, "
                                           "newer than %@.",
                                           version, std::string(TRCurrentDataModelVersion))));
            dao->m_sqliteDB->close();
            return false;
        }
        reconcileUniqueDeviceID(*dao);
    }
    dao->ready_ = true;
    TRItemStore::setSharedDAO(dao);
    return true;
}

void TRUserDataDAO::destorySharedDAO() {
    std::shared_ptr<TRUserDataDAO> dao = sharedDAO();
    // No runner gets the store once it is taken away (they answer the
    // not-open failure); then those already in it are waited for, so that
    // none is left running when the caller goes on (a restore replaces the
    // folder next).
    setSharedStore(nullptr);
    if (dao && TRItemStore::sharedDAO() == dao)
        TRItemStore::setSharedDAO(nullptr);
    if (dao) {
        takeStoreLock(dao->sqliteDBLock_, dao.get());
        releaseStoreLock(dao->sqliteDBLock_, dao.get());
    }
}

void TRUserDataDAO::setCommitInterruptionForTesting(std::function<bool()> hook) {
    std::lock_guard<std::mutex> lock(commitInterruption().mutex);
    commitInterruption().hook = std::move(hook);
}

// ---- Runners ----

// The shared store when its connection is open; a store whose damaged file
// was closed answers nothing.
static std::shared_ptr<TRUserDataDAO> openSharedDAO(KSError* error) {
    auto dao = TRUserDataDAO::sharedDAO();
    if (dao && dao->sqliteDB() && dao->sqliteDB()->sqliteHandle())
        return dao;
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          TRUserDataDAOErrorDomain, TRUserDataDAOErrorNoStore,
                          "The item database is not open.", std::nullopt));
    return nullptr;
}

void TRUserDataDAO::queryWithBlock(const QueryBlock& block) {
    queryWithLockBlock(true, block);
}

void TRUserDataDAO::queryWithLockBlock(bool lock, const QueryBlock& block) {
    auto dao = openSharedDAO(nullptr);
    if (!dao || !block)
        return;
    if (!lock) {
        block(*dao);
        return;
    }
    dao->lockForAccess();
    block(*dao);
    dao->unlockForAccess();
}

void TRUserDataDAO::accessWithBlock(const AccessBlock& block) {
    queryWithLockBlock(true, block);
}

bool TRUserDataDAO::accessWithBlock(KSError* error, const AccessErrorBlock& block) {
    auto dao = openSharedDAO(error);
    if (!dao)
        return false;
    if (!block)
        return true;
    dao->lockForAccess();
    bool ok = block(*dao, error);
    dao->unlockForAccess();
    return ok;
}

bool TRUserDataDAO::updateWithBlock(KSError* error, const UpdateBlock& block) {
    return updateInTransactionWithBlock(true, error, block);
}

bool TRUserDataDAO::updateInTransactionWithBlock(bool inTransaction, KSError* error,
                                                 const UpdateBlock& block) {
    UpdateQuitBlock quitBlock;
    if (block)
        quitBlock = [&block](TRUserDataDAO& dao, KSQuitFlag*, KSError* e) { return block(dao, e); };
    return updateInTransactionWithQuitBlock(inTransaction, nullptr, error, quitBlock);
}

bool TRUserDataDAO::updateWithQuitBlock(KSQuitFlag* quit, KSError* error,
                                        const UpdateQuitBlock& block) {
    return updateInTransactionWithQuitBlock(true, quit, error, block);
}

namespace {

// The most of an import source read through a mapping.
constexpr uintmax_t kImportSourceMapLimit = uintmax_t(1) << 30;

// SQLite's URI form of a file path, for a read-only ATTACH: the characters
// a URI gives a meaning of its own are escaped.
std::string readOnlyURIOfPath(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        } else {
            uri += char(c);
        }
    }
    return uri + "?mode=ro";
}

// Attaches the database read-only when it needs no update first: an update
// writes through another connection, which the attached file's read lock
// of the transaction would keep out.
bool attachImportSource(KSSqliteDatabase& db, const std::string& path) {
    if (!db.sqliteHandle() || !sqlite3_get_autocommit(db.sqliteHandle()))
        return false;
    const char* name = TRUserDataDAO::kAttachedImportSourceName;
    // One an earlier import could not detach (a reader was on it) goes first.
    if (db.queryExist("SELECT 1 FROM pragma_database_list WHERE name = ?", std::string(name)) &&
        !db.executeUpdate(KSFormat("DETACH DATABASE %s", name)))
        return false;
    if (!db.executeUpdateWithArguments(KSFormat("ATTACH DATABASE ? AS %s", name),
                                       platform::Array{platform::Value(readOnlyURIOfPath(path))},
                                       nullptr))
        return false;
    std::optional<std::string> version =
        db.queryString(KSFormat("SELECT value FROM %s.t_metadata WHERE name = ?", name), "version");
    if (!version || *version != TRCurrentDataModelVersion) {
        db.executeUpdate(KSFormat("DETACH DATABASE %s", name));
        return false;
    }
    // The source is the import's own file (unpacked or written for it),
    // which nothing else changes while it is attached: read through a
    // mapping, its pages are not copied into the page cache one by one.
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > 0)
        db.executeUpdate(
            KSFormat("PRAGMA %s.mmap_size = %llu", name,
                     (unsigned long long)std::min<uintmax_t>(size, kImportSourceMapLimit)));
    return true;
}

// Why nothing can be written into the folder as its disk stands now: EROFS
// (a read-only file system), EACCES (no write permission) or ENOSPC (less
// than a write's worth of room, or no free inode); 0 when the disk says no
// such thing or cannot be asked.
int storeWriteObstacleOfFolder(const std::string& folder) {
    // Less than this much room fails the next page the database or the
    // folder's journal writes.
    constexpr uint64_t kLeastWritableRoom = 64u << 10;
    struct statvfs fs;
    if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0)
        return 0;
    if (fs.f_flag & ST_RDONLY)
        return EROFS;
    if (::access(folder.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES))
        return errno;
    if (uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) < kLeastWritableRoom)
        return ENOSPC;
    if (fs.f_files > 0 && fs.f_favail == 0)
        return ENOSPC;
    return 0;
}

// Gives a failed write's error the cause its disk tells (full, read-only)
// as its failure reason, when the error does not name it already: the
// alerts that show the reason then say what to mend. The folders' own
// errors (a journal that cannot be made) do not keep the system's answer.
void storeNameDiskCauseOfFailure(TRUserDataDAO& dao, KSError* error) {
    if (!error || !*error)
        return;
    std::vector<std::string> folders;
    if (dao.sqliteDB() && dao.sqliteDB()->databasePath())
        folders.push_back(std::filesystem::path(*dao.sqliteDB()->databasePath()).parent_path());
    if (dao.dirManager())
        folders.push_back(dao.dirManager()->dirPath());
    int obstacle = 0;
    for (size_t i = 0; i < folders.size() && !obstacle; ++i)
        obstacle = storeWriteObstacleOfFolder(folders[i]);
    if (!obstacle)
        return;
    const std::string cause = std::strerror(obstacle);
    const std::string description = error->localizedDescription();
    const std::string reason = error->localizedFailureReason().value_or("");
    if (description.find(cause) != std::string::npos || reason.find(cause) != std::string::npos)
        return;
    error->setUserInfoValue(KSLocalizedFailureReasonErrorKey,
                            reason.empty() ? cause : reason + ": " + cause);
}

} // namespace

bool TRUserDataDAO::updateInTransactionWithAttachedImportSourceQuitBlock(
    const std::string& sourcePath, bool inTransaction, KSQuitFlag* quit, KSError* error,
    const UpdateQuitBlock& block) {
    auto dao = openSharedDAO(error);
    if (!dao)
        return false;
    if (!inTransaction || dao->holdsTransactionOnThisThread())
        return updateInTransactionWithQuitBlock(inTransaction, quit, error, block);
    // Held from the attach to the detach, so that no other thread's work on
    // the connection comes between.
    HeldStoreLock hold(dao, dao->sqliteDBLock_);
    KSSqliteDatabase& db = *dao->sqliteDB();
    bool attached = attachImportSource(db, sourcePath);
    bool ok = updateInTransactionWithQuitBlock(true, quit, error, block);
    if (attached && !db.executeUpdate(KSFormat("DETACH DATABASE %s", kAttachedImportSourceName)))
        KSLogError("The import source could not be detached: %@", db.lastErrorMessage());
    return ok;
}

bool TRUserDataDAO::updateInTransactionWithQuitBlock(bool inTransaction, KSQuitFlag* quit,
                                                     KSError* error, const UpdateQuitBlock& block) {
    auto dao = openSharedDAO(error);
    if (!dao)
        return false;
    // A runner called inside a transaction its own thread holds joins it:
    // committing there would commit the outer transaction's half-done work.
    bool ownsTransaction = inTransaction && !dao->holdsTransactionOnThisThread();
    if (ownsTransaction && !dao->beginTransactionWithError(error)) {
        storeNameDiskCauseOfFailure(*dao, error);
        return false;
    }
    bool ok = block ? block(*dao, quit, error) : true;
    if (ok && KSQuitRequested(quit))
        ok = false;
    if (!ownsTransaction)
        return ok;
    if (!ok) {
        dao->rollback();
        if (!KSQuitRequested(quit))
            storeNameDiskCauseOfFailure(*dao, error);
        return false;
    }
    if (dao->commitWithError(error))
        return true;
    storeNameDiskCauseOfFailure(*dao, error);
    return false;
}

// ---- Lock, transaction, state ----

void TRUserDataDAO::lockForAccess() {
    takeStoreLock(sqliteDBLock_, this);
    ++recursiveLockedCount_;
}

void TRUserDataDAO::unlockForAccess() {
    --recursiveLockedCount_;
    releaseStoreLock(sqliteDBLock_, this);
}

bool TRUserDataDAO::isLocked() const {
    return recursiveLockedCount_.load() > 0;
}

void TRUserDataDAO::lockForRead() {
    lockForAccess();
}

void TRUserDataDAO::unlockForRead() {
    unlockForAccess();
}

void TRUserDataDAO::queryWithBlock(const std::function<void(TRItemStore& store)>& block) {
    if (!block)
        return;
    lockForAccess();
    block(*this);
    unlockForAccess();
}

bool TRUserDataDAO::beginReadGroup() {
    lockForAccess();
    if (holdsTransactionOnThisThread() || !m_sqliteDB || !m_sqliteDB->sqliteHandle() ||
        !executeTransactionStatement(*m_sqliteDB, "BEGIN DEFERRED TRANSACTION;", nullptr)) {
        unlockForAccess();
        return false;
    }
    return true;
}

void TRUserDataDAO::endReadGroup() {
    // Nothing was written, so a failed end only leaves the read open: roll
    // it back rather than keep the file locked.
    if (m_sqliteDB && m_sqliteDB->sqliteHandle() &&
        !executeTransactionStatement(*m_sqliteDB, "COMMIT TRANSACTION;", nullptr))
        executeTransactionStatement(*m_sqliteDB, "ROLLBACK TRANSACTION;", nullptr);
    unlockForAccess();
}

bool TRUserDataDAO::diskImageIsMalformed() const {
    return m_sqliteDB && m_sqliteDB->diskImageIsMalformed();
}

bool TRUserDataDAO::holdsTransactionOnThisThread() const {
    return inTransaction_.load() && transactionThread_.load() == std::this_thread::get_id();
}

bool TRUserDataDAO::beginTransaction() {
    return beginTransactionWithError(nullptr);
}

bool TRUserDataDAO::commit() {
    return commitWithError(nullptr);
}

// The lock is held from a successful begin to the commit or rollback; a
// begin that fails leaves neither a transaction nor the lock behind.
bool TRUserDataDAO::beginTransactionWithError(KSError* error) {
    takeStoreLock(sqliteDBLock_, this);
    auto fail = [&](const KSError& failure) {
        KSSetError(error, failure);
        releaseStoreLock(sqliteDBLock_, this);
        return false;
    };
    if (!m_sqliteDB || !m_sqliteDB->sqliteHandle())
        return fail(storeError(TRUserDataDAOErrorNoStore, "The item database is not open."));
    KSError failure;
    if (!executeTransactionStatement(*m_sqliteDB, "BEGIN EXCLUSIVE TRANSACTION;", &failure))
        return fail(failure);
    m_sqliteDB->setInTransaction(true);
    auto rollbackDatabase = [&] {
        executeTransactionStatement(*m_sqliteDB, "ROLLBACK TRANSACTION;", nullptr);
        m_sqliteDB->setInTransaction(false);
    };
    // The folder is told the tag before the database holds it: beginning,
    // the folder may ask the database about an older journal.
    int64_t counter = m_sqliteDB->queryLongLongWithDefaultValueSql(-1, "PRAGMA user_version");
    uint64_t tag = nextCommitTag(counter);
    if (counter < 0) {
        rollbackDatabase();
        return fail(storeError(TRUserDataDAOErrorFolderTransaction,
                               "The commit counter of the item database cannot be read."));
    }
    if (!m_dirManager || !m_dirManager->beginTransactionWithCommitTag(tag)) {
        // A refused folder begin still counts as open there until rolled back.
        if (m_dirManager)
            m_dirManager->rollback();
        rollbackDatabase();
        return fail(storeError(TRUserDataDAOErrorFolderTransaction,
                               "The attached-file folder cannot begin a transaction."));
    }
    if (!executeTransactionStatement(*m_sqliteDB, KSFormat("PRAGMA user_version = %llu;", tag),
                                     &failure)) {
        m_dirManager->rollback();
        rollbackDatabase();
        return fail(failure);
    }
    transactionThread_ = std::this_thread::get_id();
    inTransaction_ = true;
    return true;
}

void TRUserDataDAO::performAfterCommit(std::function<void()> action) {
    if (!action)
        return;
    if (holdsTransactionOnThisThread())
        afterCommitActions_.push_back(std::move(action));
    else
        action();
}

void TRUserDataDAO::endTransaction() {
    afterCommitActions_.clear();
    transactionThread_ = std::thread::id();
    inTransaction_ = false;
    releaseStoreLock(sqliteDBLock_, this);
}

// The database commits first, the folder only after it; a crash between the
// two leaves a journal whose tag the database holds, which the next open
// finishes as a commit.
bool TRUserDataDAO::commitWithError(KSError* error) {
    if (!holdsTransactionOnThisThread()) {
        KSSetError(error, storeError(TRUserDataDAOErrorFolderTransaction,
                                     "No transaction of this thread is open."));
        return false;
    }
    auto abandon = [&](const KSError& failure) {
        // A refused COMMIT may leave the database transaction open.
        if (m_sqliteDB->sqliteHandle() && !sqlite3_get_autocommit(m_sqliteDB->sqliteHandle()))
            executeTransactionStatement(*m_sqliteDB, "ROLLBACK TRANSACTION;", nullptr);
        m_sqliteDB->setInTransaction(false);
        m_dirManager->rollback();
        KSSetError(error, failure);
        endTransaction();
        return false;
    };
    if (!m_dirManager->prepareCommit())
        return abandon(storeError(TRUserDataDAOErrorFolderTransaction,
                                  "The attached files cannot be written to disk."));
    KSError failure;
    if (!executeTransactionStatement(*m_sqliteDB, "COMMIT TRANSACTION;", &failure))
        return abandon(failure);
    m_sqliteDB->setInTransaction(false);
    if (commitInterruptedForTesting()) {
        endTransaction();
        return false;
    }
    bool folderCommitted = m_dirManager->commit();
    if (!folderCommitted)
        KSSetError(error, storeError(TRUserDataDAOErrorFolderTransaction,
                                     "The attached-file folder cannot commit."));
    // The rows are committed even when the folder is not (the next open
    // finishes its journal), so their outside effects follow them; run
    // after the lock is given back.
    std::vector<std::function<void()>> actions = std::move(afterCommitActions_);
    afterCommitActions_.clear();
    endTransaction();
    for (auto& action : actions)
        action();
    return folderCommitted;
}

bool TRUserDataDAO::rollback() {
    if (!holdsTransactionOnThisThread())
        return false;
    bool ok = false;
    // A damaged file is left as it is for the repair.
    if (!m_sqliteDB->diskImageIsMalformed()) {
        ok = executeTransactionStatement(*m_sqliteDB, "ROLLBACK TRANSACTION;", nullptr);
        if (ok) {
            m_sqliteDB->setInTransaction(false);
            ok = m_dirManager->rollback();
        }
    }
    endTransaction();
    return ok;
}

// ---- Data-model version ----

std::string TRUserDataDAO::currentVersion() {
    std::string version;
    if (m_sqliteDB->isTableExist(std::string("t_metadata"))) {
        version = m_sqliteDB->queryString("SELECT value FROM t_metadata WHERE name = ?", "version")
                      .value_or("");
    } else if (auto rs = m_sqliteDB->executeQuery("SELECT version FROM t_version")) {
        while (rs->next()) {
            if (!KSExpect(!rs->columnIndexIsNull(0)))
                continue;
            std::string rowVersion = rs->stringForColumnIndex(0).value_or("");
            if (version.empty() || KSString::isBelowVersion(version, rowVersion))
                version = rowVersion;
        }
        rs->close();
    }
    if (version.empty())
        KSLogError("Can not find data model version in db.");
    return version;
}

bool TRUserDataDAO::needVersionUpdate() {
    if (needVersionUpdateFromV1() || !m_sqliteDB->isTableExist(std::string("t_version")))
        return true;
    std::string version = currentVersion();
    return !version.empty() && KSString::isBelowVersion(version, TRCurrentDataModelVersion);
}

bool TRUserDataDAO::versionUpdateWithTransactionOnProgressAlertBlock(
    const KSProgressBlock& progress, const AlertBlock& alertBlock, KSError* error) {
    return versionUpdateWithTransactionForImportOnProgressAlertBlock(false, progress, alertBlock,
                                                                     error);
}
