#include "foundation/files/KSDirectoryManager.h"

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"

namespace fs = std::filesystem;
using namespace ks_files;

namespace {

// A finished journal is renamed to this name before it is deleted, so that
// a crash while deleting it cannot leave a partial journal that the next
// start would roll back.
constexpr const char* kDiscardedJournalName = ".com.kesora.journal-discarded";

std::string join(const std::string& folder, const std::string& relativePath) {
    return KSString::stringByAppendingPathComponent(folder, relativePath);
}

std::vector<KSRelativeFileURL> filesBelow(const std::string& folder) {
    std::vector<KSRelativeFileURL> files;
    auto enumerator = KSDirectoryTransactionEnumerator::enumeratorAtPath(folder);
    if (!enumerator)
        return files;
    while (auto file = enumerator->nextObject())
        files.push_back(std::move(*file));
    return files;
}

} // namespace

std::shared_ptr<KSDirectoryManager>
KSDirectoryManager::managerWithDirAtPath(const std::string& path) {
    return std::make_shared<KSDirectoryManager>(path);
}

KSDirectoryManager::KSDirectoryManager(std::string path, bool enableTransaction,
                                       KSDirectoryCommittedProbe committedProbe)
    : dirPath_(std::move(path)), m_enableTransaction(enableTransaction),
      m_committedProbe(std::move(committedProbe)) {
    if (!m_enableTransaction)
        return;
    removeDiscardedJournal();
    if (KSItemExistAtPath(transactionDirPath())) {
        // The process ended inside a transaction, a commit or a rollback.
        bool recovered = recoverJournal();
        KSExpect(recovered);
        KSExpect(!KSItemExistAtPath(transactionDirPath()));
    }
}

std::optional<std::string>
KSDirectoryManager::pathOfRelativePath(const std::string& relativePath) const {
    if (!KSExpect(!relativePath.empty()))
        return std::nullopt;
    return join(dirPath_, relativePath);
}

bool KSDirectoryManager::isValidRelativePath(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/')
        return false;
    bool first = true;
    bool any = false;
    for (const auto& component : KSString::componentsSeparatedByString(relativePath, "/")) {
        if (component.empty())
            continue;
        if (component == "." || component == "..")
            return false;
        if (first && component.starts_with(KSDirectoryJournalName))
            return false;
        first = false;
        any = true;
    }
    return any;
}

std::optional<std::string> KSDirectoryManager::writablePath(const std::string& relativePath) const {
    m_syncedForCommit = false;
    if (!KSExpect(!relativePath.empty()))
        return std::nullopt;
    if (!isValidRelativePath(relativePath)) {
        KSLogError("Refused relative path \"%@\" outside the folder %@.", relativePath, dirPath_);
        return std::nullopt;
    }
    return join(dirPath_, relativePath);
}

std::string KSDirectoryManager::transactionDirPath() const {
    return join(dirPath_, KSDirectoryJournalName);
}
std::string KSDirectoryManager::transactionAddDirPath() const {
    return join(transactionDirPath(), KSDirectoryJournalAddName);
}
std::string KSDirectoryManager::transactionRemoveDirPath() const {
    return join(transactionDirPath(), KSDirectoryJournalRemoveName);
}
std::string KSDirectoryManager::transactionUpdateDirPath() const {
    return join(transactionDirPath(), KSDirectoryJournalUpdateName);
}
std::string KSDirectoryManager::transactionTagPath() const {
    return join(transactionDirPath(), KSDirectoryJournalTagName);
}

// The tag is stored as decimal digits and a line feed; anything else (a
// tag file torn or never finished) counts as no tag.
std::optional<uint64_t> KSDirectoryManager::journalCommitTag() const {
    std::string path = transactionTagPath();
    if (!KSRegularFileExistAtPath(path) || KSFileSizeAtPath(path) > 24)
        return std::nullopt;
    auto handle = KSFileHandleForReadingAtPath(path, nullptr);
    if (!handle)
        return std::nullopt;
    platform::Bytes data = handle->readDataToEndOfFile();
    // Only the form the writer makes: no sign, no leading zero.
    if (data.size() < 2 || data.back() != '\n' || (data[0] == '0' && data.size() > 2))
        return std::nullopt;
    uint64_t tag = 0;
    for (size_t i = 0; i + 1 < data.size(); i++) {
        uint8_t c = data[i];
        if (c < '0' || c > '9' || tag > (UINT64_MAX - (c - '0')) / 10)
            return std::nullopt;
        tag = tag * 10 + (c - '0');
    }
    return tag;
}

bool KSDirectoryManager::writeCommitTag(uint64_t tag) {
    std::string text = KSFormat("%llu\n", static_cast<unsigned long long>(tag));
    // Written durably into place (synced, renamed, folder synced): a crash
    // leaves no tag or the whole tag.
    return KSFileWriteContents(transactionTagPath(), platform::Bytes(text.begin(), text.end()));
}

bool KSDirectoryManager::checkTransactionsEnabled() const {
    return KSExpect(m_enableTransaction);
}

bool KSDirectoryManager::inTransaction() const {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    return m_inTransaction;
}

bool KSDirectoryManager::relativePathExistInTransactionDir(const std::string& relativePath) const {
    return KSItemExistAtPath(join(transactionAddDirPath(), relativePath)) ||
           KSItemExistAtPath(join(transactionRemoveDirPath(), relativePath)) ||
           KSItemExistAtPath(join(transactionUpdateDirPath(), relativePath));
}

bool KSDirectoryManager::prepareAddOrUpdateTransactionOfRelativePath(
    const std::string& relativePath) {
    std::lock_guard guard(lock_);
    auto full = writablePath(relativePath);
    if (!full)
        return false;
    if (!m_inTransaction || relativePathExistInTransactionDir(relativePath))
        return KSFileRemoveIfExistAtPath(*full);
    return journalEntry(relativePath, *full, nullptr);
}

// The first change of a path in a transaction: the file as it was goes to
// update/ (a marker to add/ when there was none), and the entry is on disk
// before the change is made, so that a crash after the change finds it.
bool KSDirectoryManager::journalEntry(const std::string& relativePath, const std::string& full,
                                      KSError* error, bool removing) {
    bool existed = KSItemExistAtPath(full);
    std::string folder = existed
                             ? (removing ? transactionRemoveDirPath() : transactionUpdateDirPath())
                             : transactionAddDirPath();
    std::string entry = join(folder, relativePath);
    std::string syncTop = KSFileExistingAncestorOfPath(parentPath(entry));
    bool made = existed ? KSFileMoveItem(full, entry, error) : KSFileCreateFileAtPath(entry, error);
    return made && KSFileSyncDirectoryChain(parentPath(entry), syncTop, nullptr);
}

bool KSDirectoryManager::journalNewRelativePaths(const std::vector<std::string>& relativePaths) {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    if (!m_inTransaction)
        return true;
    // Each marker folder with the highest folder its first marker created.
    std::vector<std::pair<std::string, std::string>> chains;
    std::set<std::string> folders;
    for (const auto& relativePath : relativePaths) {
        auto full = writablePath(relativePath);
        if (!full)
            return false;
        if (KSItemExistAtPath(*full) || relativePathExistInTransactionDir(relativePath))
            continue;
        std::string entry = join(transactionAddDirPath(), relativePath);
        std::string folder = parentPath(entry);
        std::string syncTop = KSFileExistingAncestorOfPath(folder);
        if (!KSFileCreateFileAtPath(entry, nullptr))
            return false;
        if (folders.insert(folder).second)
            chains.emplace_back(folder, syncTop);
    }
    bool ok = true;
    for (const auto& [folder, syncTop] : chains)
        ok = KSFileSyncDirectoryChain(folder, syncTop, nullptr) && ok;
    return ok;
}

std::optional<std::string>
KSDirectoryManager::journalledWritablePath(const std::string& relativePath) {
    auto full = writablePath(relativePath);
    if (!full)
        return std::nullopt;
    // Unlike the public step this keeps a file that needs no journal entry:
    // the writes replace it in one rename, so a failed write never loses it.
    if (m_inTransaction && !relativePathExistInTransactionDir(relativePath) &&
        !journalEntry(relativePath, *full, nullptr))
        return std::nullopt;
    return full;
}

bool KSDirectoryManager::createFileAtRelativePathContents(const std::string& relativePath,
                                                          const platform::Bytes& contents,
                                                          KSError* error) {
    std::lock_guard guard(lock_);
    auto full = journalledWritablePath(relativePath);
    if (!full)
        return false;
    // Written beside the file and renamed over it: a crash leaves the old
    // content or the new, never a torn file. Outside a transaction the
    // write is its own commit and is synced here; inside one the commit
    // syncs every file the transaction changed.
    std::string syncTop = KSFileExistingAncestorOfPath(parentPath(*full));
    std::string temp = hiddenSiblingPath(*full, "new");
    int err = 0;
    bool ok = KSFileCreateFileWithContents(temp, contents, error) &&
              (m_inTransaction || KSFileSyncFileAtPath(temp, error)) &&
              replaceItem(temp, *full, &err) == ReplaceStep::Done;
    if (!ok) {
        if (err)
            KSSetError(error, KSFileSystemError(err, *full));
        KSFileRemoveIfExistAtPath(temp);
    } else if (!m_inTransaction) {
        ok = KSFileSyncDirectoryChain(parentPath(*full), syncTop, error);
    }
    if (!ok)
        KSLogError("Write data to file failed: %@", *full);
    return ok;
}

bool KSDirectoryManager::createFileAtRelativePathWithImageMetadataSaveFormatCompressionQuality(
    const std::string& relativePath, const std::shared_ptr<KSImage>& image,
    const platform::Dictionary& metadata, uint32_t saveFormat, float compressionQuality,
    KSError* error) {
    std::lock_guard guard(lock_);
    auto full = journalledWritablePath(relativePath);
    if (!full)
        return false;
    if (!KSFileCreateDirectoryAtPath(parentPath(*full), error))
        return false;
    return KSImageSaveToURL(image, metadata, saveFormat, KSURL::fileURLWithPath(*full), error,
                            compressionQuality);
}

bool KSDirectoryManager::moveFileAtPathToRelativePath(const std::string& path,
                                                      const std::string& relativePath,
                                                      KSError* error) {
    std::lock_guard guard(lock_);
    auto full = journalledWritablePath(relativePath);
    if (!full)
        return false;
    bool ok = m_inTransaction ? placeSourceUntilCommit(path, *full, error)
                              : KSFileMoveItem(path, *full, error);
    if (!ok)
        KSLogError("move file \"%@\" to \"%@\" failed.", path, *full);
    return ok;
}

// A move inside a transaction leaves the caller's file in place until the
// commit: a rollback removes the placed file, and the source must still be
// there then. A hard link makes this as cheap as a move on one file system;
// across file systems it is a copy.
bool KSDirectoryManager::placeSourceUntilCommit(const std::string& path, const std::string& full,
                                                KSError* error) {
    if (!KSItemExistAtPath(path)) {
        KSSetError(error, KSFileSystemError(ENOENT, path));
        return false;
    }
    if (!KSFileCreateDirectoryAtPath(parentPath(full), error))
        return false;
    std::string temp = hiddenSiblingPath(full, "move");
    int err = 0;
    bool placed =
        KSFileLinkItem(path, temp, &err) && replaceItem(temp, full, &err) == ReplaceStep::Done;
    if (!placed) {
        ::unlink(temp.c_str());
        placed = KSFileCopyItem(path, full, error);
    }
    if (placed)
        m_sourcesRemovedAtCommit.push_back(path);
    return placed;
}

void KSDirectoryManager::finishSourcesOfMoves(bool committed) {
    std::vector<std::string> sources = std::exchange(m_sourcesRemovedAtCommit, {});
    if (committed)
        for (const std::string& source : sources)
            KSFileRemoveIfExistAtPath(source);
}

bool KSDirectoryManager::copyFileAtPathToRelativePathOnProgressQuit(const std::string& path,
                                                                    const std::string& relativePath,
                                                                    const KSProgressBlock& progress,
                                                                    const KSQuitFlag* quit,
                                                                    KSError* error) {
    std::lock_guard guard(lock_);
    if (!KSExpect(KSFileExistAtPath(path)))
        return false;
    auto full = journalledWritablePath(relativePath);
    if (!full)
        return false;
    if (!KSFileCopyWithProgress(path, *full, quit, error, progress)) {
        KSLogError("copy file \"%@\" to \"%@\" failed.", path, *full);
        return false;
    }
    return true;
}

bool KSDirectoryManager::linkFileAtPathToRelativePath(const std::string& path,
                                                      const std::string& relativePath,
                                                      KSError* error) {
    std::lock_guard guard(lock_);
    if (!KSExpect(KSFileExistAtPath(path)))
        return false;
    auto full = journalledWritablePath(relativePath);
    if (!full)
        return false;
    int err = 0;
    bool ok = KSFileCreateDirectoryAtPath(parentPath(*full), error);
    if (ok) {
        std::string temp = hiddenSiblingPath(*full, "link");
        ok =
            KSFileLinkItem(path, temp, &err) && replaceItem(temp, *full, &err) == ReplaceStep::Done;
        if (!ok) {
            ::unlink(temp.c_str());
            KSSetError(error, KSFileSystemError(err, *full));
        }
    }
    if (!ok)
        KSLogError("link file \"%@\" to \"%@\" failed.", path, *full);
    return ok;
}

bool KSDirectoryManager::removeFileAtRelativePath(const std::string& relativePath, KSError* error) {
    std::lock_guard guard(lock_);
    if (relativePath.empty())
        return false;
    auto full = writablePath(relativePath);
    if (!full)
        return false;
    if (!KSItemExistAtPath(*full))
        return true;
    if (!m_inTransaction || relativePathExistInTransactionDir(relativePath))
        return KSFileRemoveIfExistAtPath(*full);
    return journalEntry(relativePath, *full, error, true);
}

bool KSDirectoryManager::createDirectoryAtRelativePath(const std::string& relativePath,
                                                       KSError* error) {
    std::lock_guard guard(lock_);
    auto full = writablePath(relativePath);
    return full && KSFileCreateDirectoryAtPath(*full, error);
}

void KSDirectoryManager::removeDiscardedJournal() const {
    std::string discarded = join(dirPath_, kDiscardedJournalName);
    if (KSItemExistAtPath(discarded))
        KSFileRemoveIfExistAtPath(discarded);
}

// The commit point of a commit or rollback: once the rename is on disk, the
// journal is gone for a crash too.
bool KSDirectoryManager::discardJournal(const std::string& journal) {
    removeDiscardedJournal();
    std::string discarded = join(dirPath_, kDiscardedJournalName);
    if (::rename(journal.c_str(), discarded.c_str()) != 0) {
        KSLogError("Can not remove file at path: %@, error: %@", journal,
                   KSFileSystemError(errno, journal).description());
        return false;
    }
    bool synced = KSFileSyncDirectoryAtPath(dirPath_, nullptr);
    // A folder left here is removed by the next transaction or the next start.
    KSFileRemoveIfExistAtPath(discarded);
    return synced;
}

// Puts the managed files at the relative paths on disk: the file at each
// path (when there is one) and the folders from its own up to the managed
// folder, each folder once. The journal must not go before them.
bool KSDirectoryManager::syncManagedPaths(const std::vector<std::string>& relativePaths) const {
    std::set<std::string> folders;
    std::vector<std::string> files;
    for (const auto& relativePath : relativePaths) {
        std::string full = join(dirPath_, relativePath);
        if (KSRegularFileExistAtPath(full)) {
            KSFileStartWritebackOfFileAtPath(full);
            files.push_back(std::move(full));
        }
    }
    bool ok = true;
    for (const auto& full : files)
        ok = KSFileSyncFileAtPath(full, nullptr) && ok;
    for (const auto& relativePath : relativePaths) {
        std::string full = join(dirPath_, relativePath);
        std::string folder = KSFileExistingAncestorOfPath(parentPath(full));
        while (folders.insert(folder).second && folder.size() > dirPath_.size())
            folder = parentPath(folder);
    }
    for (const auto& folder : folders)
        ok = KSFileSyncDirectoryAtPath(folder, nullptr) && ok;
    return ok;
}

std::vector<std::string> KSDirectoryManager::journalledRelativePaths() const {
    std::vector<std::string> paths;
    for (const auto* part :
         {KSDirectoryJournalAddName, KSDirectoryJournalRemoveName, KSDirectoryJournalUpdateName})
        for (auto& entry : filesBelow(join(transactionDirPath(), part)))
            paths.push_back(std::move(entry.relativePath));
    return paths;
}

bool KSDirectoryManager::restoreJournal() {
    bool failed = false;
    std::vector<std::string> touched = journalledRelativePaths();
    std::vector<std::string> doneMarkers;
    for (const auto& marker : filesBelow(transactionAddDirPath())) {
        if (KSFileRemoveIfExistAtPath(join(dirPath_, marker.relativePath)))
            doneMarkers.push_back(marker.path);
        else
            failed = true;
    }
    for (const auto* folder : {KSDirectoryJournalRemoveName, KSDirectoryJournalUpdateName}) {
        for (const auto& saved : filesBelow(join(transactionDirPath(), folder)))
            if (!KSFileMoveItem(saved.path, join(dirPath_, saved.relativePath), nullptr))
                failed = true;
    }
    // A marker goes only once the removal it stands for is on disk, and the
    // journal only once every file is back on disk.
    if (!syncManagedPaths(touched))
        failed = true;
    else
        for (const auto& marker : doneMarkers)
            KSFileRemoveIfExistAtPath(marker);
    if (failed) {
        // The journal keeps what could not be put back, for the next try.
        KSLogError("rollback direction failed");
        return false;
    }
    return discardJournal(transactionDirPath());
}

bool KSDirectoryManager::recoverJournal() {
    auto tag = journalCommitTag();
    if (tag && m_committedProbe && m_committedProbe(*tag)) {
        // The owner committed this transaction: finish it as a commit.
        KSLog("Keeping the committed changes %llu of %@.", static_cast<unsigned long long>(*tag),
              dirPath_);
        if (!syncManagedPaths(journalledRelativePaths())) {
            KSLogError("Can not commit the changes of %@ to disk.", dirPath_);
            return false;
        }
        return discardJournal(transactionDirPath());
    }
    return restoreJournal();
}

bool KSDirectoryManager::beginTransaction() {
    return beginJournal(std::nullopt);
}

bool KSDirectoryManager::beginTransactionWithCommitTag(uint64_t tag) {
    return beginJournal(tag);
}

bool KSDirectoryManager::beginJournal(std::optional<uint64_t> tag) {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    // Set first: a begin that fails still counts as open until the next
    // commit or rollback, which then clear whatever it journalled.
    m_inTransaction = true;
    m_syncedForCommit = false;
    removeDiscardedJournal();
    std::string journal = transactionDirPath();
    if (!KSExpect(!KSItemExistAtPath(journal))) {
        // A journal of an earlier transaction (a failed commit or rollback):
        // finish it before starting anew.
        if (!KSExpect(recoverJournal()))
            return false;
    }
    std::string syncTop = KSFileExistingAncestorOfPath(journal);
    // The journal and its tag are on disk before anything is journalled in it.
    return KSFileCreateDirectoryAtPath(journal, nullptr) &&
           KSFileSyncDirectoryChain(parentPath(journal), syncTop, nullptr) &&
           (!tag || writeCommitTag(*tag));
}

bool KSDirectoryManager::prepareCommit() {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    if (!KSExpect(m_inTransaction))
        return false;
    if (!syncManagedPaths(journalledRelativePaths())) {
        KSLogError("Can not commit the changes of %@ to disk.", dirPath_);
        return false;
    }
    m_syncedForCommit = true;
    return true;
}

bool KSDirectoryManager::commit() {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    m_inTransaction = false;
    std::string journal = transactionDirPath();
    if (!KSExpect(KSItemExistAtPath(journal))) {
        finishSourcesOfMoves(true);
        return true;
    }
    // Every change is on disk before the journal goes (prepareCommit's sync
    // stands when nothing was written since); a journal kept because they
    // could not be synced is rolled back at the next start.
    bool synced = m_syncedForCommit.exchange(false);
    if (!synced && !syncManagedPaths(journalledRelativePaths())) {
        KSLogError("Can not commit the changes of %@ to disk.", dirPath_);
        finishSourcesOfMoves(false);
        return false;
    }
    bool discarded = discardJournal(journal);
    finishSourcesOfMoves(discarded);
    return discarded;
}

bool KSDirectoryManager::rollback() {
    if (!checkTransactionsEnabled())
        return false;
    std::lock_guard guard(lock_);
    m_inTransaction = false;
    m_syncedForCommit = false;
    finishSourcesOfMoves(false);
    if (!KSExpect(KSItemExistAtPath(transactionDirPath())))
        return true;
    return restoreJournal();
}

std::shared_ptr<KSDirectoryTransactionEnumerator>
KSDirectoryTransactionEnumerator::enumeratorAtPath(const std::string& path) {
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
    if (ec)
        return nullptr;
    return std::make_shared<KSDirectoryTransactionEnumerator>(path, std::move(it));
}

KSDirectoryTransactionEnumerator::KSDirectoryTransactionEnumerator(
    std::string root, fs::recursive_directory_iterator it)
    : m_dirURL(std::move(root)), m_directoryEnumerator(std::move(it)) {}

std::optional<KSRelativeFileURL> KSDirectoryTransactionEnumerator::nextObject() {
    std::error_code ec;
    const fs::recursive_directory_iterator end;
    while (m_directoryEnumerator != end) {
        if (started_) {
            m_directoryEnumerator.increment(ec);
            if (ec || m_directoryEnumerator == end)
                return std::nullopt;
        }
        started_ = true;
        const fs::path& p = m_directoryEnumerator->path();
        auto status = fs::symlink_status(p, ec);
        if (ec || fs::is_directory(status))
            continue;
        return KSRelativeFileURL{p.lexically_relative(m_dirURL).string(), p.string()};
    }
    return std::nullopt;
}
